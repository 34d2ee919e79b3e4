// Calls on one entry of an open directory (OsDirHandle), for writers that
// open the parent of a path beneath a root with OsOpenDirectoryBelow and must
// not resolve the path again. |name| is one path component. The entry
// itself is never followed when it is a symlink. 0 for success, -1 with
// errno for failure, unless said otherwise; none of them logs.
#ifndef QN_PLATFORM_OS_DIR_ENTRY_H_
#define QN_PLATFORM_OS_DIR_ENTRY_H_

#include <stdint.h>

#include <string>

#include "kernel/platform/OsDirHandle.h"
#include "kernel/platform/OsFileStat.h"

namespace qn {

// As OsStat: 0 with |out| filled (path = |name|), kOsStatNotFound,
// kOsStatUnreadable (a link or another special entry too).
int OsStatAt(const OsDirHandle& dir, const std::string& name, OsFileStat* out);

// Deletes an entry that is not a directory (a link itself); 0 also when
// nothing is there; a directory fails with EISDIR.
int OsDeleteFileAt(const OsDirHandle& dir, const std::string& name);

// Removes an empty directory; 0 also when nothing is there; a link or a
// file fails with ENOTDIR, a directory with entries with ENOTEMPTY.
int OsDeleteDirectoryAt(const OsDirHandle& dir, const std::string& name);

// Moves |from_name| of |from_dir| to |to_name| of |to_dir| (both on one file
// system; EXDEV otherwise). Without |overwrite| an existing target is never
// replaced (atomically; a file system without that guarantee falls back to
// link and unlink, for entries that are not directories).
int OsRenameAt(const OsDirHandle& from_dir, const std::string& from_name,
               const OsDirHandle& to_dir, const std::string& to_name, bool overwrite);

// Sets the last write time (ms since 1970) of the entry, a link itself
// never its target.
int OsSetMtimeAt(const OsDirHandle& dir, const std::string& name, int64_t mtime_ms);

// Makes the permission bits of the entry |attr| & 0777; a link fails.
int OsSetFileAttributesAt(const OsDirHandle& dir, const std::string& name, int attr);

}  // namespace qn

#endif  // QN_PLATFORM_OS_DIR_ENTRY_H_

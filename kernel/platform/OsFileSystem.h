// The kernel's file-system calls: existence tests, deletion, directory
// creation, rename, stat, attribute and time setters, temporary names.
//
// Paths are UTF-8 with '/' separators. The last component of a path is never
// followed when it is a symlink: a link is an entry of its own, neither a
// directory nor a file to write through. Recursive deletion works relative to
// open directory handles and never descends through a link. Functions return
// 0 for success and -1 for failure (errno tells why) unless said otherwise;
// none of them logs.
#ifndef QN_PLATFORM_OS_FILE_SYSTEM_H_
#define QN_PLATFORM_OS_FILE_SYSTEM_H_

#include <stdint.h>

#include <string>

#include "kernel/platform/OsDirHandle.h"
#include "kernel/platform/OsFileStat.h"

namespace qn {

// OsStat results besides 0.
constexpr int kOsStatNotFound = 2;      // nothing exists at the path
constexpr int kOsStatUnreadable = 5;    // something exists but cannot be reported

// True when anything (a symlink too) exists at |path|.
bool OsExists(const std::string& path);
// True when something exists at |path| that is not a directory.
bool OsFileExists(const std::string& path);
// True when |path| is a directory (a link to one does not count).
bool OsDirExists(const std::string& path);

// Deletes one entry that is not a directory (a link is removed, never its
// target). 0 also when nothing was there. With |to_recycle_bin| the entry
// (a directory too) moves into the user's freedesktop Trash instead
// ($XDG_DATA_HOME/Trash, or the .Trash-<uid> folder at the top of another
// file system), with its .trashinfo record.
int OsDeleteFile(const std::string& path, bool to_recycle_bin);
// Removes an empty directory; 0 also when it was already gone.
int OsDeleteDirectory(const std::string& path);
// Empties the directory tree at |path| and, with |delete_self|, removes it.
// Single entries that fail are skipped; the result is -1 only when the
// directory cannot be listed whole (nothing of it is removed then) or (with
// |delete_self|) cannot be removed.
// |path| being a file or link: removed with |delete_self|, else left alone.
int OsDeleteDirectories(const std::string& path, bool delete_self);

// Creates |path| and every missing parent. Anything at |path| that is not a
// real directory (a link too) is in the way: it fails, or with
// |delete_file_in_way| is deleted first; so is a file in the place of a
// missing parent. A parent that is a link to a directory is passed through:
// writes below a tree root check OsIsLinkFreeBelow first.
int OsCreateDirectory(const std::string& path, bool delete_file_in_way);

// Opens the directory |relative| beneath |root| into |out|, one component
// at a time, each relative to the one opened before and never through a
// symlink (openat with O_NOFOLLOW | O_DIRECTORY): whatever links stand in
// the tree meanwhile, the directory reached lies beneath |root|. |root|
// itself is a folder the user gave (a data directory, a tree root) and is
// opened as the system resolves it. |relative| is split at '/' (empty
// segments are skipped, so "" and "/" name |root|); a "." or ".." segment
// fails with EINVAL.
// With |create|, a missing |root| is made with OsCreateDirectory and every
// missing component below it as a real directory; a file or a symlink that
// stands where a directory is needed is in the way: with |delete_in_way|
// it is removed (a link itself, never its target) and a directory made in
// its place, else the call fails with ENOTDIR. Without |create| anything
// missing or in the way fails.
// 0 with |out| open, or -1 with errno and |out| closed. Writers of paths
// that a peer names open the parent this way and the entry with
// OsFile::OpenAt (or the *at system calls on |out|).
int OsOpenDirectoryBelow(const std::string& root, const std::string& relative, bool create,
                         bool delete_in_way, OsDirHandle* out);

// Moves |source| to |target|. Without |overwrite| an existing target is never
// replaced (atomically). A file moves across file systems by copy and delete.
// When the move fails because the target's parent is missing while the
// source exists, the parent chain is created and the move tried once more;
// any other failure creates nothing.
int OsRename(const std::string& source, const std::string& target, bool overwrite);

// 0 with |out| filled (path as passed in, alias untouched); kOsStatNotFound
// when nothing exists (|out| untouched); kOsStatUnreadable when the entry
// cannot be read or is neither a regular file nor a directory (a symlink,
// a device, a FIFO, a socket).
int OsStat(const std::string& path, OsFileStat* out);

// Makes the permission bits of |path| equal |attr| & 0777; writes nothing
// when they already are. Other mode bits stay. A symlink fails.
int OsSetFileAttributes(const std::string& path, int attr);
// Names beginning with '.' are the hidden ones here: nothing to add. 0 when
// |path| exists.
int OsAddHiddenAttr(const std::string& path);
// Sets the last write time of a file or directory (of a link itself, never
// its target) in ms since 1970.
int OsSetMtime(const std::string& path, int64_t mtime_ms);

// True when |path| is |root| or lies below it (whole segments, no "." or
// ".." segment) and no directory that the path passes through below |root|
// is a symlink. Every write of a tree path asks this first: the calls above
// never follow a link in the last component, but the system resolves the
// components before it. A missing component ends the check (what is missing
// gets created as a real directory); |root| itself is taken as given.
bool OsIsLinkFreeBelow(const std::string& root, const std::string& path);

// out = dir + "/" + prefix + a number of at least five digits ("%s/%s%05d")
// that named nothing; the name is taken by creating an empty directory there,
// so concurrent callers (threads or processes) never share one. False when
// no name is free or the directory cannot be created in |dir|.
bool OsGetTempPath(const std::string& dir, const std::string& prefix, std::string* out);

}  // namespace qn

#endif  // QN_PLATFORM_OS_FILE_SYSTEM_H_

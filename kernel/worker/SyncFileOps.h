// The file-system steps of the sync engine, always on a path inside a tree.
//
// Every step takes the tree root and a tree-relative path (beginning with
// "/") and first confirms that the path may be written: it passes the peer
// path validator, it is not the root itself, and no directory between the
// root and the entry is a symlink. It then opens the entry's folder beneath
// the root one component at a time without following a link
// (OsOpenDirectoryBelow) and acts on the entry through that handle, so a
// link planted after the check is never passed through either; the entry
// itself is never followed when it is a link. Each step logs its own failure
// at error level with the system error text and returns false.
#ifndef QN_WORKER_SYNC_FILE_OPS_H_
#define QN_WORKER_SYNC_FILE_OPS_H_

#include <string>

namespace qn {

class FileStat;

// |root| joined with the tree-relative |relative_path|.
std::string TreeFilePath(const std::string& root, const std::string& relative_path);

// Whether the engine may create, change or remove the entry |relative_path|
// under |root| (see above). Logs the refusal at error level.
bool IsWritableTreePath(const std::string& root, const std::string& relative_path);

// Gives the regular file |temp_path| the source's permission bits (masked
// with 0777) and modification time, then renames it onto the entry. With
// |replace| an existing file at the target is replaced in one rename (the old
// file stays whole when anything fails); without it anything at the target
// makes the step fail and stay untouched. A temp path that is not a regular
// file (a link too) fails.
bool RenameTempFile(const std::string& temp_path, const std::string& root,
                    const std::string& relative_path, const FileStat& source, bool replace);

// Moves the regular file |temp_path| onto the entry as it is, creating the
// entry's missing folders; anything at the target makes the step fail and
// stay untouched.
bool MoveFileIntoTree(const std::string& temp_path, const std::string& root,
                      const std::string& relative_path);

// Sets the entry's modification time to the source's, then its permission
// bits (masked with 0777).
bool SetRemoteMeta(const std::string& root, const std::string& relative_path,
                   const FileStat& source);

// Creates the directory with its missing parents; an existing directory is
// success, a file or link in the way a failure.
bool CreateRemoteDirectory(const std::string& root, const std::string& relative_path);

// Deletes the file outright (never into the trash); a file already gone
// counts as deleted; a directory fails.
bool DeleteLocalFile(const std::string& root, const std::string& relative_path);

// Removes the directory when it is empty; already gone counts as removed; a
// directory that still holds entries fails.
bool DeleteLocalDirectory(const std::string& root, const std::string& relative_path);

// Moves the entry at |relative_path| to |conflict_path| (both under |root|)
// without ever replacing what is at the conflict path.
bool MoveToConflictPath(const std::string& root, const std::string& relative_path,
                        const std::string& conflict_path);

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_OPS_H_

/*
 * Carries out the sync engine's changes to a local tree. Each public step first passes
 * IsWritableTreePath, then opens the entry's parent folder beneath the root through
 * OsOpenDirectoryBelow and acts on the entry by name through that handle. Received files start at
 * a temp path outside the tree: OpenTempFile checks that the temp entry is a regular file and
 * returns its folder handle, and MoveIntoTree renames it into the tree, creating missing folders.
 * Failures are logged where they happen and reported as false; the two delete steps count a
 * missing parent folder as done.
 */
#include "kernel/worker/SyncFileOps.h"

#include <errno.h>

#include "kernel/libevent/TransferSocket.h"
#include "kernel/platform/OsDirEntry.h"
#include "kernel/platform/OsDirHandle.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"

namespace qn {

namespace {

// An empty root stands for the file-system root, so every walk starts from an absolute folder.
std::string RootOrSlash(const std::string& root) { return root.empty() ? "/" : root; }

// Opens the directory that holds the entry |relative_path| beneath |root|,
// one component at a time and never through a link (missing ones made with
// |create|); |name| gets the entry's own name.
bool OpenParent(const std::string& root, const std::string& relative_path, bool create,
                OsDirHandle* dir, std::string* name) {
  // Tree-relative paths begin with "/", so the last slash splits parent from name: "/a/b.txt"
  // gives parent "/a" and name "b.txt", and "/b.txt" gives an empty parent, which is the root
  // itself.
  size_t slash = relative_path.find_last_of('/');
  *name = relative_path.substr(slash + 1);
  return OsOpenDirectoryBelow(RootOrSlash(root), relative_path.substr(0, slash), create, false,
                              dir) == 0;
}

// Opens the parent of a temporary path (a folder of ours) as it stands.
bool OpenTempParent(const std::string& temp_path, OsDirHandle* dir, std::string* name) {
  size_t slash = temp_path.find_last_of('/');
  // A temp path without any slash has no folder to open, so it fails.
  if (slash == std::string::npos) return false;
  *name = temp_path.substr(slash + 1);
  // A slash at index 0 means the file sits directly in "/". Otherwise the folder is opened whole,
  // with an empty path below it and nothing created.
  return OsOpenDirectoryBelow(slash == 0 ? "/" : temp_path.substr(0, slash), "", false, false,
                              dir) == 0;
}

}  // namespace

std::string TreeFilePath(const std::string& root, const std::string& relative_path) {
  return JoinTreePath(root, relative_path);
}

bool IsWritableTreePath(const std::string& root, const std::string& relative_path) {
  // The root itself ("/") is also refused, so no step can replace, move or delete the whole tree.
  if (!IsValidPeerPath(relative_path) || relative_path == "/") {
    QN_LOG_ERROR("Refuse to change path (%s) under (%s)", relative_path.c_str(), root.c_str());
    return false;
  }
  std::string full = TreeFilePath(root, relative_path);
  if (!OsIsLinkFreeBelow(RootOrSlash(root), full)) {
    QN_LOG_ERROR("Refuse to change (%s): a link lies on its way", full.c_str());
    return false;
  }
  return true;
}

namespace {

// Opens the folder of the received file |temp_path|, which must be a
// regular file (a link is not).
bool OpenTempFile(const std::string& temp_path, OsDirHandle* dir, std::string* name) {
  OsFileStat temp;
  // Each of the three failures gives the same log line and false: the folder would not open, the
  // stat failed, or the type is not a regular file.
  if (!OpenTempParent(temp_path, dir, name) || OsStatAt(*dir, *name, &temp) != 0 ||
      temp.type != kOsTypeFile) {
    QN_LOG_ERROR("Temp file(%s) is not a regular file", temp_path.c_str());
    return false;
  }
  return true;
}

// Renames the temp entry |temp_name| of |temp_dir| onto the tree entry,
// creating its missing folders beneath the root.
bool MoveIntoTree(const OsDirHandle& temp_dir, const std::string& temp_name,
                  const std::string& temp_path, const std::string& root,
                  const std::string& relative_path, bool replace) {
  std::string target = TreeFilePath(root, relative_path);
  OsDirHandle dir;
  std::string name;
  // The target's parent is opened with create set, so missing folders are made before the rename.
  // replace is passed through, so without it an occupied target makes the rename fail.
  bool moved = OpenParent(root, relative_path, true, &dir, &name) &&
               OsRenameAt(temp_dir, temp_name, dir, name, replace) == 0;
  // A folder of the tree on another file system: the platform's move copies
  // through a temporary file beside the target.
  if (!moved && errno == EXDEV) moved = OsRename(temp_path, target, replace) == 0;
  if (!moved) {
    QN_LOG_ERROR("Rename(%s) to (%s) fail : %s", temp_path.c_str(), target.c_str(),
                 OsGetLastErrString());
    return false;
  }
  return true;
}

}  // namespace

bool RenameTempFile(const std::string& temp_path, const std::string& root,
                    const std::string& relative_path, const FileStat& source, bool replace) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  OsDirHandle temp_dir;
  std::string temp_name;
  if (!OpenTempFile(temp_path, &temp_dir, &temp_name)) return false;
  // Permissions and mtime are set on the temp file before the move, so the entry appears in the
  // tree already carrying the source's metadata. A failure here leaves the tree entry untouched.
  if (OsSetFileAttributesAt(temp_dir, temp_name, source.attr & kOsAttrMask) != 0) {
    QN_LOG_ERROR("Chmod(%s) fail : %s", temp_path.c_str(), OsGetLastErrString());
    return false;
  }
  if (OsSetMtimeAt(temp_dir, temp_name, source.mtime) != 0) {
    QN_LOG_ERROR("Set (%s) Mtime fail : %s", temp_path.c_str(), OsGetLastErrString());
    return false;
  }
  return MoveIntoTree(temp_dir, temp_name, temp_path, root, relative_path, replace);
}

bool MoveFileIntoTree(const std::string& temp_path, const std::string& root,
                      const std::string& relative_path) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  OsDirHandle temp_dir;
  std::string temp_name;
  if (!OpenTempFile(temp_path, &temp_dir, &temp_name)) return false;
  // replace is false, so this step never overwrites an existing entry at the target.
  return MoveIntoTree(temp_dir, temp_name, temp_path, root, relative_path, false);
}

bool SetRemoteMeta(const std::string& root, const std::string& relative_path,
                   const FileStat& source) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  std::string target = TreeFilePath(root, relative_path);
  OsDirHandle dir;
  std::string name;
  // The parent is opened without create, so metadata is only set where the folders already exist.
  // A missing folder is reported through the mtime error log.
  if (!OpenParent(root, relative_path, false, &dir, &name) ||
      OsSetMtimeAt(dir, name, source.mtime) != 0) {
    QN_LOG_ERROR("Set (%s) Mtime fail : %s", target.c_str(), OsGetLastErrString());
    return false;
  }
  if (OsSetFileAttributesAt(dir, name, source.attr & kOsAttrMask) != 0) {
    QN_LOG_ERROR("Chmod(%s) fail : %s", target.c_str(), OsGetLastErrString());
    return false;
  }
  return true;
}

bool CreateRemoteDirectory(const std::string& root, const std::string& relative_path) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  OsDirHandle dir;
  // The whole relative path is walked with create set, so each missing component from the root
  // down is made. Opening an existing directory succeeds as it is.
  if (OsOpenDirectoryBelow(RootOrSlash(root), relative_path, true, false, &dir) != 0) {
    QN_LOG_ERROR("Create Dir(%s) fail : %s", TreeFilePath(root, relative_path).c_str(),
                 OsGetLastErrString());
    return false;
  }
  return true;
}

bool DeleteLocalFile(const std::string& root, const std::string& relative_path) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  OsDirHandle dir;
  std::string name;
  // Only ENOENT while opening the parent counts as success. Every other open failure, and a failed
  // delete, reaches the error log.
  if (!OpenParent(root, relative_path, false, &dir, &name)) {
    if (errno == ENOENT) return true;  // its folder is gone: so is the file
  } else if (OsDeleteFileAt(dir, name) == 0) {
    return true;
  }
  QN_LOG_ERROR("Delete file(%s) fail : %s", TreeFilePath(root, relative_path).c_str(),
               OsGetLastErrString());
  return false;
}

bool DeleteLocalDirectory(const std::string& root, const std::string& relative_path) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  OsDirHandle dir;
  std::string name;
  // As in DeleteLocalFile, ENOENT while opening the parent means the directory is already gone.
  if (!OpenParent(root, relative_path, false, &dir, &name)) {
    if (errno == ENOENT) return true;
  } else if (OsDeleteDirectoryAt(dir, name) == 0) {
    return true;
  }
  QN_LOG_ERROR("Delete Dir(%s) fail : %s", TreeFilePath(root, relative_path).c_str(),
               OsGetLastErrString());
  return false;
}

bool MoveToConflictPath(const std::string& root, const std::string& relative_path,
                        const std::string& conflict_path) {
  // Both the source path and the conflict path must pass the writability check before either is
  // touched.
  if (!IsWritableTreePath(root, relative_path) || !IsWritableTreePath(root, conflict_path)) {
    return false;
  }
  OsDirHandle from_dir;
  OsDirHandle to_dir;
  std::string from_name;
  std::string to_name;
  // The source's folders must already exist, while missing folders of the conflict path are
  // created. The rename never replaces, so an occupied conflict path fails the step and the entry
  // stays where it was.
  if (!OpenParent(root, relative_path, false, &from_dir, &from_name) ||
      !OpenParent(root, conflict_path, true, &to_dir, &to_name) ||
      OsRenameAt(from_dir, from_name, to_dir, to_name, false) != 0) {
    QN_LOG_ERROR("Rename(%s) to (%s) fail : %s", TreeFilePath(root, relative_path).c_str(),
                 TreeFilePath(root, conflict_path).c_str(), OsGetLastErrString());
    return false;
  }
  return true;
}

}  // namespace qn

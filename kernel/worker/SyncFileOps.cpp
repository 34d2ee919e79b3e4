#include "kernel/worker/SyncFileOps.h"

#include "kernel/libevent/TransferSocket.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"

namespace qn {

namespace {

std::string RootOrSlash(const std::string& root) { return root.empty() ? "/" : root; }

}  // namespace

std::string TreeFilePath(const std::string& root, const std::string& relative_path) {
  return JoinTreePath(root, relative_path);
}

bool IsWritableTreePath(const std::string& root, const std::string& relative_path) {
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

bool RenameTempFile(const std::string& temp_path, const std::string& root,
                    const std::string& relative_path, const FileStat& source, bool replace) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  std::string target = TreeFilePath(root, relative_path);
  OsFileStat temp;
  int stat_result = OsStat(temp_path, &temp);
  if (stat_result != 0 || temp.type != kOsTypeFile) {
    QN_LOG_ERROR("Temp file(%s) is not a regular file", temp_path.c_str());
    return false;
  }
  if (OsSetFileAttributes(temp_path, source.attr & kOsAttrMask) != 0) {
    QN_LOG_ERROR("Chmod(%s) fail : %s", temp_path.c_str(), OsGetLastErrString());
    return false;
  }
  if (OsSetMtime(temp_path, source.mtime) != 0) {
    QN_LOG_ERROR("Set (%s) Mtime fail : %s", temp_path.c_str(), OsGetLastErrString());
    return false;
  }
  if (OsRename(temp_path, target, replace) != 0) {
    QN_LOG_ERROR("Rename(%s) to (%s) fail : %s", temp_path.c_str(), target.c_str(),
                 OsGetLastErrString());
    return false;
  }
  return true;
}

bool SetRemoteMeta(const std::string& root, const std::string& relative_path,
                   const FileStat& source) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  std::string target = TreeFilePath(root, relative_path);
  if (OsSetMtime(target, source.mtime) != 0) {
    QN_LOG_ERROR("Set (%s) Mtime fail : %s", target.c_str(), OsGetLastErrString());
    return false;
  }
  if (OsSetFileAttributes(target, source.attr & kOsAttrMask) != 0) {
    QN_LOG_ERROR("Chmod(%s) fail : %s", target.c_str(), OsGetLastErrString());
    return false;
  }
  return true;
}

bool CreateRemoteDirectory(const std::string& root, const std::string& relative_path) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  std::string target = TreeFilePath(root, relative_path);
  if (OsCreateDirectory(target, false) != 0) {
    QN_LOG_ERROR("Create Dir(%s) fail : %s", target.c_str(), OsGetLastErrString());
    return false;
  }
  return true;
}

bool DeleteLocalFile(const std::string& root, const std::string& relative_path) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  std::string target = TreeFilePath(root, relative_path);
  if (OsDirExists(target) || OsDeleteFile(target, false) != 0) {
    QN_LOG_ERROR("Delete file(%s) fail : %s", target.c_str(),
                 OsDirExists(target) ? "Is a directory" : OsGetLastErrString());
    return false;
  }
  return true;
}

bool DeleteLocalDirectory(const std::string& root, const std::string& relative_path) {
  if (!IsWritableTreePath(root, relative_path)) return false;
  std::string target = TreeFilePath(root, relative_path);
  if (OsDeleteDirectory(target) != 0) {
    QN_LOG_ERROR("Delete Dir(%s) fail : %s", target.c_str(), OsGetLastErrString());
    return false;
  }
  return true;
}

bool MoveToConflictPath(const std::string& root, const std::string& relative_path,
                        const std::string& conflict_path) {
  if (!IsWritableTreePath(root, relative_path) || !IsWritableTreePath(root, conflict_path)) {
    return false;
  }
  std::string from = TreeFilePath(root, relative_path);
  std::string to = TreeFilePath(root, conflict_path);
  if (OsRename(from, to, false) != 0) {
    QN_LOG_ERROR("Rename(%s) to (%s) fail : %s", from.c_str(), to.c_str(), OsGetLastErrString());
    return false;
  }
  return true;
}

}  // namespace qn

/*
 * Runs one single-file download. AcceptSource takes the source's modification time from the
 * find-file answer. ExecuteTransferTask, for a cache target, first asks the download cache to make
 * room or to report that the version is already there; Transfer then moves the data into a
 * temporary folder beside the target, stamps the source's mtime on it and renames it into place.
 * Every failed cache download goes through RestoreCacheAfterFailure, which records again a copy
 * still at the target or removes folders left empty.
 */
#include "kernel/transfer/DownloadThread.h"

#include <memory>

#include "kernel/libevent/IDownloadTask.h"
#include "kernel/libevent/ITransferServer.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/DownloadCache.h"
#include "kernel/transfer/IssueFindFileRequest.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/ReservedNames.h"

namespace qn {

DownloadThread::DownloadThread(ITransferServer* server, int sync_id, const std::string& sync_uuid,
                               const std::string& relative_path, const std::string& target_path,
                               bool cache)
    : UpDownloadThread("Download", server, sync_id, sync_uuid, relative_path),
      target_path_(target_path),
      cache_(cache) {}

DownloadThread::~DownloadThread() { Stop(); }

bool DownloadThread::AcceptSource(const IssueFindFileRequest* answered) {
  if (answered->error() != ERR_SUCCESS || !answered->has_stat()) return false;
  const MsgStat& stat = answered->stat();
  if (stat.type() != FT_REG || stat.status() != FS_NORMAL || stat.length() < 0) return false;
  // Kept for PrepareDownload's version check and for stamping the received file; it stays -1 until
  // a source is accepted.
  mtime_ = stat.mtime();
  return true;
}

err_t DownloadThread::ExecuteTransferTask() {
  if (cache_) {
    bool cached = false;
    err_t result = GetDownloadCache()->PrepareDownload(target_path_, file_length_, mtime_, &cached);
    // PrepareDownload may already have dropped the record of an older copy at the target, so a
    // refused download records that copy again; ERR_BAD_PATH skips this.
    if (result == ERR_DOWNLOAD_TOO_LARGE) RestoreCacheAfterFailure();
    if (result != ERR_SUCCESS) return result;
    // The target already holds this version, and its record has moved to the back of the cache
    // list.
    if (cached) return ERR_SUCCESS;
  }
  err_t result = Transfer();
  // A failed transfer never reaches the rename, so an older copy at the target survives; its
  // record, dropped by PrepareDownload, is restored.
  if (result != ERR_SUCCESS && cache_) RestoreCacheAfterFailure();
  return result;
}

err_t DownloadThread::Transfer() {
  UpDownloadMonitor* monitor = MakeMonitor(file_length_);
  std::unique_ptr<IDownloadTask> task;
  {
    // The abort test and the task's creation share task_mutex_; an abort that came first ends the
    // thread with ERR_GENERAL before any task exists.
    MutexAuto lock(&task_mutex_);
    if (IsAborted()) return ERR_GENERAL;
    task.reset(server_->CreateDownloadTask(monitor, local_tree_id_, "tar", remote_tree_uuid_,
                                           data_address_));
    if (!task) return ERR_NEW;
    transfer_task_id_ = task->GetTaskId();
  }

  // A private folder beside the target receives the file.
  std::string dir = OsDirName(target_path_);
  // For a cache path this folder may be new; RestoreCacheAfterFailure removes it again if the
  // download fails and it stays empty.
  if (OsCreateDirectory(dir, false) != 0) {
    QN_LOG_ERROR("CreateDirectory(%s) fail : %s", dir.c_str(), OsGetLastErrString());
    return ERR_OS_IO;
  }
  std::string temp_dir;
  if (!OsGetTempPath(dir, kTmpNamePrefix, &temp_dir)) {
    QN_LOG_ERROR("Get temp path in (%s) fail : %s", dir.c_str(), OsGetLastErrString());
    return ERR_TMP_DIR;
  }
  std::string temp_file = temp_dir + "/download";

  err_t result = task->AppendFile(relative_path_, temp_file, file_length_);
  if (result != ERR_SUCCESS) {
    QN_LOG_ERROR("DownloadTask AppendFile(%s) fail : %s", relative_path_.c_str(),
                 ErrorText(result));
  } else {
    result = task->Execute();
    if (result != ERR_SUCCESS) {
      QN_LOG_ERROR("Execute DownloadTask fail : %s", ErrorText(result));
    }
  }
  OsFileStat stat;
  // A success from the task is checked on disk: a missing or non-regular received file becomes
  // ERR_FILE_NOENT.
  if (result == ERR_SUCCESS && (OsStat(temp_file, &stat) != 0 || stat.type != kOsTypeFile)) {
    QN_LOG_ERROR("Downloaded file (%s) is missing", relative_path_.c_str());
    result = ERR_FILE_NOENT;
  }
  if (result == ERR_SUCCESS) {
    // A failed stamp only warns; IsCached compares the mtime, so such a copy may later not count
    // as cached.
    if (OsSetMtime(temp_file, mtime_) != 0) {
      QN_LOG_WARN("SetMtime(%s) fail : %s", temp_file.c_str(), OsGetLastErrString());
    }
    // The rename is the only step that writes the target, so a failure before it leaves the target
    // as it was.
    if (OsRename(temp_file, target_path_, true) != 0) {
      QN_LOG_ERROR("Rename (%s) to (%s) fail : %s", temp_file.c_str(), target_path_.c_str(),
                   OsGetLastErrString());
      result = ERR_OS_IO;
    }
  }
  // What is left of the temporary folder goes; the target is never touched
  // by a failure.
  OsDeleteDirectories(temp_dir, true);
  // stat was filled by the check above whenever result is still ERR_SUCCESS, so the recorded
  // length is the received file's size on disk.
  if (result == ERR_SUCCESS && cache_) GetDownloadCache()->RecordFile(target_path_, stat.length);
  return result;
}

void DownloadThread::RestoreCacheAfterFailure() {
  OsFileStat stat;
  // A file still at the target is the earlier cached copy and is recorded again; otherwise folders
  // made for the download are removed while empty.
  if (OsStat(target_path_, &stat) == 0 && stat.type == kOsTypeFile) {
    GetDownloadCache()->RecordFile(target_path_, stat.length);
  } else {
    DeleteCacheParentDirs(OsDirName(target_path_));
  }
}

}  // namespace qn

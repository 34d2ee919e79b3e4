/*
 * Uploads one local file into a sync. A device counts as the target only where the relative path
 * is free. The file then goes out as one upload task sized by its length on disk, reporting
 * progress to the monitor.
 */
#include "kernel/transfer/UploadThread.h"

#include <memory>

#include "kernel/libevent/ITransferServer.h"
#include "kernel/libevent/IUploadTask.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/IssueFindFileRequest.h"
#include "kernel/utils/Log.h"

namespace qn {

UploadThread::UploadThread(ITransferServer* server, int sync_id, const std::string& sync_uuid,
                           const std::string& relative_path, const std::string& local_path)
    : UpDownloadThread("Upload", server, sync_id, sync_uuid, relative_path),
      local_path_(local_path) {}

UploadThread::~UploadThread() { Stop(); }

bool UploadThread::AcceptSource(const IssueFindFileRequest* answered) {
  err_t error = answered->error();
  // Nothing by this name on that device, so the upload may go there.
  if (error == ERR_FILE_NOENT) return true;
  if (error == ERR_SUCCESS && answered->has_stat()) {
    // A removed row leaves the name free as well.
    if (answered->stat().status() == FS_REMOVE) return true;
    // Stored without SetErrorOnce so that an existing file outranks other recorded failures;
    // GetSource clears it if another device is accepted.
    error_.store(ERR_FILE_EXIST);
    return false;
  }
  // A device that could not answer about the file says nothing about it.
  SetErrorOnce(error != ERR_SUCCESS ? error : ERR_INVALID_MSG);
  return false;
}

err_t UploadThread::ExecuteTransferTask() {
  OsFileStat stat;
  if (OsStat(local_path_, &stat) != 0) {
    QN_LOG_ERROR("OsStat(%s) fail : %s", local_path_.c_str(), OsGetLastErrString());
    return ERR_FILE_NOENT;
  }
  UpDownloadMonitor* monitor = MakeMonitor(stat.length);
  std::unique_ptr<IUploadTask> task;
  {
    MutexAuto lock(&task_mutex_);
    // Checked under task_mutex_, so a Stop either finds the task id below or keeps the task from
    // being made.
    if (IsAborted()) return ERR_GENERAL;
    task.reset(server_->CreateUploadTask(monitor, local_tree_id_, "tar", remote_tree_uuid_,
                                         data_address_));
    if (!task) return ERR_NEW;
    // Recorded so that Stop can cancel the running task.
    transfer_task_id_ = task->GetTaskId();
  }
  err_t result = task->AppendFile(local_path_, relative_path_, stat.length);
  if (result != ERR_SUCCESS) {
    QN_LOG_ERROR("UploadTask AppendFile(%s) fail : %s", relative_path_.c_str(), ErrorText(result));
    return result;
  }
  result = task->Execute();
  if (result != ERR_SUCCESS) QN_LOG_ERROR("Execute UploadTask fail : %s", ErrorText(result));
  return result;
}

}  // namespace qn

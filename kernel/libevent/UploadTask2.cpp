/*
 * Defines the upload task: a TarSendTask whose request line is "PUT tar/upload". Files are queued
 * with AppendFile, Execute hands the task to the server and blocks until it ends, and Finish turns
 * an otherwise successful upload that skipped unreadable files into ERR_FILE_NOENT.
 */
#include "kernel/libevent/UploadTask2.h"

#include "kernel/libevent/TransferServer2.h"
#include "kernel/utils/Log.h"

namespace qn {

UploadTask2::UploadTask2(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
                         const std::string& remote_tree_uuid, const std::string& remote_address)
    : TarSendTask(server, monitor, local_tree_id, remote_tree_uuid, remote_address,
                  "PUT tar/upload HTTP/1.1") {
  always_local_tree_uuid_ = false;
  hide_meta_bytes_ = false;
}

err_t UploadTask2::AppendFile(const std::string& local_path, const std::string& tar_path,
                              int64_t length) {
  AddFile(local_path, tar_path, std::string(), length);
  // ERR_SUCCESS whatever AddFile does.
  return ERR_SUCCESS;
}

err_t UploadTask2::Execute() {
  // A task that cannot start is finished with the reason, which the wait
  // returns.
  server()->ExecuteTask(this);
  return WaitForResult();
}

void UploadTask2::Finish(bufferevent* bev, err_t result) {
  // Example: a transfer that succeeded but left out 3 files ends with ERR_FILE_NOENT, while a
  // result that is already a failure passes through unchanged.
  if (result == ERR_SUCCESS && files_skipped() > 0) {
    QN_LOG_ERROR("Upload left out %d files that could not be read", files_skipped());
    result = ERR_FILE_NOENT;
  }
  TarSendTask::Finish(bev, result);
}

}  // namespace qn

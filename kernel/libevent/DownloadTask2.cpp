/*
 * Fetches one file of a peer's tree into a chosen local path by reusing the tar receiver.
 * AppendFile records the single path and its length, Execute hands the task to the server and
 * blocks on the result, every tar entry is written to the target path, and Finish turns an empty
 * success into ERR_FILE_NOENT.
 */
#include "kernel/libevent/DownloadTask2.h"

#include "kernel/libevent/TransferServer2.h"
#include "kernel/utils/Log.h"

namespace qn {

DownloadTask2::DownloadTask2(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
                             const std::string& remote_tree_uuid,
                             const std::string& remote_address)
    : TarReceiveTask(server, monitor, local_tree_id, remote_tree_uuid, remote_address) {
  always_local_tree_uuid_ = false;
}

err_t DownloadTask2::AppendFile(const std::string& relative_path, const std::string& target_path,
                                int64_t length) {
  relative_path_ = relative_path;
  target_path_ = target_path;
  // assign(1, ...) resets the list, so a second call replaces the first and the task always
  // carries exactly one path.
  paths_.assign(1, relative_path);
  AddLength(relative_path, length);
  return ERR_SUCCESS;
}

err_t DownloadTask2::Execute() {
  // A task that cannot start is finished with the reason, which the wait
  // returns.
  server()->ExecuteTask(this);
  return WaitForResult();
}

std::string DownloadTask2::GetDataPath(const std::string& /*entry_path*/) { return target_path_; }

void DownloadTask2::Finish(bufferevent* bev, err_t result) {
  // A success that wrote no whole file means the peer sent nothing usable.
  if (result == ERR_SUCCESS && files_received() == 0) {
    QN_LOG_ERROR("Download of (%s) brought no file", relative_path_.c_str());
    result = ERR_FILE_NOENT;
  }
  TarReceiveTask::Finish(bev, result);
}

}  // namespace qn

/*
 * Collects the wanted relative paths and their lengths. Execute records the pull folder, hands the
 * task to the transfer server and blocks until its result is set. GetDataPath maps each tar entry
 * below that folder.
 */
#include "kernel/libevent/TarGetTask2.h"

#include "kernel/libevent/TransferServer2.h"
#include "kernel/libevent/TransferSocket.h"

namespace qn {

TarGetTask2::TarGetTask2(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
                         const std::string& remote_tree_uuid, const std::string& remote_address)
    : TarReceiveTask(server, monitor, local_tree_id, remote_tree_uuid, remote_address) {}

err_t TarGetTask2::AppendFile(const std::string& relative_path, int64_t length) {
  paths_.push_back(relative_path);
  AddLength(relative_path, length);
  return ERR_SUCCESS;
}

err_t TarGetTask2::Execute(const std::string& pull_directory) {
  // Set before the task goes to the server, which may call GetDataPath.
  pull_directory_ = pull_directory;
  // A task that cannot start is finished with the reason, which the wait
  // returns.
  server()->ExecuteTask(this);
  return WaitForResult();
}

std::string TarGetTask2::GetDataPath(const std::string& entry_path) {
  return JoinTreePath(pull_directory_, entry_path);
}

}  // namespace qn

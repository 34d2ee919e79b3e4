#include "kernel/libevent/TarPutTask2.h"

#include "kernel/libevent/TransferServer2.h"

namespace qn {

TarPutTask2::TarPutTask2(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
                         const std::string& remote_tree_uuid, const std::string& remote_address)
    : TarSendTask(server, monitor, local_tree_id, remote_tree_uuid, remote_address,
                  "PUT tar HTTP/1.1") {}

err_t TarPutTask2::AppendFile(const std::string& local_path, const std::string& tar_path,
                              const std::string& alias, int64_t length) {
  AddFile(local_path, tar_path, alias, length);
  return ERR_SUCCESS;
}

err_t TarPutTask2::Execute() {
  // A task that cannot start is finished with the reason, which the wait
  // returns.
  server()->ExecuteTask(this);
  return WaitForResult();
}

}  // namespace qn

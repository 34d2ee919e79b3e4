// A push of local files into a peer's tree with "PUT tar"; the meta file
// goes first.
#ifndef QN_LIBEVENT_TAR_PUT_TASK2_H_
#define QN_LIBEVENT_TAR_PUT_TASK2_H_

#include <string>

#include "kernel/libevent/IPutTask.h"
#include "kernel/libevent/TarSendTask.h"

namespace qn {

class TarPutTask2 : public TarSendTask, public IPutTask {
 public:
  TarPutTask2(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
              const std::string& remote_tree_uuid, const std::string& remote_address);

  int GetTaskId() override { return TransferTask::GetTaskId(); }
  err_t AppendFile(const std::string& local_path, const std::string& tar_path,
                   const std::string& alias, int64_t length) override;
  err_t Execute() override;
  bool IsRefused() override { return refused(); }
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_PUT_TASK2_H_

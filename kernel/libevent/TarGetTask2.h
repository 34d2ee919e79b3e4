// A pull of files of a peer's tree with "GET tar" into a local folder; each
// file that arrives whole goes to the get handler.
#ifndef QN_LIBEVENT_TAR_GET_TASK2_H_
#define QN_LIBEVENT_TAR_GET_TASK2_H_

#include <string>

#include "kernel/libevent/IGetTask.h"
#include "kernel/libevent/TarReceiveTask.h"

namespace qn {

class TarGetTask2 : public TarReceiveTask, public IGetTask {
 public:
  TarGetTask2(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
              const std::string& remote_tree_uuid, const std::string& remote_address);

  int GetTaskId() override { return TransferTask::GetTaskId(); }
  void SetHandler(IGetHandler* handler) override { handler_ = handler; }
  err_t AppendFile(const std::string& relative_path, int64_t length) override;
  err_t Execute(const std::string& pull_directory) override;
  bool IsRefused() override { return refused(); }

  // The pull folder joined with the entry's path.
  std::string GetDataPath(const std::string& entry_path) override;
  std::string GetDataRoot() override { return pull_directory_; }

 private:
  std::string pull_directory_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_GET_TASK2_H_

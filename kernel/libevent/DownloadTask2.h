// A fetch of one file of a peer's tree with "GET tar" to a local path.
#ifndef QN_LIBEVENT_DOWNLOAD_TASK2_H_
#define QN_LIBEVENT_DOWNLOAD_TASK2_H_

#include <string>

#include "kernel/libevent/IDownloadTask.h"
#include "kernel/libevent/TarReceiveTask.h"

namespace qn {

class DownloadTask2 : public TarReceiveTask, public IDownloadTask {
 public:
  DownloadTask2(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
                const std::string& remote_tree_uuid, const std::string& remote_address);

  int GetTaskId() override { return TransferTask::GetTaskId(); }
  err_t AppendFile(const std::string& relative_path, const std::string& target_path,
                   int64_t length) override;
  err_t Execute() override;

  // Every entry goes to the target path.
  std::string GetDataPath(const std::string& entry_path) override;
  // A fetch that brought no file whole ends with ERR_FILE_NOENT.
  void Finish(bufferevent* bev, err_t result) override;

 private:
  std::string relative_path_;
  std::string target_path_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DOWNLOAD_TASK2_H_

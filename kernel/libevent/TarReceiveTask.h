// The part shared by the client tasks that fetch files with "GET tar": the
// request, the tar reader of the answer and the reports of each received
// entry to the task monitor.
#ifndef QN_LIBEVENT_TAR_RECEIVE_TASK_H_
#define QN_LIBEVENT_TAR_RECEIVE_TASK_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel/libevent/TarParser.h"
#include "kernel/libevent/TransferTask.h"

namespace qn {

class IGetHandler;
class ITaskMonitor;

class TarReceiveTask : public TransferTask, public ITarParserDelegate, public ITarParserDataSource {
 public:
  TarReceiveTask(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
                 const std::string& remote_tree_uuid, const std::string& remote_address);

  void CreateResponseBodyParser(int status) override;
  // "GET tar", the totals, then the list of wanted paths.
  void WriteRequestHead(bufferevent* bev) override;
  err_t WriteRequestBody(bufferevent* bev) override;

  std::string GetAlias(const std::string& entry_path) override;
  void OnTarBegin(const std::string& text) override;
  void OnTarEnd(const std::string& text) override;
  void OnFileBegin(const std::string& target_path, const std::string& entry_path) override;
  void OnFileEnd(const std::string& target_path, const std::string& entry_path,
                 const std::string& sha1) override;
  void OnFileSkip(const std::string& target_path, const std::string& entry_path) override;
  void OnBytesTransferred(const std::string& target_path, const std::string& entry_path,
                          int64_t bytes) override;

  int64_t total_size() const { return total_size_; }
  int files_received() const { return files_received_; }

 protected:
  // Adds |length| to the total unless |relative_path| is the meta file.
  void AddLength(const std::string& relative_path, int64_t length);

  ITaskMonitor* monitor_;
  IGetHandler* handler_ = nullptr;
  std::vector<std::string> paths_;
  // The local tree's uuid line is written only when this is set.
  bool always_local_tree_uuid_ = true;

 private:
  int64_t total_size_ = 0;
  int files_received_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_RECEIVE_TASK_H_

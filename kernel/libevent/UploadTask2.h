// An upload of local files into a peer's tree with "PUT tar/upload".
#ifndef QN_LIBEVENT_UPLOAD_TASK2_H_
#define QN_LIBEVENT_UPLOAD_TASK2_H_

#include <string>

#include "kernel/libevent/IUploadTask.h"
#include "kernel/libevent/TarSendTask.h"

namespace qn {

class UploadTask2 : public TarSendTask, public IUploadTask {
 public:
  UploadTask2(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
              const std::string& remote_tree_uuid, const std::string& remote_address);

  int GetTaskId() override { return TransferTask::GetTaskId(); }
  err_t AppendFile(const std::string& local_path, const std::string& tar_path,
                   int64_t length) override;
  err_t Execute() override;
  // An upload whose file could not be read ends with ERR_FILE_NOENT.
  void Finish(bufferevent* bev, err_t result) override;
};

}  // namespace qn

#endif  // QN_LIBEVENT_UPLOAD_TASK2_H_

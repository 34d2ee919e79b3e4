// The thread of one single-file upload into a remote folder of a sync. A
// remote file of the same name is never replaced.
#ifndef QN_TRANSFER_UPLOAD_THREAD_H_
#define QN_TRANSFER_UPLOAD_THREAD_H_

#include <string>

#include "kernel/transfer/UpDownloadThread.h"

namespace qn {

class UploadThread : public UpDownloadThread {
 public:
  UploadThread(ITransferServer* server, int sync_id, const std::string& sync_uuid,
               const std::string& relative_path, const std::string& local_path);
  ~UploadThread() override;

  err_t ExecuteTransferTask() override;
  // A device where the name is free: "File Noent", or a removed row. A
  // device that holds the file makes the error ERR_FILE_EXIST.
  bool AcceptSource(const IssueFindFileRequest* answered) override;

 private:
  std::string local_path_;
};

}  // namespace qn

#endif  // QN_TRANSFER_UPLOAD_THREAD_H_

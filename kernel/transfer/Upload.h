// The single-file upload service: one thread per upload.
#ifndef QN_TRANSFER_UPLOAD_H_
#define QN_TRANSFER_UPLOAD_H_

#include "kernel/transfer/IUpload.h"
#include "kernel/transfer/UpDownload.h"

namespace qn {

class ITransferServer;

class Upload : public IUpload {
 public:
  // |server| null: the process's transfer server.
  explicit Upload(ITransferServer* server = nullptr);
  ~Upload() override;

  err_t Startup(int sync_id, const std::string& relative_path, const std::string& local_path,
                int* task_id) override;
  err_t Shutdown(int task_id) override;
  err_t QueryStatus(int task_id, UploadStatus* out) override;
  void CleanUp() override;

 private:
  ITransferServer* server();

  ITransferServer* server_;
  UpDownload tasks_;
};

IUpload* GetUpload();

}  // namespace qn

#endif  // QN_TRANSFER_UPLOAD_H_

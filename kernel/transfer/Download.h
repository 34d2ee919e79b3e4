// The single-file download service: one thread per download, into the
// download cache or to a path the user chose.
#ifndef QN_TRANSFER_DOWNLOAD_H_
#define QN_TRANSFER_DOWNLOAD_H_

#include "kernel/transfer/IDownload.h"
#include "kernel/transfer/UpDownload.h"

namespace qn {

class ITransferServer;

class Download : public IDownload {
 public:
  // |server| null: the process's transfer server.
  explicit Download(ITransferServer* server = nullptr);
  ~Download() override;

  bool Initialize() override;
  err_t Startup(int sync_id, const std::string& relative_path, std::string* target_path,
                int* task_id) override;
  err_t Shutdown(int task_id) override;
  err_t QueryStatus(int task_id, DownloadStatus* out) override;
  void CleanUp() override;
  bool ReduceDownloadCacheVolume(int64_t volume) override;
  bool IsCached(const std::string& path, int64_t mtime, int64_t length) override;
  int64_t GetCacheAmount() override;
  err_t CleanUpCache() override;

 private:
  ITransferServer* server();

  ITransferServer* server_;
  UpDownload tasks_;
};

IDownload* GetDownload();

}  // namespace qn

#endif  // QN_TRANSFER_DOWNLOAD_H_

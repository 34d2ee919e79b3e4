// The thread of one single-file download: into the download cache, or to a
// path the user chose. The file is written under a temporary name beside the
// target and moved into place only when it arrived whole.
#ifndef QN_TRANSFER_DOWNLOAD_THREAD_H_
#define QN_TRANSFER_DOWNLOAD_THREAD_H_

#include <stdint.h>

#include <string>

#include "kernel/transfer/UpDownloadThread.h"

namespace qn {

class DownloadThread : public UpDownloadThread {
 public:
  // |cache|: |target_path| is the file's cache path.
  DownloadThread(ITransferServer* server, int sync_id, const std::string& sync_uuid,
                 const std::string& relative_path, const std::string& target_path, bool cache);
  // Stops the thread before its members go.
  ~DownloadThread() override;

  err_t ExecuteTransferTask() override;
  // A regular file in normal status, without error.
  bool AcceptSource(const IssueFindFileRequest* answered) override;

 private:
  err_t Transfer();
  // A failed download into the cache: the copy that was there (if any) is
  // recorded again, and folders made for the download go.
  void RestoreCacheAfterFailure();

  std::string target_path_;
  int64_t mtime_ = -1;
  bool cache_;
};

}  // namespace qn

#endif  // QN_TRANSFER_DOWNLOAD_THREAD_H_

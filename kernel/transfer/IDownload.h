// The single-file download service and the download cache behind it.
#ifndef QN_TRANSFER_I_DOWNLOAD_H_
#define QN_TRANSFER_I_DOWNLOAD_H_

#include <stdint.h>

#include <string>

#include "kernel/transfer/UpDownloadStatus.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class IDownload {
 public:
  virtual ~IDownload() = default;
  // Rebuilds the download cache from disk.
  virtual bool Initialize() = 0;
  // Starts a download of |relative_path| of the sync. An empty *target_path
  // means into the download cache; the cache path is then written back.
  virtual err_t Startup(int sync_id, const std::string& relative_path, std::string* target_path,
                        int* task_id) = 0;
  // Stops and forgets the task; ERR_DOWNLOAD_ID_NOENT for an unknown id.
  virtual err_t Shutdown(int task_id) = 0;
  virtual err_t QueryStatus(int task_id, DownloadStatus* out) = 0;
  // Forgets the cache bookkeeping and stops every download.
  virtual void CleanUp() = 0;
  virtual bool ReduceDownloadCacheVolume(int64_t volume) = 0;
  virtual bool IsCached(const std::string& path, int64_t mtime, int64_t length) = 0;
  virtual int64_t GetCacheAmount() = 0;
  virtual err_t CleanUpCache() = 0;
};

}  // namespace qn

#endif  // QN_TRANSFER_I_DOWNLOAD_H_

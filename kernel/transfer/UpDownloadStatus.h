// The state of one single-file download or upload as the kernel reports it.
#ifndef QN_TRANSFER_UP_DOWNLOAD_STATUS_H_
#define QN_TRANSFER_UP_DOWNLOAD_STATUS_H_

#include <stdint.h>

#include "kernel/utils/ErrorCode.h"

namespace qn {

struct UpDownloadStatus {
  // status: the values of MsgUpDownloadStatus.
  enum { kPrepare = 1, kInProcess = 2, kDone = 3, kFailed = 4 };

  int32_t status = kPrepare;
  int64_t num_byte_total = 0;
  int64_t num_byte_left = 0;
  int64_t speed = 0;         // bytes per second, refreshed every second
  err_t error_code = ERR_SUCCESS;
};

// Both records have this one layout.
typedef UpDownloadStatus DownloadStatus;
typedef UpDownloadStatus UploadStatus;

}  // namespace qn

#endif  // QN_TRANSFER_UP_DOWNLOAD_STATUS_H_

// The single-file upload service.
#ifndef QN_TRANSFER_I_UPLOAD_H_
#define QN_TRANSFER_I_UPLOAD_H_

#include <string>

#include "kernel/transfer/UpDownloadStatus.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class IUpload {
 public:
  virtual ~IUpload() = default;
  // Starts an upload of |local_path| to |relative_path| of the sync.
  virtual err_t Startup(int sync_id, const std::string& relative_path,
                        const std::string& local_path, int* task_id) = 0;
  // Stops and forgets the task; ERR_DOWNLOAD_ID_NOENT for an unknown id.
  virtual err_t Shutdown(int task_id) = 0;
  virtual err_t QueryStatus(int task_id, UploadStatus* out) = 0;
  // Stops every upload.
  virtual void CleanUp() = 0;
};

}  // namespace qn

#endif  // QN_TRANSFER_I_UPLOAD_H_

// An upload of local files into a peer's tree by "PUT tar/upload".
#ifndef QN_LIBEVENT_I_UPLOAD_TASK_H_
#define QN_LIBEVENT_I_UPLOAD_TASK_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

class IUploadTask {
 public:
  virtual ~IUploadTask() = default;
  virtual int GetTaskId() = 0;
  // Adds a file: where it lies here, its path in the peer's tree and its
  // length. Before Execute only.
  virtual err_t AppendFile(const std::string& local_path, const std::string& tar_path,
                           int64_t length) = 0;
  // Runs the upload and waits for its result.
  virtual err_t Execute() = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_UPLOAD_TASK_H_

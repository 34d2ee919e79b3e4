// A fetch of one file of a peer's tree by "GET tar" to a local path.
#ifndef QN_LIBEVENT_I_DOWNLOAD_TASK_H_
#define QN_LIBEVENT_I_DOWNLOAD_TASK_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

class IDownloadTask {
 public:
  virtual ~IDownloadTask() = default;
  virtual int GetTaskId() = 0;
  // The file to fetch and where to write it; a later call replaces both.
  virtual err_t AppendFile(const std::string& relative_path, const std::string& target_path,
                           int64_t length) = 0;
  // Runs the fetch and waits for its result.
  virtual err_t Execute() = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_DOWNLOAD_TASK_H_

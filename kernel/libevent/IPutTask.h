// A push of local files into a peer's tree by "PUT tar".
#ifndef QN_LIBEVENT_I_PUT_TASK_H_
#define QN_LIBEVENT_I_PUT_TASK_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

class IPutTask {
 public:
  virtual ~IPutTask() = default;
  virtual int GetTaskId() = 0;
  // Adds a file: where it lies here, its path in the peer's tree, its alias
  // and its length. Files go in the order added. Before Execute only.
  virtual err_t AppendFile(const std::string& local_path, const std::string& tar_path,
                           const std::string& alias, int64_t length) = 0;
  // Runs the push and waits for its result.
  virtual err_t Execute() = 0;
  // After Execute: whether the peer answered that it does not take the
  // request ("401"), as it does while its side of the pair or its tree is
  // busy.
  virtual bool IsRefused() = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_PUT_TASK_H_

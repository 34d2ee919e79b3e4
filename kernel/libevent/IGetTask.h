// A pull of files of a peer's tree by "GET tar" into a local folder.
#ifndef QN_LIBEVENT_I_GET_TASK_H_
#define QN_LIBEVENT_I_GET_TASK_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace qn {

class IGetHandler;

class IGetTask {
 public:
  virtual ~IGetTask() = default;
  virtual int GetTaskId() = 0;
  // Receives every file that arrives whole; not owned, may be null.
  virtual void SetHandler(IGetHandler* handler) = 0;
  // Adds a tree-relative path to fetch; its length counts towards the total
  // unless it is the meta file. Before Execute only.
  virtual err_t AppendFile(const std::string& relative_path, int64_t length) = 0;
  // Runs the pull into |pull_directory| and waits for its result.
  virtual err_t Execute(const std::string& pull_directory) = 0;
  // After Execute: whether the peer answered that it does not take the
  // request ("401"), as it does while its side of the pair is busy.
  virtual bool IsRefused() = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_GET_TASK_H_

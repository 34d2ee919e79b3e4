// The history recorder: the one entry point for history records.
#ifndef QN_LIBEVENT_I_HISTORY_MANAGER_H_
#define QN_LIBEVENT_I_HISTORY_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/history/HistoryInfo.h"
#include "kernel/history/IHistoryDataSource.h"
#include "kernel/libevent/ILibEventBase.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class IHistoryManager : public ILibEventVirtualServer {
 public:
  ~IHistoryManager() override = default;

  // Replaces any earlier data source. ERR_SUCCESS.
  virtual err_t SetDataSource(std::unique_ptr<IHistoryDataSource> source) = 0;
  // The data source's CleanUp and its result, when there is one; else
  // ERR_SUCCESS.
  virtual err_t CleanUp() = 0;
  // The newest stored records whose kind bit shares a bit with |type_mask|,
  // skipping |skip|, at most |limit| (-1: all). ERR_LIBEVENT when the loop is
  // not running.
  virtual err_t QueryHistory(std::vector<HistoryInfo>* out, int skip, int limit,
                             int type_mask) = 0;
  // Queues one record for the next write; a create of a directory is stored
  // as code 5. |destination_path| may be null. ERR_SUCCESS; ERR_LIBEVENT when
  // the loop is not running (the record is dropped); ERR_GENERAL when the
  // record cannot be made. Never on the recorder's loop thread.
  virtual err_t AppendHistory(const std::string& modifier, int tree_id, int backup_type,
                              int64_t time_stamp, const std::string& source_path, int error,
                              int code, const char* destination_path, bool is_dir) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_HISTORY_MANAGER_H_

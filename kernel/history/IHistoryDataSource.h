// The store behind the history recorder.
#ifndef QN_HISTORY_I_HISTORY_DATA_SOURCE_H_
#define QN_HISTORY_I_HISTORY_DATA_SOURCE_H_

#include <memory>
#include <vector>

#include "kernel/history/HistoryInfo.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ILibEventBase;

class IHistoryDataSource {
 public:
  // The recorder owns its data source and deletes it through this interface.
  virtual ~IHistoryDataSource() = default;

  // |out| = copies of the newest held records whose kind bit shares a bit
  // with |type_mask|, newest first, skipping the first |offset| of them and
  // at most |limit| (-1: no limit). ERR_SUCCESS.
  virtual err_t QueryHistory(std::vector<HistoryInfo>* out, int offset, int limit,
                             int type_mask) = 0;
  // Stores |records| in their order. ERR_SUCCESS, or ERR_GENERAL when a batch
  // failed.
  virtual err_t AppendHistories(const std::vector<std::shared_ptr<HistoryInfo>>& records) = 0;
  // |loop| is the caller's event loop (not used). ERR_SUCCESS, or ERR_GENERAL.
  virtual err_t Initialize(ILibEventBase* loop) = 0;
  // ERR_SUCCESS, or ERR_GENERAL.
  virtual err_t CleanUp() = 0;
};

}  // namespace qn

#endif  // QN_HISTORY_I_HISTORY_DATA_SOURCE_H_

// The History table of the plain database: batches of records written, the
// table kept between 1000 and 2000 rows, the newest 1000 records held in
// memory and reloaded whenever the table changes.
#ifndef QN_HISTORY_HISTORY_DATA_SOURCE_H_
#define QN_HISTORY_HISTORY_DATA_SOURCE_H_

#include <vector>

#include "kernel/database/ContentObserver.h"
#include "kernel/history/IHistoryDataSource.h"

namespace qn {

class HistoryDataSource : public IHistoryDataSource, public ContentObserver {
 public:
  // Records held in memory.
  static constexpr int kReloadLimit = 1000;
  // Inserts per batch.
  static constexpr int kBatchSize = 500;
  // A trim runs when an append leaves more rows than this ...
  static constexpr int kTrimAbove = 2000;
  // ... and keeps this many rows, those with the highest ids.
  static constexpr int kTrimKeep = 1000;

  HistoryDataSource();
  ~HistoryDataSource() override;

  err_t QueryHistory(std::vector<HistoryInfo>* out, int offset, int limit,
                     int type_mask) override;
  err_t AppendHistories(const std::vector<std::shared_ptr<HistoryInfo>>& records) override;
  err_t Initialize(ILibEventBase* loop) override;
  err_t CleanUp() override;

  // Replaces the held records with the newest |limit| rows by time stamp.
  void Reload(int limit);
  int GetCount() const { return static_cast<int>(records_.size()); }

  // ContentObserver
  void* GetChangeContext() override { return nullptr; }
  void OnHandleChange(void* context) override;
  IContentChangeHandler* GetHandler() override { return nullptr; }

 private:
  void Trim();

  // Newest first. Used by the recorder's loop thread only (the observer runs
  // on the thread that wrote the table, which is that same thread).
  std::vector<HistoryInfo> records_;
};

}  // namespace qn

#endif  // QN_HISTORY_HISTORY_DATA_SOURCE_H_

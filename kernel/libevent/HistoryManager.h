// Collects history records on the task loop and writes them in batches: the
// first record after a write schedules the next write a flush delay later, and
// every record that arrives meanwhile joins it.
#ifndef QN_LIBEVENT_HISTORY_MANAGER_H_
#define QN_LIBEVENT_HISTORY_MANAGER_H_

#include <atomic>
#include <memory>
#include <vector>

#include "kernel/history/IHistoryDataSource.h"
#include "kernel/libevent/IHistoryManager.h"

namespace qn {

class HistoryManager : public IHistoryManager {
 public:
  static constexpr int kFlushDelayMs = 2000;

  explicit HistoryManager(int flush_delay_ms = kFlushDelayMs);
  ~HistoryManager() override;

  HistoryManager(const HistoryManager&) = delete;
  HistoryManager& operator=(const HistoryManager&) = delete;

  // Loop thread: remembers the loop and initialises the data source.
  // ERR_SUCCESS.
  err_t Startup(ILibEventBase* loop) override;
  // Loop thread, after the loop has stopped: writes what is still pending,
  // so that the records of the last moments before a stop are kept.
  // ERR_SUCCESS.
  err_t Shutdown(ILibEventBase* loop) override;
  err_t SetDataSource(std::unique_ptr<IHistoryDataSource> source) override;
  err_t CleanUp() override;
  err_t QueryHistory(std::vector<HistoryInfo>* out, int skip, int limit, int type_mask) override;
  err_t AppendHistory(const std::string& modifier, int tree_id, int backup_type,
                      int64_t time_stamp, const std::string& source_path, int error, int code,
                      const char* destination_path, bool is_dir) override;

 private:
  struct AppendCall;
  struct QueryCall;
  static err_t AppendOnLoop(void* call);
  static err_t QueryOnLoop(void* call);
  static void FlushOnLoop(void* self);
  void Flush();

  std::atomic<ILibEventBase*> loop_{nullptr};
  std::unique_ptr<IHistoryDataSource> data_source_;
  // Loop thread only.
  std::vector<std::shared_ptr<HistoryInfo>> pending_;
  bool flush_scheduled_ = false;
  int flush_delay_ms_;
};

// The process-wide recorder.
IHistoryManager* GetHistoryManager();

}  // namespace qn

#endif  // QN_LIBEVENT_HISTORY_MANAGER_H_

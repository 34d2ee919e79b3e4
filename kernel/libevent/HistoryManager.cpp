/*
 * Buffers history records on the event loop and writes them to the data source in batches.
 * AppendHistory builds a record on the calling thread, then runs AppendOnLoop through
 * DispatchSync; it queues the record and, when no flush is pending, schedules FlushOnLoop after
 * the flush delay. QueryHistory also runs on the loop through DispatchSync and asks only the data
 * source, so records still waiting for a flush are not returned. Appends and queries fail with
 * ERR_LIBEVENT until Startup has set the loop.
 */
#include "kernel/libevent/HistoryManager.h"

#include <sys/time.h>

#include <new>
#include <utility>

#include "kernel/utils/Log.h"

namespace qn {

// Lives on the appending caller's stack for the length of DispatchSync; the shared_ptr copied into
// pending_ is what outlives it.
struct HistoryManager::AppendCall {
  HistoryManager* self;
  std::shared_ptr<HistoryInfo> record;
};

// Carries the query's arguments and its output vector to the loop thread.
struct HistoryManager::QueryCall {
  HistoryManager* self;
  std::vector<HistoryInfo>* out;
  int skip;
  int limit;
  int type_mask;
};

HistoryManager::HistoryManager(int flush_delay_ms) : flush_delay_ms_(flush_delay_ms) {}

HistoryManager::~HistoryManager() = default;

err_t HistoryManager::Startup(ILibEventBase* loop) {
  loop_ = loop;
  // Without a data source startup still succeeds; records then queue up and are discarded at each
  // flush.
  return data_source_ ? data_source_->Initialize(loop) : ERR_SUCCESS;
}

err_t HistoryManager::Shutdown(ILibEventBase*) {
  // The scheduled flush is dropped with the loop; write its records now.
  if (!pending_.empty()) Flush();
  // Cleared so that the first record after a later Startup schedules a fresh flush.
  flush_scheduled_ = false;
  return ERR_SUCCESS;
}

err_t HistoryManager::SetDataSource(std::unique_ptr<IHistoryDataSource> source) {
  data_source_ = std::move(source);
  return ERR_SUCCESS;
}

err_t HistoryManager::CleanUp() {
  return data_source_ ? data_source_->CleanUp() : ERR_SUCCESS;
}

err_t HistoryManager::AppendHistory(const std::string& modifier, int tree_id, int backup_type,
                                    int64_t time_stamp, const std::string& source_path, int error,
                                    int code, const char* destination_path, bool is_dir) {
  // A directory addition is stored under its own code.
  if (code == HistoryInfo::kCodeAdded && is_dir) code = HistoryInfo::kCodeDirMade;
  // Allocation failure gives ERR_GENERAL instead of an exception.
  std::shared_ptr<HistoryInfo> record(new (std::nothrow) HistoryInfo());
  if (!record) return ERR_GENERAL;
  record->modifier = modifier;
  record->tree_id = tree_id;
  record->backup_type = backup_type;
  record->srcpath = source_path;
  // A null destination leaves dstpath empty.
  if (destination_path != nullptr) record->dstpath = destination_path;
  record->time_stamp = time_stamp;
  record->code = code;
  record->error = error;

  // Read atomically because this may run off the loop thread, while Startup sets it on the loop
  // thread.
  ILibEventBase* loop = loop_.load();
  if (loop == nullptr) {
    QN_LOG_WARN("event base not init or has destrory, DispatchSync ignored");
    return ERR_LIBEVENT;
  }
  AppendCall call{this, record};
  return loop->DispatchSync(AppendOnLoop, &call);
}

err_t HistoryManager::AppendOnLoop(void* arg) {
  AppendCall* call = static_cast<AppendCall*>(arg);
  HistoryManager* self = call->self;
  self->pending_.push_back(call->record);
  // Only the first record since the last flush starts a timer; with the default 2000 ms delay,
  // records at 0 ms and 1500 ms are both written at 2000 ms.
  if (!self->flush_scheduled_) {
    self->flush_scheduled_ = true;
    timeval delay;
    // Splits milliseconds into a timeval: 2500 ms gives 2 s and 500000 µs.
    delay.tv_sec = self->flush_delay_ms_ / 1000;
    delay.tv_usec = (self->flush_delay_ms_ % 1000) * 1000;
    self->loop_.load()->DispatchAsync(FlushOnLoop, self, &delay, nullptr);
  }
  return ERR_SUCCESS;
}

void HistoryManager::FlushOnLoop(void* self) {
  HistoryManager* manager = static_cast<HistoryManager*>(self);
  manager->Flush();
  // Cleared only after the write, so the next append schedules a new timer.
  manager->flush_scheduled_ = false;
}

void HistoryManager::Flush() {
  std::vector<std::shared_ptr<HistoryInfo>> batch;
  // The swap empties pending_ in one step and hands the whole queue over as one batch.
  batch.swap(pending_);
  // A batch that cannot be stored is logged by the data source and dropped.
  if (data_source_ && !batch.empty()) (void)data_source_->AppendHistories(batch);
}

err_t HistoryManager::QueryHistory(std::vector<HistoryInfo>* out, int skip, int limit,
                                   int type_mask) {
  ILibEventBase* loop = loop_.load();
  if (loop == nullptr) {
    QN_LOG_WARN("event base not init or has destrory, DispatchSync ignored");
    return ERR_LIBEVENT;
  }
  QueryCall call{this, out, skip, limit, type_mask};
  return loop->DispatchSync(QueryOnLoop, &call);
}

err_t HistoryManager::QueryOnLoop(void* arg) {
  QueryCall* call = static_cast<QueryCall*>(arg);
  // Without a data source the answer is an empty list, not an error.
  if (!call->self->data_source_) {
    call->out->clear();
    return ERR_SUCCESS;
  }
  return call->self->data_source_->QueryHistory(call->out, call->skip, call->limit,
                                                call->type_mask);
}

IHistoryManager* GetHistoryManager() {
  // Allocated once on first use (static local initialisation is thread-safe) and never deleted.
  static HistoryManager* manager = new HistoryManager();
  return manager;
}

}  // namespace qn

// The summaries of every sync and backup, kept ready for the user interface:
// a thread ("QueryCache") rebuilds both lists when the Device, Sync, Tree or
// ShareSync table changes, at most once in 500 ms, and then tells the event
// listener that the lists changed. The queries only copy the lists.
//
// A change asks for an update by pushing a message to
// "inproc://query_cache_pull"; an update that comes less than 501 ms after
// the last rebuild is put off, and the thread rebuilds once that time has
// passed. The time between rebuilds is measured on a monotonic clock, so a
// change of the system clock neither holds rebuilds back nor lets them
// through more often; a clock that is seen to go back (only an injected one
// can) lets the update through at once.
#ifndef QN_QUERY_CACHE_H_
#define QN_QUERY_CACHE_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/platform/OsThread.h"
#include "kernel/utils/BackupInfo.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/MessageContainer.h"
#include "kernel/utils/MessageHandler.h"
#include "kernel/utils/SyncInfo.h"

namespace qn {

class QueryCacheObserver;
class ZmqSocket;

constexpr const char kQueryCachePullUri[] = "inproc://query_cache_pull";

class QueryCache : public OsThread {
 public:
  QueryCache();
  ~QueryCache() override;

  // Needs the process's messaging context and the content framework. Binds
  // the update socket, connects to the exit broadcast, starts the thread
  // (ERR_OS_THREAD when it cannot), rebuilds once here without telling the
  // listener and registers for the four tables' changes. ERR_SUCCESS.
  err_t Startup();
  // After the exit broadcast: stops observing, joins the thread, closes the
  // sockets.
  void Shutdown();

  // Asks the cache's thread for an update; from any thread, never waits.
  static void RequestUpdate();

  // Copies of the summaries; ERR_SYNC_NOENT when the one asked for is not there
  // (|out| untouched).
  err_t QuerySyncInfo(std::vector<SyncInfo>* out);
  err_t QuerySyncInfo(int32_t sync_id, SyncInfo* out);
  err_t QueryBackupInfo(std::vector<BackupInfo>* out);
  err_t QueryBackupInfo(int32_t backup_id, BackupInfo* out);

  // The update: rebuilds and tells the listener, or puts itself off.
  void HandleUpdate();

  // The clock of the rebuild rule in ms; OsMonotonicMs unless set (tests).
  void set_clock(std::function<int64_t()> now_ms) { now_ms_ = std::move(now_ms); }

  int Run() override;

 private:
  void Rebuild();
  int64_t Now() const;
  // How long the thread may wait for a message: -1 (no limit) without a
  // rebuild put off.
  long PollTimeout() const;

  std::mutex mutex_;  // guards both lists
  std::vector<SyncInfo> syncs_;
  std::vector<BackupInfo> backups_;
  // Touched only by the cache's thread, and by Startup before it runs.
  int64_t last_rebuild_ms_ = -1;
  bool pending_ = true;
  std::function<int64_t()> now_ms_;
  std::unique_ptr<ZmqSocket> pull_;
  std::unique_ptr<ZmqSocket> sub_;
  std::unique_ptr<QueryCacheObserver> observer_;
  std::unique_ptr<MessageHandler> update_handler_;
  MessageHandlerMap handlers_;
};

// The process's query cache.
QueryCache* GetQueryCache();

}  // namespace qn

#endif  // QN_QUERY_CACHE_H_

/*
 * Keeps copies of the sync and backup summaries and rebuilds them on the cache's own thread. A
 * change in an observed table calls RequestUpdate, which pushes a message to the pull socket; Run
 * hands it through handlers_ to HandleUpdate. HandleUpdate either rebuilds or sets pending_, and a
 * pending update gives PollTimeout a finite wait, so Run calls HandleUpdate again once the poll
 * times out. Rebuild reads the store outside mutex_ and swaps the new lists in under it, and the
 * query methods take the same mutex to copy them out. Shutdown relies on the exit broadcast having
 * reached sub_.
 */
#include "kernel/QueryCache.h"

#include <zmq.h>

#include <algorithm>

#include "kernel/database/ContentObserver.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Backup.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

namespace {

// Rebuilds come at least this long after each other.
constexpr int64_t kMinRebuildIntervalMs = 500;

// The same four tables are registered in Startup and unregistered in Shutdown, so the two loops
// always match.
const Uri* const kObservedUris[] = {&kDeviceUri, &kSyncUri, &kTreeUri, &kShareSyncUri};

// MC_QUERY_CACHE_UPDATE_REQUEST: the update, without an answer.
class QueryCacheUpdateHandler : public MessageHandler {
 public:
  explicit QueryCacheUpdateHandler(QueryCache* cache) : cache_(cache) {}
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  err_t HandleMessage(const ZmqSocket&, const MsgHead&, void*) override {
    cache_->HandleUpdate();
    return ERR_SUCCESS;
  }

 private:
  QueryCache* cache_;
};

}  // namespace

// Runs on the thread that committed the change.
class QueryCacheObserver : public ContentObserver {
 public:
  void* GetChangeContext() override { return nullptr; }
  // RequestUpdate is static and opens its own socket, so this call needs neither the cache
  // instance nor any socket of the committing thread.
  void OnHandleChange(void*) override { QueryCache::RequestUpdate(); }
};

QueryCache::QueryCache()
    : OsThread("QueryCache"),
      observer_(new QueryCacheObserver),
      update_handler_(new QueryCacheUpdateHandler(this)) {
  handlers_[MC_QUERY_CACHE_UPDATE_REQUEST] = update_handler_.get();
}

QueryCache::~QueryCache() = default;

int64_t QueryCache::Now() const { return now_ms_ ? now_ms_() : OsMonotonicMs(); }

err_t QueryCache::Startup() {
  ZmqContext* context = GetGlobalContext();
  if (context == nullptr) return ERR_NOT_STARTUP;
  if (!pull_) {
    pull_.reset(new ZmqSocket(*context, ZMQ_PULL, 0));
    (void)pull_->Bind(kQueryCachePullUri);  // an in-process name of ours alone
  }
  if (!sub_) {
    sub_.reset(new ZmqSocket(*context, ZMQ_SUB, 0));
    (void)sub_->Connect(kExitUri);  // in-process: cannot fail once the kernel binds it
  }
  if (OsThread::Startup() != 0) {
    QN_LOG_ERROR("Start thread fail");
    return ERR_OS_THREAD;
  }
  // This build does not notify the listener and leaves last_rebuild_ms_ at -1. Because pending_
  // starts true, the thread's first poll times out at once (for a clock past 499 ms), and its
  // HandleUpdate rebuilds and notifies.
  Rebuild();
  for (const Uri* uri : kObservedUris) {
    // False only without the store, where the cache has nothing to follow.
    (void)GetContentResolver()->RegisterContentObserver(*uri, true, observer_.get());
  }
  return ERR_SUCCESS;
}

void QueryCache::Shutdown() {
  if (GetContentResolver() != nullptr) {
    for (const Uri* uri : kObservedUris) {
      // False for an observer never registered: nothing to undo.
      (void)GetContentResolver()->UnregisterContentObserver(*uri, observer_.get());
    }
  }
  // Join returns only because Run sees the exit broadcast on sub_. The sockets are reset after it,
  // since Run polls them.
  if (IsStarted()) (void)Join();  // the exit broadcast ends the thread
  pull_.reset();
  sub_.reset();
}

void QueryCache::RequestUpdate() {
  ZmqContext* context = GetGlobalContext();
  if (context == nullptr) return;  // no kernel running: nothing to tell
  // Each call gets a new PUSH socket, because ZeroMQ sockets must not be shared between threads.
  // The socket closes when the function returns.
  ZmqSocket push(*context, ZMQ_PUSH, 0);
  if (push.Connect(kQueryCachePullUri) != ERR_SUCCESS) return;
  QueryCacheUpdateRequest request;
  (void)Request::SendTo(request, push);  // nothing is awaited
}

long QueryCache::PollTimeout() const {
  if (!pending_) return -1;
  // Example: a last rebuild at 1000 and a clock of 1300 give 200 ms. A clock of 1600 gives 0, and
  // one of 900 (gone back) is capped at 500.
  int64_t left = last_rebuild_ms_ + kMinRebuildIntervalMs - Now();
  // Never longer than one interval, whatever the clock did.
  return static_cast<long>(std::max<int64_t>(0, std::min(left, kMinRebuildIntervalMs)));
}

int QueryCache::Run() {
  MessageContainer container(&handlers_, false);
  for (;;) {
    zmq_pollitem_t items[2] = {{pull_->handle(), 0, ZMQ_POLLIN, 0},
                               {sub_->handle(), 0, ZMQ_POLLIN, 0}};
    // A failed poll ends the thread only when the context is terminating (ETERM). Any other error,
    // such as an interrupted call, polls again.
    if (zmq_poll(items, 2, PollTimeout()) < 0) {
      if (zmq_errno() == ETERM) return 0;
      continue;
    }
    if (items[0].revents & ZMQ_POLLIN) {
      // A message that cannot be read still asked for nothing else.
      (void)container.HandleSingleRequest(*pull_, this);
    } else {
      // Reached on a timeout, which happens only while an update is pending, and also when only
      // the exit socket woke the poll.
      HandleUpdate();
    }
    if (items[1].revents & ZMQ_POLLIN) return 0;
  }
}

void QueryCache::HandleUpdate() {
  int64_t now = Now();
  // Put off up to and including 500 ms. Example: last 1000 and now 1500 give 500, so the update
  // waits; PollTimeout then returns 0 until the clock reads 1501. The first update (-1) and a
  // clock seen going back rebuild at once.
  if (last_rebuild_ms_ != -1 && now >= last_rebuild_ms_ &&
      now - last_rebuild_ms_ <= kMinRebuildIntervalMs) {
    pending_ = true;
    return;
  }
  Rebuild();
  GetEventNotifier()->NotifySyncListChanged();
  GetEventNotifier()->NotifyBackupListChanged();
  last_rebuild_ms_ = now;
  pending_ = false;
}

void QueryCache::Rebuild() {
  std::vector<SyncInfo> syncs;
  std::vector<Sync*> sync_rows;
  Sync::QueryAll(&sync_rows);
  for (Sync* row : sync_rows) {
    std::unique_ptr<Sync> sync(row);
    SyncInfo info;
    if (sync->ToSyncInfo(&info) &&
        (!info.trees.empty() || info.sync_perm == SyncInfo::kPermDisconnect)) {
      syncs.push_back(std::move(info));
    }
  }
  std::vector<BackupInfo> backups;
  std::vector<Backup*> backup_rows;
  Backup::QueryAll(&backup_rows);
  for (Backup* row : backup_rows) {
    std::unique_ptr<Backup> backup(row);
    BackupInfo info;
    if (backup->ToBackupInfo(&info)) backups.push_back(std::move(info));
  }
  // The guard is declared last, so the old lists, now held by the locals, are freed after the lock
  // is released. Readers wait only for the swaps.
  std::lock_guard<std::mutex> lock(mutex_);
  syncs_.swap(syncs);
  backups_.swap(backups);
}

err_t QueryCache::QuerySyncInfo(std::vector<SyncInfo>* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  *out = syncs_;
  return ERR_SUCCESS;
}

err_t QueryCache::QuerySyncInfo(int32_t sync_id, SyncInfo* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const SyncInfo& info : syncs_) {
    if (info.sync_id == sync_id) {
      *out = info;
      return ERR_SUCCESS;
    }
  }
  return ERR_SYNC_NOENT;
}

err_t QueryCache::QueryBackupInfo(std::vector<BackupInfo>* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  *out = backups_;
  return ERR_SUCCESS;
}

err_t QueryCache::QueryBackupInfo(int32_t backup_id, BackupInfo* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const BackupInfo& info : backups_) {
    if (info.backup_id == backup_id) {
      *out = info;
      return ERR_SUCCESS;
    }
  }
  return ERR_SYNC_NOENT;
}

QueryCache* GetQueryCache() {
  // Built on first use through a function-local static, whose initialization C++ makes
  // thread-safe. It is never deleted.
  static QueryCache* cache = new QueryCache;  // lives until the process ends
  return cache;
}

}  // namespace qn

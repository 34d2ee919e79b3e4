/*
 * Keeps the three registered hooks in atomic pointers: the setters publish with release stores and
 * each lookup reads with an acquire load. Without a watcher, lookups get a static idle watcher
 * that refuses with ERR_NOT_STARTUP; without an issuer, requests are logged by name and dropped;
 * without a canceller, cancelling does nothing. The registered objects are never owned here.
 */
#include "kernel/utils/TreeHooks.h"

#include <atomic>

#include "kernel/utils/Log.h"

namespace qn {

namespace {

class IdleTreeWatcher : public ITreeWatcher {
 public:
  err_t AddWatch(const std::string& /*root*/) override {
    QN_LOG_ERROR("Monitor has not startup.");
    return ERR_NOT_STARTUP;
  }
  err_t DelWatch(const std::string& /*root*/) override {
    QN_LOG_INFO("Monitor has not startup.");
    return ERR_NOT_STARTUP;
  }
};

IdleTreeWatcher g_idle_watcher;
std::atomic<ITreeWatcher*> g_watcher{nullptr};
std::atomic<ISyncIssuer*> g_issuer{nullptr};
std::atomic<ITreeTaskCanceller*> g_canceller{nullptr};

// Loads once, so the null check and the caller's call use the same pointer even if the issuer is
// unset in between; |request| only names the call in the log.
ISyncIssuer* Issuer(const char* request) {
  ISyncIssuer* issuer = g_issuer.load(std::memory_order_acquire);
  if (issuer == nullptr) QN_LOG_INFO("%s dropped: the kernel has not started", request);
  return issuer;
}

}  // namespace

void SetTreeWatcher(ITreeWatcher* watcher) { g_watcher.store(watcher, std::memory_order_release); }

ITreeWatcher* GetTreeWatcher() {
  ITreeWatcher* watcher = g_watcher.load(std::memory_order_acquire);
  return watcher != nullptr ? watcher : &g_idle_watcher;
}

void SetSyncIssuer(ISyncIssuer* issuer) { g_issuer.store(issuer, std::memory_order_release); }

void IssueSync(int local_tree_id, int remote_tree_id) {
  if (ISyncIssuer* issuer = Issuer("IssueSync")) issuer->IssueSync(local_tree_id, remote_tree_id);
}

void IssueSyncWithLocalTree(int sync_id, int tree_id) {
  if (ISyncIssuer* issuer = Issuer("IssueSyncWithLocalTree")) {
    issuer->IssueSyncWithLocalTree(sync_id, tree_id);
  }
}

void IssueRefresh(int tree_id) {
  if (ISyncIssuer* issuer = Issuer("IssueRefresh")) issuer->IssueRefresh(tree_id);
}

void IssuePushDeviceMeta(int device_id) {
  if (ISyncIssuer* issuer = Issuer("IssuePushDeviceMeta")) issuer->IssuePushDeviceMeta(device_id);
}

void SetTreeTaskCanceller(ITreeTaskCanceller* canceller) {
  g_canceller.store(canceller, std::memory_order_release);
}

void CancelTasksOfTree(int tree_id) {
  // A single load for the same reason as in Issuer.
  ITreeTaskCanceller* canceller = g_canceller.load(std::memory_order_acquire);
  if (canceller != nullptr) canceller->CancelTasksOfTree(tree_id);
}

}  // namespace qn

/*
 * Keeps the held tree pairs in an ordered set and, for each held pair, a map from the pair to sync
 * to its manual flag, all under one mutex. The free functions go through one process-wide set.
 * Requests released by Unlock are handed to an issuer that sits behind a second mutex. A kept
 * request leaves the set only through Unlock of its lock, and each released request is issued
 * after the set's mutex is let go.
 */
#include "kernel/utils/TreePairLock.h"

#include "kernel/utils/Log.h"

namespace qn {

bool TreePairLockSet::TryLock(int first, int second) {
  MutexAuto lock(&mutex_);
  // set::insert reports in .second whether the key was new, so one call both tests and takes the
  // lock.
  return held_.insert(Key(first, second)).second;
}

bool TreePairLockSet::TryLockOrKeep(int first, int second, const KeptSync& sync) {
  MutexAuto lock(&mutex_);
  const Key key(first, second);
  if (held_.insert(key).second) return true;
  KeepLocked(key, sync);
  return false;
}

bool TreePairLockSet::Keep(int first, int second, const KeptSync& sync) {
  MutexAuto lock(&mutex_);
  const Key key(first, second);
  if (held_.count(key) == 0) return false;
  KeepLocked(key, sync);
  return true;
}

void TreePairLockSet::KeepLocked(const Key& key, const KeptSync& sync) {
  // operator[] creates both map levels on first use, with the flag false. A repeat for the same
  // sync pair ORs the flags: automatic then manual leaves true, and one entry per sync pair
  // remains.
  bool& is_manual = kept_[key][Key(sync.local_tree_id, sync.remote_tree_id)];
  is_manual = is_manual || sync.is_manual;
}

std::vector<KeptSync> TreePairLockSet::Unlock(int first, int second) {
  MutexAuto lock(&mutex_);
  const Key key(first, second);
  std::vector<KeptSync> released;
  // Kept requests come back only when this call really released a held lock.
  if (held_.erase(key) == 0) return released;
  auto found = kept_.find(key);
  if (found == kept_.end()) return released;
  for (const auto& [pair, is_manual] : found->second) {
    released.push_back(KeptSync{pair.first, pair.second, is_manual});
  }
  // Erasing the entry means a later holder of this lock starts with no kept requests.
  kept_.erase(found);
  return released;
}

namespace {

TreePairLockSet g_locks;
OsMutex g_issuer_mutex;
KeptSyncIssuer g_issuer;

void Issue(const KeptSync& sync) {
  KeptSyncIssuer issuer;
  {
    MutexAuto lock(&g_issuer_mutex);
    // The issuer is copied under its mutex and the copy is called without it, so SetKeptSyncIssuer
    // may run while a request is being issued.
    issuer = g_issuer;
  }
  if (!issuer) {
    QN_LOG_INFO("Kept Sync(%d, %d) dropped: the kernel has not started", sync.local_tree_id,
                sync.remote_tree_id);
    return;
  }
  QN_LOG_INFO("Kept Sync(%d, %d) issued", sync.local_tree_id, sync.remote_tree_id);
  issuer(sync);
}

}  // namespace

bool TryLock(int local_tree_id, int remote_tree_id) {
  return g_locks.TryLock(local_tree_id, remote_tree_id);
}

bool TryLockOrKeepSync(int local_tree_id, int remote_tree_id, bool is_manual) {
  return g_locks.TryLockOrKeep(local_tree_id, remote_tree_id,
                               KeptSync{local_tree_id, remote_tree_id, is_manual});
}

void KeepSync(int first, int second, int local_tree_id, int remote_tree_id, bool is_manual) {
  const KeptSync sync{local_tree_id, remote_tree_id, is_manual};
  // Keep stores nothing when the lock is free, so the request is issued at once rather than kept.
  if (!g_locks.Keep(first, second, sync)) Issue(sync);
}

void Unlock(int local_tree_id, int remote_tree_id) {
  // Issued after the set's mutex is let go: the issuer may take locks of
  // its own, and the request may meet the lock again at once.
  for (const KeptSync& sync : g_locks.Unlock(local_tree_id, remote_tree_id)) Issue(sync);
}

void SetKeptSyncIssuer(KeptSyncIssuer issuer) {
  MutexAuto lock(&g_issuer_mutex);
  g_issuer = std::move(issuer);
}

}  // namespace qn

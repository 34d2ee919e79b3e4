// The process-wide set of held tree pairs: at most one sync or transfer
// works on a (local tree, other tree) pair at a time, and one writer on a
// local tree (its id twice). The pair is ordered: (1, 2) and (2, 1) are
// different locks. Nobody waits for a lock.
//
// A sync request that finds a lock held is not lost: it is kept with the
// lock, one per pair of trees to sync (a second one only adds its manual
// flag), and issued as soon as the lock is let go, through the issuer that
// kernel control registers while its router runs.
#ifndef QN_UTILS_TREE_PAIR_LOCK_H_
#define QN_UTILS_TREE_PAIR_LOCK_H_

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "kernel/platform/OsMutex.h"

namespace qn {

// A sync request of one pair of trees, kept until a lock is let go.
struct KeptSync {
  int local_tree_id = 0;
  int remote_tree_id = 0;
  bool is_manual = false;
  bool operator==(const KeptSync& o) const {
    return local_tree_id == o.local_tree_id && remote_tree_id == o.remote_tree_id &&
           is_manual == o.is_manual;
  }
};

// One set of locks with the sync requests kept on them. The process has
// one (the free functions below); tests make their own.
class TreePairLockSet {
 public:
  // Takes the lock: true when it was free and is now held, false when it
  // was already held.
  bool TryLock(int first, int second);
  // As TryLock; when the lock is held, |sync| is kept with it instead.
  bool TryLockOrKeep(int first, int second, const KeptSync& sync);
  // Keeps |sync| with the lock when it is held and answers true; false,
  // keeping nothing, when the lock is free (the caller issues |sync|
  // itself).
  bool Keep(int first, int second, const KeptSync& sync);
  // Lets the lock go and hands back the sync requests kept with it, in
  // order of their pairs. Letting go of a free lock changes nothing.
  std::vector<KeptSync> Unlock(int first, int second);

 private:
  using Key = std::pair<int, int>;
  // Under the mutex.
  void KeepLocked(const Key& key, const KeptSync& sync);

  OsMutex mutex_;
  std::set<Key> held_;
  // Per held lock: the pair to sync and its manual flag.
  std::map<Key, std::map<Key, bool>> kept_;
};

// Takes the pair: true when it was free and is now held, false when it was
// already held. Never waits.
bool TryLock(int local_tree_id, int remote_tree_id);
// Takes the pair for a sync of it; when the pair is held, the sync request
// is kept and issued once the pair is let go.
bool TryLockOrKeepSync(int local_tree_id, int remote_tree_id, bool is_manual);
// Keeps a sync request of (local tree, remote tree) until the lock (first,
// second) is let go; when that lock is free, the request is issued at once.
void KeepSync(int first, int second, int local_tree_id, int remote_tree_id, bool is_manual);
// Lets the pair go, then issues the sync requests kept with it.
void Unlock(int local_tree_id, int remote_tree_id);

// Issues one kept sync request.
using KeptSyncIssuer = std::function<void(const KeptSync& sync)>;
// Installs |issuer| (null: kept requests are dropped, logged, when their
// lock is let go, as before the kernel starts).
void SetKeptSyncIssuer(KeptSyncIssuer issuer);

}  // namespace qn

#endif  // QN_UTILS_TREE_PAIR_LOCK_H_

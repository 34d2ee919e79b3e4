// The process-wide set of held tree pairs: at most one sync or transfer
// works on a (local tree, other tree) pair at a time. The pair is ordered:
// (1, 2) and (2, 1) are different locks.
#ifndef QN_UTILS_TREE_PAIR_LOCK_H_
#define QN_UTILS_TREE_PAIR_LOCK_H_

namespace qn {

// Takes the pair: true when it was free and is now held, false when it was
// already held. Never waits.
bool TryLock(int local_tree_id, int remote_tree_id);
// Lets the pair go.
void Unlock(int local_tree_id, int remote_tree_id);

}  // namespace qn

#endif  // QN_UTILS_TREE_PAIR_LOCK_H_

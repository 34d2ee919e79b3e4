// The abort registry: the tree pairs and local trees that kernel loops may
// work on, recomputed from the Tree table whenever it changes. A pair or tree
// that is not in its set counts as aborted. The recomputation also reacts to
// new trees (a scan), new pairs (a sync), local trees that are disabled
// (their transfers end) and trees of any device that stop being normal,
// marked removed or their row deleted (their transfers end and their
// database is closed and deleted, so that the same tree can be added again).
// This is the one place that releases the database of a removed tree: a
// caller only writes the Tree row.
#ifndef QN_UTILS_ABORT_REGISTRY_H_
#define QN_UTILS_ABORT_REGISTRY_H_

#include <stdint.h>

#include "kernel/database/ContentObserver.h"

namespace qn {

// The key of the ordered pair (local tree, other tree) in the active set:
// the local id in the high 32 bits, the other id in the low 32 bits.
uint64_t TreePairKey(int local_tree_id, int other_tree_id);

// Registered on the Tree table; recomputes the active sets on every change.
class TreeChangeObserver : public ContentObserver {
 public:
  void* GetChangeContext() override { return nullptr; }
  void OnHandleChange(void* context) override;
};

// Clears the abort flag, recomputes the sets once (asking for a sync of
// every active pair and a scan of every active local tree), then registers
// the observer on the Tree table. Returns what the registration returns.
bool AbortInit();
// Unregisters the observer and empties both sets.
void AbortUninit();
// Takes a pair out of the active set until the next recomputation, or puts
// it in.
void AbortDisableTreePair(int local_tree_id, int other_tree_id);
void AbortEnableTreePair(int local_tree_id, int other_tree_id);
// True when the ordered pair is not active.
bool IsTreePairAborted(int local_tree_id, int other_tree_id);
// True when the local tree is not active.
bool IsTreeAborted(int tree_id);

// The recomputation that the observer runs: reads the active trees and pairs
// and the normal trees from the Tree table and swaps them in, then issues
// the requests for what is new and releases what is gone. Reading and
// swapping are one step, so a set read earlier never replaces one read
// later. A failed read changes nothing.
void RecomputeActiveTreeSets();

}  // namespace qn

#endif  // QN_UTILS_ABORT_REGISTRY_H_

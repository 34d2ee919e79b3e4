#include "kernel/utils/AbortRegistry.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

namespace {

// Held from the read of the Tree table to the swap of both sets, so that a
// set read earlier never replaces one read later. Taken before the pair or
// tree mutex. A recomputation never waits for it: the observer may run
// inside a batch that holds the main database's connection, which the
// holder may be waiting for. It marks the work pending instead, and the
// holder reads the table once more before it lets go.
std::mutex g_recompute_mutex;
std::atomic<bool> g_recompute_pending{false};
OsMutex g_pair_mutex;
std::set<uint64_t> g_active_pairs;
OsMutex g_tree_mutex;
std::set<int> g_active_trees;
// The normal trees of every device by id, with their uuids: the trees whose
// databases are open. Guarded by g_recompute_mutex.
std::map<int, std::string> g_normal_trees;

TreeChangeObserver g_tree_change_observer;

class TreeChangeTraverseVisitor : public ITreeTraverseVisitor {
 public:
  void VisitTreePair(int local_tree_id, int other_tree_id) override {
    pairs.insert(TreePairKey(local_tree_id, other_tree_id));
  }
  void VisitTree(int local_tree_id) override { trees.insert(local_tree_id); }
  void VisitNormalTree(int tree_id, const std::string& uuid) override {
    normal_trees.emplace(tree_id, uuid);
  }

  std::set<uint64_t> pairs;
  std::set<int> trees;
  std::map<int, std::string> normal_trees;
};

template <typename T>
void SortUnique(std::vector<T>* items) {
  std::sort(items->begin(), items->end());
  items->erase(std::unique(items->begin(), items->end()), items->end());
}

template <typename T>
std::vector<T> Difference(const std::set<T>& a, const std::set<T>& b) {
  std::vector<T> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Closes and deletes the database of a tree, of any device, that is no
// longer normal (removed, or its row gone), so that the same tree can be
// added again and no database stays open for it. Its transfers end first. A
// task that still uses the database keeps it until it lets go; a database
// closed already is passed over.
void ReleaseRemovedTree(int tree_id, const std::string& uuid) {
  CancelTasksOfTree(tree_id);
  Selection normal("%s = %d AND %s = %d", "id", tree_id, "status", TableTree::STATUS_NORMAL);
  if (GetContentResolver()->QueryIntWithSelection(kTreeUri, "id", -1, &normal) != -1) return;
  QN_LOG_INFO("Tree(%d, %s) removed: its database is released", tree_id, uuid.c_str());
  // True also when it was released already.
  (void)GetContentResolver()->DelProvider(GenTreeProviderAuthority(uuid), true);
}

}  // namespace

uint64_t TreePairKey(int local_tree_id, int other_tree_id) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(local_tree_id)) << 32) |
         static_cast<uint32_t>(other_tree_id);
}

void RecomputeActiveTreeSets() {
  QN_LOG_INFO("Tree table changed, reload from SQLite");
  std::vector<uint64_t> added_pairs;
  std::vector<int> added_trees;
  std::vector<int> removed_trees;
  std::map<int, std::string> gone_trees;  // no longer normal
  g_recompute_pending.store(true);
  for (;;) {
    std::unique_lock<std::mutex> recompute(g_recompute_mutex, std::try_to_lock);
    if (!recompute.owns_lock()) break;  // the holder reads once more
    while (g_recompute_pending.exchange(false)) {
      TreeChangeTraverseVisitor visitor;
      if (!TreeTraverse(&visitor)) continue;
      {
        MutexAuto lock(&g_pair_mutex);
        std::vector<uint64_t> added = Difference(visitor.pairs, g_active_pairs);
        added_pairs.insert(added_pairs.end(), added.begin(), added.end());
        g_active_pairs.swap(visitor.pairs);
      }
      {
        MutexAuto lock(&g_tree_mutex);
        std::vector<int> added = Difference(visitor.trees, g_active_trees);
        std::vector<int> removed = Difference(g_active_trees, visitor.trees);
        added_trees.insert(added_trees.end(), added.begin(), added.end());
        removed_trees.insert(removed_trees.end(), removed.begin(), removed.end());
        g_active_trees.swap(visitor.trees);
      }
      for (const auto& tree : g_normal_trees) {
        if (visitor.normal_trees.count(tree.first) == 0) gone_trees.insert(tree);
      }
      // A tree that is normal again by the last read is not released.
      for (const auto& tree : visitor.normal_trees) gone_trees.erase(tree.first);
      g_normal_trees.swap(visitor.normal_trees);
    }
    recompute.unlock();
    // A request that came after the last read and found the mutex held
    // must not be lost.
    if (!g_recompute_pending.load()) break;
  }
  SortUnique(&added_pairs);
  SortUnique(&added_trees);
  SortUnique(&removed_trees);
  for (uint64_t key : added_pairs) {
    IssueSync(static_cast<int>(key >> 32), static_cast<int>(key & 0xffffffffu));
  }
  for (int tree_id : added_trees) IssueRefresh(tree_id);
  // A local tree that is only disabled keeps its database; its transfers end.
  for (int tree_id : removed_trees) {
    if (gone_trees.count(tree_id) == 0) CancelTasksOfTree(tree_id);
  }
  for (const auto& tree : gone_trees) ReleaseRemovedTree(tree.first, tree.second);
}

void TreeChangeObserver::OnHandleChange(void* /*context*/) { RecomputeActiveTreeSets(); }

bool AbortInit() {
  ClearAbortFlag();
  RecomputeActiveTreeSets();
  // Registered once, however often the registry is brought up.
  GetContentResolver()->UnregisterContentObserver(kTreeUri, &g_tree_change_observer);
  return GetContentResolver()->RegisterContentObserver(kTreeUri, false, &g_tree_change_observer);
}

void AbortUninit() {
  GetContentResolver()->UnregisterContentObserver(kTreeUri, &g_tree_change_observer);
  std::lock_guard<std::mutex> recompute(g_recompute_mutex);
  g_recompute_pending.store(false);
  MutexAuto pairs(&g_pair_mutex);
  MutexAuto trees(&g_tree_mutex);
  g_active_pairs.clear();
  g_active_trees.clear();
  g_normal_trees.clear();
}

void AbortDisableTreePair(int local_tree_id, int other_tree_id) {
  MutexAuto lock(&g_pair_mutex);
  g_active_pairs.erase(TreePairKey(local_tree_id, other_tree_id));
}

void AbortEnableTreePair(int local_tree_id, int other_tree_id) {
  MutexAuto lock(&g_pair_mutex);
  g_active_pairs.insert(TreePairKey(local_tree_id, other_tree_id));
}

bool IsTreePairAborted(int local_tree_id, int other_tree_id) {
  MutexAuto lock(&g_pair_mutex);
  return g_active_pairs.count(TreePairKey(local_tree_id, other_tree_id)) == 0;
}

bool IsTreeAborted(int tree_id) {
  MutexAuto lock(&g_tree_mutex);
  return g_active_trees.count(tree_id) == 0;
}

}  // namespace qn

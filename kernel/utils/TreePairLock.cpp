#include "kernel/utils/TreePairLock.h"

#include <set>
#include <utility>

#include "kernel/platform/OsMutex.h"

namespace qn {

namespace {
OsMutex g_held_mutex;
std::set<std::pair<int, int>> g_held;
}  // namespace

bool TryLock(int local_tree_id, int remote_tree_id) {
  MutexAuto lock(&g_held_mutex);
  return g_held.insert(std::make_pair(local_tree_id, remote_tree_id)).second;
}

void Unlock(int local_tree_id, int remote_tree_id) {
  MutexAuto lock(&g_held_mutex);
  g_held.erase(std::make_pair(local_tree_id, remote_tree_id));
}

}  // namespace qn

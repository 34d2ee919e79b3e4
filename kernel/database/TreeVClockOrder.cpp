/*
 * Maps a peer's vector-clock positions, given as tree uuids, onto this device's positions for the
 * same sync. MapPeerVClockUuids checks the peer's list and reads the local order with
 * QueryVClockTreeOrder. It records unknown uuids as placeholder Tree rows under a per-sync cap,
 * reads the order again, and turns each peer uuid into its local index.
 */
#include "kernel/database/TreeVClockOrder.h"

#include <algorithm>
#include <memory>
#include <set>

#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

err_t QueryVClockTreeOrder(int sync_id, const std::string& tree_uuid,
                           std::vector<std::string>* uuids) {
  // The reference tree takes position 0 even when it has no Tree row; the query leaves it out so
  // it is not listed twice. On an error return the list may hold only part of the order.
  uuids->clear();
  uuids->push_back(tree_uuid);
  const char* projection[] = {"uuid"};
  Selection selection("%s = %d AND %s != ?", "sync_id", sync_id, "uuid");
  selection.BindString(tree_uuid);
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kTreeUri, projection, 1, &selection, "id ASC"));
  if (!cursor) return ERR_CONTENT;
  while (cursor->MoveToNext()) {
    const char* uuid = cursor->GetString(0);
    uuids->push_back(uuid != nullptr ? uuid : "");
  }
  return cursor->HasError() ? ERR_CONTENT : ERR_SUCCESS;
}

namespace {

// Counts by stepping the cursor, one step per tree of the sync that is known only from a clock.
int CountPlaceholderTrees(int sync_id) {
  const char* projection[] = {"id"};
  Selection where("%s = %d AND %s = %d", "sync_id", sync_id, "status", TableTree::STATUS_VCLOCK);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kTreeUri, projection, 1, &where, nullptr));
  int count = 0;
  while (cursor->MoveToNext()) ++count;
  return count;
}

}  // namespace

err_t MapPeerVClockUuids(int sync_id, const std::string& reference_tree_uuid,
                         const MsgRemoteMeta& meta, std::vector<int32_t>* map,
                         int* count) {
  std::set<std::string> seen;
  for (const std::string& uuid : meta.uuids()) {
    // Every uuid is checked before anything is written, so a bad or repeated entry leaves the Tree
    // table untouched.
    if (!IsValidUuid(uuid) || !seen.insert(uuid).second) {
      QN_LOG_ERROR("Refused tree uuid list of Tree(%s): bad or repeated uuid",
                   reference_tree_uuid.c_str());
      return ERR_INVALID_UUID;
    }
  }

  std::vector<std::string> order;
  err_t err = QueryVClockTreeOrder(sync_id, reference_tree_uuid, &order);
  if (err != ERR_SUCCESS) return err;

  int fresh = 0;
  for (const std::string& uuid : meta.uuids()) {
    if (std::find(order.begin(), order.end(), uuid) == order.end()) ++fresh;
  }
  // The placeholder count is read only when something new would be added.
  if (fresh > 0 && CountPlaceholderTrees(sync_id) + fresh > kMaxPlaceholderTreesPerSync) {
    QN_LOG_ERROR("Too many unknown trees for Sync(%d), Tree(%s) refused", sync_id,
                 reference_tree_uuid.c_str());
    return ERR_CONTENT;
  }

  OperationList list;
  for (const std::string& uuid : meta.uuids()) {
    if (std::find(order.begin(), order.end(), uuid) != order.end()) continue;
    ContentValues* values = list.NewInsert(kTreeUri, kConflictNone)->GetContentValues();
    values->PutString("uuid", uuid, true);
    values->PutInt("status", TableTree::STATUS_VCLOCK);
    values->PutInt("sync_id", sync_id);
    values->PutInt64("last_find", -1);
  }
  if (list.GetCount() > 0) {
    // Whether every row landed is settled by the lookup below, which returns ERR_CONTENT for any
    // uuid still missing.
    GetContentResolver()->ApplyBatch(kContentProviderAuthority, list);
    // Read the order again: it now holds the new rows (and any that another
    // thread added meanwhile) at their places.
    err = QueryVClockTreeOrder(sync_id, reference_tree_uuid, &order);
    if (err != ERR_SUCCESS) return err;
  }

  map->clear();
  for (const std::string& uuid : meta.uuids()) {
    auto found = std::find(order.begin(), order.end(), uuid);
    if (found == order.end()) {
      QN_LOG_ERROR("Insert new uuids fail.");
      return ERR_CONTENT;
    }
    // Example: local order [A, B, C] with A the reference, peer list [X, B, A]; X is new and gets
    // the highest id, the order becomes [A, B, C, X], so map is [3, 1, 0] and count is 4.
    map->push_back(static_cast<int32_t>(found - order.begin()));
  }
  *count = static_cast<int>(order.size());
  return ERR_SUCCESS;
}

}  // namespace qn

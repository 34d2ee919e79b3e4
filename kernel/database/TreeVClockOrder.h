// The order of a tree's vector-clock positions, and the placing of a peer's
// clock positions by tree uuid.
//
// Position 0 of a File row's clock is the row's own tree; positions 1 and up
// are the other trees of the sync in ascending order of their Tree row id,
// whatever their status. A peer orders its clocks the same way for its own
// trees, so its counters are moved by uuid before they are stored.
#ifndef QN_DATABASE_TREE_VCLOCK_ORDER_H_
#define QN_DATABASE_TREE_VCLOCK_ORDER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel/utils/ErrorCode.h"

namespace qn {

class MsgRemoteMeta;

// Trees known only from a clock (status 3) that one sync may hold: a peer
// cannot make this device record more.
constexpr int kMaxPlaceholderTreesPerSync = 256;

// |uuids| = |tree_uuid| followed by the uuids of the other Tree rows of the
// sync, by ascending id. ERR_CONTENT when the Tree table cannot be read.
err_t QueryVClockTreeOrder(int sync_id, const std::string& tree_uuid,
                           std::vector<std::string>* uuids);

// Places the clock positions of a peer's list |meta| (its uuids, first the
// peer's own tree) into the positions of |reference_tree_uuid|: map[i] is the
// position of meta.uuids(i), |count| the length of a clock in this device's
// order. A uuid that the sync does not know yet is recorded once as a Tree
// row known only by uuid (status 3, last_find -1). ERR_INVALID_UUID when a
// uuid is not a uuid text or is listed twice (nothing is recorded then);
// ERR_CONTENT when the new rows would take the sync past
// kMaxPlaceholderTreesPerSync (nothing is recorded then) or cannot be stored.
err_t MapPeerVClockUuids(int sync_id, const std::string& reference_tree_uuid,
                         const MsgRemoteMeta& meta, std::vector<int32_t>* map,
                         int* count);

}  // namespace qn

#endif  // QN_DATABASE_TREE_VCLOCK_ORDER_H_

// Who may write into a tree of this device. A push names the tree it comes
// from; the device that holds that tree must hold the sync with write
// permission, and this device's copy must take changes from others.
#ifndef QN_WORKER_PUSH_SENDER_H_
#define QN_WORKER_PUSH_SENDER_H_

#include <string>

#include "kernel/utils/ITreeAgent.h"

namespace qn {

// Whether this device's copy of a sync with stored |permission| takes
// changes from others: not write-only (TableSync::PERM_WRONLY) and not an ended
// share (PERM_CREATOR_DELETE, PERM_TOKEN_DIFF, PERM_DISCONNECT).
bool SyncCopyTakesChanges(int permission);

// What is known about the device that holds the pushing tree.
struct PushSenderFacts {
  bool is_this_device = false;  // the pushing tree is another tree here
  bool known = false;           // a Device row exists
  bool is_mine = false;         // a device of this account
  bool is_creator = false;      // the device created the sync
  bool has_grant = false;       // a ShareSync row of the device for the sync
  int grant = 0;                // its sync_perm
};

// This device, a device of the account, and the creator of the sync hold
// it whole; any other device only through a grant of write-only
// (TableSync::PERM_WRONLY) or read-write (PERM_RDWR) permission.
bool PushSenderMayWrite(const PushSenderFacts& facts);

// Whether the device may read the sync from this device: this device, a
// device of the account and the creator of the sync; any other device while
// it holds a grant that has not been cut off.
bool PeerMayRead(const PushSenderFacts& facts);

// The facts of the device |device_id| for sync |sync_id| (creator
// |creator_device_id|), read from the Device and ShareSync tables.
PushSenderFacts ReadPushSenderFacts(int device_id, int sync_id, int creator_device_id);

// Who a request on the data port comes from, and whether it is taken
// (ITreeAgent::AdmitTransfer). A request that names a tree the tables know
// comes from the device holding that tree, which must be bound to
// |peer_address| (this device: a loopback address); a get then needs
// PeerMayRead and an upload PushSenderMayWrite of that device, while a push
// is judged by its receiver, which takes only the named tree's push. A get
// or upload that names no known tree (a device holding no tree of the sync)
// is taken when a device bound to |peer_address| (this device, for a
// loopback address) holds that right; a push naming none never is.
bool AdmitTransferPeer(TransferKind kind, const std::string& tree_uuid,
                       const std::string& requester_tree_uuid, const std::string& peer_address);

}  // namespace qn

#endif  // QN_WORKER_PUSH_SENDER_H_

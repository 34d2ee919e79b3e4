/*
 * Decides who may read from or write into a sync held here, from a device's facts read out of the
 * Device and ShareSync tables. ReadPushSenderFacts gathers the facts, and PushSenderMayWrite and
 * PeerMayRead judge them with the same order of checks. AdmitTransferPeer finds the local tree and
 * its sync, ties the requester to the address the request came from, and applies the rule that
 * fits the transfer kind.
 */
#include "kernel/worker/PushSender.h"

#include <memory>
#include <vector>

#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"

namespace qn {

bool SyncCopyTakesChanges(int permission) {
  // Any other stored code, write-only and every ended-share code included, returns false.
  return permission == TableSync::PERM_RDONLY || permission == TableSync::PERM_RDWR;
}

bool PushSenderMayWrite(const PushSenderFacts& facts) {
  // The order matters: the local device passes before known is checked, because its facts never
  // set known.
  if (facts.is_this_device) return true;
  if (!facts.known) return false;
  if (facts.is_mine || facts.is_creator) return true;
  // For a device outside the account that did not create the sync, a read-only grant refuses and a
  // write-only or read-write grant allows.
  return facts.has_grant &&
         (facts.grant == TableSync::PERM_WRONLY || facts.grant == TableSync::PERM_RDWR);
}

bool PeerMayRead(const PushSenderFacts& facts) {
  if (facts.is_this_device) return true;
  if (!facts.known) return false;
  if (facts.is_mine || facts.is_creator) return true;
  // Any grant other than a disconnected one allows reading, write-only included.
  return facts.has_grant && facts.grant != TableSync::PERM_DISCONNECT;
}

PushSenderFacts ReadPushSenderFacts(int device_id, int sync_id, int creator_device_id) {
  PushSenderFacts facts;
  // The local device needs no table lookups; every other field stays false.
  if (device_id == TableDevice::LOCAL_DEVICE_ID) {
    facts.is_this_device = true;
    return facts;
  }
  std::unique_ptr<Device> device = Device::GetById(device_id);
  // An unknown device keeps all fields false, so both rules refuse it.
  if (!device) return facts;
  facts.known = true;
  facts.is_mine = device->is_mine;
  facts.is_creator = creator_device_id == device_id;
  // When the lookup fails, grant stays 0, and has_grant false keeps the rules from reading it.
  int grant = 0;
  facts.has_grant = GetShareSyncPerm(device_id, sync_id, &grant) == ERR_SUCCESS;
  facts.grant = grant;
  return facts;
}

bool AdmitTransferPeer(TransferKind kind, const std::string& tree_uuid,
                       const std::string& requester_tree_uuid, const std::string& peer_address) {
  std::unique_ptr<Tree> tree(IsValidUuid(tree_uuid) ? Tree::GetByUuid(tree_uuid) : nullptr);
  // Only a tree held by this device can be the target of a transfer.
  if (tree == nullptr || !tree->IsLocal()) return false;
  std::unique_ptr<Sync> sync(Sync::GetById(tree->sync_id()));
  if (sync == nullptr) return false;
  auto holds_right = [&](int device_id) {
    PushSenderFacts facts = ReadPushSenderFacts(device_id, sync->id(), sync->device_id());
    // A get is judged by the read rule; any other kind that reaches this lambda is judged by the
    // write rule.
    return kind == kTransferGet ? PeerMayRead(facts) : PushSenderMayWrite(facts);
  };
  std::unique_ptr<Tree> requester(
      IsValidUuid(requester_tree_uuid) ? Tree::GetByUuid(requester_tree_uuid) : nullptr);
  if (requester != nullptr) {
    // A named tree ties the request to its holding device, and that device must speak from this
    // very address.
    if (!DeviceSpeaksFrom(requester->device_id(), peer_address)) {
      QN_LOG_WARN("Transfer naming Tree(%s) from address(%s) refused: not an address of its device",
                  requester_tree_uuid.c_str(), peer_address.c_str());
      return false;
    }
    // A push is taken here without a rights check on the sender.
    return kind == kTransferPush || holds_right(requester->device_id());
  }
  // With no known requesting tree, a push is always refused; a get or upload passes if any device
  // bound to the address holds the right.
  if (kind != kTransferPush) {
    std::vector<int> devices = DevicesBoundTo(peer_address);
    // A process of this machine asks as this device.
    if (IsLoopbackPeerAddress(peer_address)) devices.push_back(TableDevice::LOCAL_DEVICE_ID);
    for (int device_id : devices) {
      if (holds_right(device_id)) return true;
    }
  }
  QN_LOG_WARN("Transfer into Tree(%s) from address(%s) refused: no device there may",
              tree_uuid.c_str(), peer_address.c_str());
  return false;
}

}  // namespace qn

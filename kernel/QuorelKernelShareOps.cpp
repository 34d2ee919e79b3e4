// Nearby-device probes, sharing a sync with devices of other accounts, and
// this device's own permission on a sync.
#include <zmq.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/QuorelKernel.h"
#include "kernel/QuorelKernelGuard.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/DeviceRecord.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/libevent/DiscoverDeviceHandler.h"
#include "kernel/libevent/DiscoveredDevice.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/PeerHooks.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

namespace {

// kPeerTimeoutMs is how long ShareSync waits for the peer's answer after sending its request, in
// milliseconds: 5000 means five seconds before giving up.
constexpr int kPeerTimeoutMs = 5000;

// Sets "permission" of the sync; the rows changed.
int UpdateSyncPermission(int sync_id, int perm) {
  // Callers treat any count other than 1 as a failed write, so a missing sync id and a store error
  // both end up as ERR_CONTENT.
  ContentValues values(1);
  values.PutInt("permission", perm);
  return GetContentResolver()->Update(kSyncUri, values, "%s = %d", "id", sync_id);
}

}  // namespace

err_t QuorelKernel::StartupDiscoverDevice(int32_t sync_id, int32_t* discover_id) {
  Guard guard(this, "StartupDiscoverDevice");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // A sync id of -1 starts a probe that is tied to no sync. Any other id must name a sync that
  // GetNonBackupById finds, so a backup sync cannot be probed for.
  if (sync_id != -1) {
    std::unique_ptr<Sync> sync(Sync::GetNonBackupById(sync_id));
    if (sync == nullptr) {
      QN_LOG_ERROR("Nonent Sync(%d)", sync_id);
      return ERR_SYNC_NOENT;
    }
  }
  return GetDiscoverDeviceHandler()->StartupDiscoverDevice(sync_id, discover_id);
}

err_t QuorelKernel::GetDiscoveredDevice(int32_t discover_id, DiscoverDeviceResult* out) {
  Guard guard(this, "GetDiscoveredDevice");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // The list is emptied before the handler fills it, so an error leaves the caller with no devices
  // instead of results from an earlier call.
  out->devices.clear();
  return GetDiscoverDeviceHandler()->ListDiscoveredDevices(discover_id, out);
}

err_t QuorelKernel::ShutdownDiscoverDevice(int32_t discover_id) {
  Guard guard(this, "ShutdownDiscoverDevice");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetDiscoverDeviceHandler()->ShutdownDiscoverDevice(discover_id);
}

err_t QuorelKernel::ShareSync(int32_t discover_id, int32_t device_id, int32_t sync_perm) {
  Guard guard(this, "ShareSync");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  DiscoveredDevice device;
  err_t err = GetDiscoverDeviceHandler()->GetDiscoveredDevice(discover_id, device_id, &device);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("GetDiscoveredDevice(discover_id = %d, device_id = %d) fail : %s", discover_id,
                 device_id, ErrorText(err));
    return err;
  }
  int sync_id = -1;
  // The sync to share is the one the probe was started with. A probe started with -1 yields -1
  // here, and GetById then finds no sync.
  err = GetDiscoverDeviceHandler()->GetSyncId(discover_id, &sync_id);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("GetSyncId(discover_id = %d) fail : %s", discover_id, ErrorText(err));
    return err;
  }
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  if (sync == nullptr || sync->type() == TableSync::TYPE_BACKUP) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  // A creator device_id of 0 means this device (LOCAL_DEVICE_ID). Only the local creator may
  // share.
  if (sync->device_id() != 0) {
    QN_LOG_ERROR("ShareSync with is not created by local is not allowed");
    return ERR_NOT_SYNC_CREATOR;
  }
  if (device.is_mine) {
    // A device of this account holds the account's syncs already; it is no
    // share target.
    QN_LOG_ERROR("ShareSync with a device of this account is not allowed");
    return ERR_DEVICE_NOENT;
  }
  // A normal sync becomes shared before anything is sent. The row must change exactly once, and a
  // sync that is already shared skips this write.
  if (sync->type() == TableSync::TYPE_NORMAL) {
    ContentValues values(1);
    values.PutInt("type", TableSync::TYPE_SHARED);
    if (GetContentResolver()->Update(kSyncUri, values, "%s = %d", "id", sync_id) != 1) {
      QN_LOG_ERROR("Update Sync(%d) from NORMAL to SHARED faile", sync_id);
      return ERR_CONTENT;
    }
  }
  ShareSyncRequest request;
  MsgDevice* local = request.body.mutable_device();
  SetLocalDeviceInMsgDevice(local);
  MsgSync* msg_sync = local->add_syncs();
  sync->ToMsgSync(msg_sync);
  // The sync object was read before the type update, so the message type is set to shared here
  // explicitly rather than taken from the old row.
  msg_sync->set_type(ST_SHARED);
  // sync_perm is the permission the peer will get. The same value is later written locally for
  // that device.
  msg_sync->set_perm(SyncPermToMsgSyncPerm(sync_perm));
  SetTreesInMsgSync(sync_id, msg_sync);

  ShareSyncResponse response;
  std::string sender_uuid;
  {
    // A context of this call alone: nothing else shares its socket.
    ZmqContext context;
    // A REQ socket allows one send followed by one receive. That is why the receive happens only
    // after a successful send.
    ZmqSocket socket(context, ZMQ_REQ, 0);
    std::string uri = StringPrintf("tcp://%s:%d", device.ip.c_str(), device.route_port);
    (void)socket.Connect(uri.c_str());  // a bad address shows as no answer
    err = Request::SendTo(request, socket);
    if (err == ERR_SUCCESS) {
      // sender_uuid records which device actually answered. It is later used to store the answer,
      // together with the probed address.
      err = Response::RecvFromWithTimeout(response, socket, kPeerTimeoutMs, &sender_uuid);
    }
  }
  // The context and socket are closed at the end of the block above, so no network resources stay
  // open during the database work below.
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("ShareSync(discover_id = %d, device_id = %d) fail : %s", discover_id, device_id,
                 ErrorText(err));
    return err;
  }
  // The answer is stored only as the device that sent it; a share that
  // cannot be recorded is a failure, not a success.
  // It came plain, so it never speaks for a device of this account.
  std::unique_lock<std::mutex> binding = HoldPeerBinding();
  int stored =
      StoreSharedDeviceAnswer(response.body.device(), sender_uuid, device.ip, device.is_ipv6);
  // StoreSharedDeviceAnswer returns the stored device id when positive. A result of 0 is a refusal
  // and maps to ERR_PERMISSION_DENY; a negative result is a store error and maps to ERR_CONTENT.
  if (stored <= 0) {
    QN_LOG_ERROR("StoreDeviceIntoDatabase(%s) fail", device.ip.c_str());
    return stored == 0 ? ERR_PERMISSION_DENY : ERR_CONTENT;
  }
  // The device is granted the share through the address it answered at,
  // which becomes its only one: whoever offered a share in its name before
  // from elsewhere loses that binding with the same write.
  OperationList grant;
  // Both operations are applied through a single ApplyBatch call. A negative result from the batch
  // fails the share, even though the peer has already accepted it.
  AppendShareSyncPermOperation(&grant, stored, sync_id, sync_perm);
  AppendRebindPeerAddress(&grant, stored, device.ip);
  if (GetContentResolver()->ApplyBatch(kContentProviderAuthority, grant) < 0) {
    QN_LOG_ERROR("SetSyncPerm fail : %s", ErrorText(ERR_CONTENT));
    return ERR_CONTENT;
  }
  // Every sync shared with the device moves at once, not at the next
  // periodic pass: what was written while it could not be reached (a
  // partner who moved) has waited long enough.
  IssueSyncWithDevice(stored);
  return ERR_SUCCESS;
}

err_t QuorelKernel::DisconnectShareSync(int32_t device_id, int32_t sync_id) {
  // Disconnecting is just a permission change to PERM_DISCONNECT, so it follows the same checks
  // and side effects as any other permission change.
  return SetShareSyncPerm(device_id, sync_id, TableSync::PERM_DISCONNECT);
}

err_t QuorelKernel::SetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t sync_perm) {
  Guard guard(this, "SetShareSyncPerm");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  if (sync == nullptr) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  if (sync->device_id() != 0) {
    QN_LOG_ERROR("SetShareSyncPermSync with is not created by local is not allowed");
    return ERR_NOT_SYNC_CREATOR;
  }
  // Device 0 is this device, which cannot be its own share partner. Devices of this account are
  // refused just below for the same reason.
  if (device_id == 0) {
    QN_LOG_ERROR("Can not SetShareSyncPerm with device_id == LOCAL_DEVICE_ID");
    return ERR_DEVICE_NOENT;
  }
  std::unique_ptr<Device> device = Device::GetById(device_id);
  if (device == nullptr || device->is_mine) {
    QN_LOG_ERROR("Noent Device(%d)", device_id);
    return ERR_DEVICE_NOENT;
  }
  int present = 0;
  err_t err = ::qn::GetShareSyncPerm(device_id, sync_id, &present);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("GetSyncPerm(%d, %d) fail : %s", device_id, sync_id, ErrorText(err));
    return err;
  }
  // Matching values return before the disconnect check. As a result, disconnecting a pair that is
  // already disconnected succeeds without changing anything.
  if (present == sync_perm) return ERR_SUCCESS;
  // Disconnect is final for a device and sync pair: once it is set, every other permission is
  // refused.
  if (present == TableSync::PERM_DISCONNECT) {
    QN_LOG_ERROR("You can SetShareSyncPerm for a discconet Sync");
    return ERR_SHARE_SYNC_DISCONNECTED;
  }
  err = ::qn::SetShareSyncPerm(device_id, sync_id, sync_perm);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SetShareSyncPerm(%d, %d) fail : %s", device_id, sync_id, ErrorText(err));
    return err;
  }
  // When a pair is disconnected, that device's trees for this sync are removed locally. The push
  // below then informs the device.
  if (sync_perm == TableSync::PERM_DISCONNECT) {
    (void)DeleteTreesWhere(Selection("%s = %d AND %s = %d", "sync_id", sync_id, "device_id",
                                     device_id));  // none left is fine too
  }
  IssuePushSyncInfo(sync_id, device_id);
  return ERR_SUCCESS;
}

err_t QuorelKernel::GetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t* sync_perm) {
  Guard guard(this, "GetShareSyncPerm");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  int perm = 0;
  err_t err = ::qn::GetShareSyncPerm(device_id, sync_id, &perm);
  // The permission is still looked up when the out pointer is null. The caller then receives only
  // the error code.
  if (err == ERR_SUCCESS && sync_perm != nullptr) *sync_perm = perm;
  return err;
}

err_t QuorelKernel::DisconnectShareSync(int32_t sync_id) {
  Guard guard(this, "DisconnectShareSync");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // Only a sync in normal status and of shared type qualifies. A normal or backup sync is reported
  // as missing.
  std::unique_ptr<Sync> sync(Sync::GetBy(Selection("%s = %d AND %s = %d AND %s = %d", "id",
                                                   sync_id, "status", TableSync::STATUS_NORMAL,
                                                   "type", TableSync::TYPE_SHARED)));
  if (sync == nullptr) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  // This is the receiving side of a share. The creator disconnects through the two-argument
  // overload instead.
  if (sync->device_id() == 0) {
    QN_LOG_ERROR("You can not call DisconnectShareSync in Creator");
    return ERR_IS_SYNC_CREATOR;
  }
  // A sync created by a device of this account is not a share from someone else, so it is reported
  // as missing.
  if (IsMyDevice(sync->device_id())) {
    QN_LOG_ERROR(
        "Can not call DisconnectShareSync with a Sync who's device has same token with creator");
    return ERR_SYNC_NOENT;
  }
  // An already-disconnected sync returns success without writing and without notifying the creator
  // again.
  if (sync->permission() == TableSync::PERM_DISCONNECT) return ERR_SUCCESS;
  if (UpdateSyncPermission(sync_id, TableSync::PERM_DISCONNECT) != 1) {
    QN_LOG_ERROR("Update Sync(%d) to TableSync::PERM_DISCONNECT fail", sync_id);
    return ERR_CONTENT;
  }
  (void)DeleteTreesWhere(
      Selection("%s = %d AND %s = 0", "sync_id", sync_id, "device_id"));  // none left is fine
  // Local trees (device 0) were removed above. The creator device is then told about the new
  // permission.
  IssuePushSyncInfo(sync_id, sync->device_id());
  return ERR_SUCCESS;
}

err_t QuorelKernel::SetLocalDeviceAsCreator(int32_t sync_id) {
  Guard guard(this, "SetLocalDeviceAsCreator");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  if (sync == nullptr) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  // A creator device_id of -1 means the sync has no creator yet. Any other value, including 0 for
  // this device, is refused.
  if (sync->device_id() != -1) {
    QN_LOG_ERROR("Sync(%d) already has creator", sync_id);
    return ERR_SYNC_HAS_CREATOR;
  }
  ContentValues values(1);
  values.PutInt("device_id", 0);
  // The update also requires device_id = -1. If the row changed since it was read, the count is
  // not 1 and the call fails.
  if (GetContentResolver()->Update(kSyncUri, values, "%s = %d AND %s = -1", "id", sync_id,
                                   "device_id") != 1) {
    QN_LOG_ERROR("SetLocalDeviceAsCreator in Database fail");
    return ERR_CONTENT;
  }
  std::vector<Tree*> raw;
  Tree::QueryBy(&raw, Selection("%s = %d AND %s != %d", "sync_id", sync_id, "device_id", 0));
  // The raw pointers are taken over by unique_ptr so every queried tree is freed, including on the
  // early continue.
  std::vector<std::unique_ptr<Tree>> trees(raw.begin(), raw.end());
  for (const std::unique_ptr<Tree>& tree : trees) {
    if (IsMyDevice(tree->device_id())) continue;
    // Other accounts' trees in normal status get read-write access. Trees in any other status get
    // PERM_CREATOR_DELETE.
    int perm = tree->status() == TableTree::STATUS_NORMAL ? TableSync::PERM_RDWR
                                                          : TableSync::PERM_CREATOR_DELETE;
    err_t err = ::qn::SetShareSyncPerm(tree->device_id(), sync_id, perm);
    // A failed grant is only logged. The remaining trees are still processed and the call still
    // succeeds.
    if (err != ERR_SUCCESS) QN_LOG_WARN("SetShareSyncPerm fail : %s", ErrorText(err));
  }
  IssuePushSyncInfo(sync_id, -1);
  return ERR_SUCCESS;
}

err_t QuorelKernel::SetSyncPerm(int32_t sync_id, int32_t perm) {
  Guard guard(this, "SetSyncPerm", true);
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  if (sync == nullptr) {
    QN_LOG_ERROR("Failed to set sync perm, no sync with id: %d", sync_id);
    return ERR_SYNC_NOENT;
  }
  if (sync->type() == TableSync::TYPE_BACKUP) {
    QN_LOG_ERROR("Cannot set sync perm for backup.");
    return ERR_GENERAL;
  }
  // A creator with a positive id is refused only when the device is found and belongs to another
  // account. A creator that cannot be found does not block the change.
  if (sync->device_id() > 0) {
    std::unique_ptr<Device> creator = Device::GetById(sync->device_id());
    if (creator != nullptr && !creator->is_mine) {
      QN_LOG_ERROR("Cannot set sync perm for shared sync.");
      return ERR_GENERAL;
    }
  }
  // Syncs created by this device (0) are refused. So are backup syncs and syncs shared from other
  // accounts, which leaves creators of this account and syncs with no creator (-1).
  if (sync->device_id() == 0) {
    QN_LOG_ERROR("Cannot set sync perm for creator's sync.");
    return ERR_GENERAL;
  }
  int previous = sync->permission();
  if (perm == previous) return ERR_SUCCESS;
  if (UpdateSyncPermission(sync_id, perm) != 1) return ERR_CONTENT;
  // Moving away from read-only triggers a refresh of the sync, and only then. Other permission
  // changes issue nothing.
  if (previous == TableSync::PERM_RDONLY) IssueRefreshWithSyncId(sync_id);
  return ERR_SUCCESS;
}

}  // namespace qn

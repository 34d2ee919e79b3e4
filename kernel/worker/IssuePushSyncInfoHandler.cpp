/*
 * Pushes one sync's current record to the online devices it concerns, or only to the device the
 * request names, then answers once all pushes are settled. A base message with this device's own
 * record is built once and copied for each target, and the sync entry is then chosen per target.
 * Devices of the account get a backup with trees picked per target, or any other sync as prepared
 * here. Other devices get only a shared sync, with their own permission when this device created
 * it.
 */
#include "kernel/worker/IssuePushSyncInfoHandler.h"

#include <memory>

#include "kernel/database/DeviceRecord.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssuePeerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/worker/IssuePushDeviceInfoHandler.h"

namespace qn {

namespace {

// How long the issuer waits for all push answers before the rest count as silent.
constexpr int kPushTimeoutMs = 5000;

}  // namespace

err_t IssuePushSyncInfoHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                              void* /*context*/) {
  QN_LOG_INFO("Start IssuePushSyncInfo");
  const int sync_id = request_.sync_id();
  std::unique_ptr<Sync> sync(Sync::GetBy(Selection("%s = %d", "id", sync_id)));
  if (!sync) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  // Computed once, since every target below is judged by the same creator, origin and cut-off
  // state.
  const int creator = sync->device_id();
  const bool creator_is_mine = IsMyDevice(creator);
  const bool created_here = creator == TableDevice::LOCAL_DEVICE_ID;
  const bool cut_off = sync->permission() == TableSync::PERM_DISCONNECT ||
                       sync->permission() == TableSync::PERM_TOKEN_DIFF;

  PushDeviceInfoRequest local;
  SetLocalDeviceInMsgDevice(local.body.mutable_device());
  // Built on first use by prepared_sync and then reused, so the sync and its trees are read at
  // most once however many targets need them; it is never built if no target does.
  std::unique_ptr<MsgSync> prepared;  // the sync with this device's trees
  auto prepared_sync = [&]() -> const MsgSync& {
    if (!prepared) {
      prepared.reset(new MsgSync);
      sync->ToMsgSync(prepared.get());
      SetTreesInMsgSync(sync_id, prepared.get());
    }
    return *prepared;
  };

  IssueRequests<IssuePushDeviceInfoReq> issuer(kPushTimeoutMs, GetIssueRequestsKernelAbort());
  // -1 asks QueryPushTargets for every online device; a named device yields at most that one
  // target.
  int device_id = request_.has_device_id() ? request_.device_id() : -1;
  for (const PushTarget& target : QueryPushTargets(device_id)) {
    PushDeviceInfoRequest push;
    // Each push starts from a fresh copy of the base body, so a sync entry added for one target
    // never reaches the next one.
    push.body = local.body;
    // A backup going to a device of the account skips the cut-off check below and gets trees by
    // where the backup was created: destination trees when it came from elsewhere, or the source
    // trees that concern this target when it was created here.
    if (target.is_mine && sync->type() == TableSync::TYPE_BACKUP) {
      MsgSync* out = push.body.mutable_device()->add_syncs();
      sync->ToMsgSync(out);
      if (!created_here) {
        SetBackupDstTreesInMsgSync(sync_id, out);
      } else {
        err_t err = SetBackupSrcTreesInMsgSync(sync_id, target.id, out);
        if (err != ERR_SUCCESS) {
          // The backup is still described; only its trees are missing.
          QN_LOG_WARN("SetBackupSrcTreesInMsgSync(%d) fail : %s", sync_id, ErrorText(err));
        }
      }
    } else if (target.is_mine) {
      // A non-backup sync reaches the account's devices only when its creator is one of them and
      // the share has not ended.
      if (!creator_is_mine || cut_off) continue;
      *push.body.mutable_device()->add_syncs() = prepared_sync();
    } else {
      if (sync->type() != TableSync::TYPE_SHARED) continue;
      // When the sync came from another device, only its creator is told, and with the permission
      // as stored here. For example, with creator 7, target 9 is skipped and target 7 is pushed.
      if (!created_here && target.id != creator) continue;
      int perm = -1;
      if (created_here) {
        err_t err = GetShareSyncPerm(target.id, sync_id, &perm);
        if (err != ERR_SUCCESS) {
          QN_LOG_ERROR("GetShareSyncPerm fail : %s", ErrorText(err));
          continue;
        }
      }
      MsgSync* out = push.body.mutable_device()->add_syncs();
      *out = prepared_sync();
      // Only this device, as creator, knows each target's grant, so only then is the copy's
      // permission replaced by that target's.
      if (created_here) out->set_perm(SyncPermToMsgSyncPerm(perm));
    }
    IssuePushDeviceInfoToDevice(&issuer, &push, target.id, target.uuid, target.route_port,
                                target.is_mine);
  }
  WaitForPushes(&issuer);
  IssuePushSyncInfoResponse response;
  err_t err = Request::SendTo(response, socket);
  QN_LOG_INFO("End IssuePushSyncInfo");
  return err;
}

}  // namespace qn

/*
 * Pushes one tree of this device, inside its sync's record, to the online devices allowed to see
 * that sync, then answers. The tree row is read first and the cursor released; the sync must still
 * exist with a share that has not ended. One message carrying this device's record, the sync and
 * only this tree is built once and copied for every target that passes the checks.
 */
#include "kernel/worker/IssuePushTreeInfoHandler.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/DeviceRecord.h"
#include "kernel/database/ICursor2.h"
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

constexpr int kPushTimeoutMs = 5000;

}  // namespace

err_t IssuePushTreeInfoHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                              void* /*context*/) {
  QN_LOG_INFO("Start IssuePushTreeInfo");
  // Four columns, so the count passed to the query must stay 4 and the GetString and GetInt
  // indexes below follow this order.
  const char* projection[] = {"root", "uuid", "sync_id", "status"};
  // Matching on the local device id as well means an id of another device's tree finds no row.
  Selection where("%s = %d AND %s = %d", "id", request_.tree_id(), "device_id",
                  TableDevice::LOCAL_DEVICE_ID);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kTreeUri, projection, 4, &where, nullptr));
  // A failed query and a missing row both answer ERR_TREE_NOENT.
  if (!cursor || !cursor->MoveToNext()) return ERR_TREE_NOENT;
  MsgTree tree;
  const char* root = cursor->GetString(0);
  const char* uuid = cursor->GetString(1);
  // Null columns become empty strings, since set_root and set_uuid are given a char pointer.
  tree.set_root(root != nullptr ? root : "");
  tree.set_uuid(uuid != nullptr ? uuid : "");
  const int sync_id = cursor->GetInt(2);
  tree.set_is_normal(cursor->GetInt(3) == TableTree::STATUS_NORMAL);
  // The query is closed here because the row's values are already copied into tree and sync_id.
  cursor.reset();

  // The permission filter makes a disconnected or token-changed sync look absent, so an ended
  // share answers ERR_SYNC_NOENT rather than pushing.
  std::unique_ptr<Sync> sync(Sync::GetBy(
      Selection("%s = %d AND %s != %d AND %s != %d", "id", sync_id, "permission",
                TableSync::PERM_DISCONNECT, "permission", TableSync::PERM_TOKEN_DIFF)));
  if (!sync) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  PushDeviceInfoRequest prepared;
  SetLocalDeviceInMsgDevice(prepared.body.mutable_device());
  MsgSync* record = prepared.body.mutable_device()->add_syncs();
  sync->ToMsgSync(record);
  *record->add_trees() = tree;

  const int creator = sync->device_id();
  const bool creator_is_mine = IsMyDevice(creator);
  const bool created_here = creator == TableDevice::LOCAL_DEVICE_ID;
  IssueRequests<IssuePushDeviceInfoReq> issuer(kPushTimeoutMs, GetIssueRequestsKernelAbort());
  // -1 takes every online device; unlike the sync push, this request names no single device.
  for (const PushTarget& target : QueryPushTargets(-1)) {
    if (target.is_mine) {
      // A device of the account is skipped only for a shared sync whose creator is outside the
      // account.
      if (sync->type() == TableSync::TYPE_SHARED && !creator_is_mine) continue;
    } else if (!created_here) {
      // Sync created elsewhere: of the devices outside the account, only its creator hears about
      // this tree.
      if (target.id != creator) continue;
    } else {
      int perm = -1;
      err_t err = GetShareSyncPerm(target.id, sync_id, &perm);
      if (err != ERR_SUCCESS) {  // also when the sync is not shared with it
        QN_LOG_ERROR("GetShareSyncPerm fail : %s", ErrorText(err));
        continue;
      }
    }
    PushDeviceInfoRequest push;
    push.body = prepared.body;
    IssuePushDeviceInfoToDevice(&issuer, &push, target.id, target.uuid, target.route_port,
                                target.is_mine);
  }
  WaitForPushes(&issuer);
  IssuePushTreeInfoResponse response;
  err_t err = Request::SendTo(response, socket);
  QN_LOG_INFO("End IssuePushTreeInfo");
  return err;
}

}  // namespace qn

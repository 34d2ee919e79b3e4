/*
 * Pushes this device's record to other devices, read from the Device table. The info handler
 * builds one record per kind of target: account devices get the syncs plus their own backups, any
 * other device gets the local device record plus the share syncs meant for it. The meta handler
 * sends the local device record alone to every target. Both issue their pushes, wait for them,
 * then send an empty answer.
 */
#include "kernel/worker/IssuePushDeviceInfoHandler.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/DeviceRecord.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssuePeerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

constexpr int kPushTimeoutMs = 5000;

// Columns are read by position, so their indexes must follow the projection's order. Rows come out
// ordered by id, and a null uuid becomes an empty string.
std::vector<PushTarget> ReadTargets(Selection* where) {
  const char* projection[] = {"id", "route_port", "is_mine", "uuid"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 4, where, "id"));
  std::vector<PushTarget> out;
  while (cursor != nullptr && cursor->MoveToNext()) {
    const char* uuid = cursor->GetString(3);
    out.push_back(PushTarget{cursor->GetInt(0), cursor->GetInt(1), cursor->GetInt(2) != 0,
                             uuid != nullptr ? uuid : ""});
  }
  return out;
}

}  // namespace

std::vector<PushTarget> QueryPushTargets(int device_id) {
  Selection where("%s = %d AND %s != %d", "status", TableDevice::STATUS_ONLINE, "id",
                  TableDevice::LOCAL_DEVICE_ID);
  // A device_id of zero or more narrows the list to that one device, but only while it is online
  // and not the local device. For example, an offline device 7 yields an empty list, and nothing
  // is pushed.
  if (device_id >= 0) {
    where = Selection("%s = %d AND %s != %d AND %s = %d", "status", TableDevice::STATUS_ONLINE,
                      "id", TableDevice::LOCAL_DEVICE_ID, "id", device_id);
  }
  return ReadTargets(&where);
}

std::vector<PushTarget> QueryKnownDevices() {
  // Unlike QueryPushTargets, this ignores status. It leaves out only the local device and id -1.
  Selection where("%s != %d AND %s != %d", "id", TableDevice::LOCAL_DEVICE_ID, "id", -1);
  return ReadTargets(&where);
}

err_t IssuePushDeviceInfoHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                                void* /*context*/) {
  QN_LOG_INFO("Start IssuePushDeviceInfo");
  IssueRequests<IssuePushDeviceInfoReq> issuer(kPushTimeoutMs, GetIssueRequestsKernelAbort());
  // Each record is built once, on the first target of its kind, and then copied. The per-target
  // additions go onto the copy, so they never pile up from one target to the next.
  std::unique_ptr<MsgDevice> mine;    // the record for devices of the account
  std::unique_ptr<MsgDevice> others;  // the record for any other device
  // Without a device_id, the -1 selects every online device.
  int device_id = request_.has_device_id() ? request_.device_id() : -1;
  for (const PushTarget& target : QueryPushTargets(device_id)) {
    PushDeviceInfoRequest push;
    MsgDevice* device = push.body.mutable_device();
    if (target.is_mine) {
      if (!mine) {
        mine.reset(new MsgDevice);
        SetSyncsInMsgDevice(mine.get());
      }
      *device = *mine;
      SetBackupsInMsgDevice(device, target.id);
    } else {
      if (!others) {
        others.reset(new MsgDevice);
        SetLocalDeviceInMsgDevice(others.get());
      }
      *device = *others;
      SetShareSyncsInMsgDevice(device, target.id);
    }
    IssuePushDeviceInfoToDevice(&issuer, &push, target.id, target.uuid, target.route_port,
                                target.is_mine);
  }
  // The empty answer goes out only after the pushes have answered or timed out.
  WaitForPushes(&issuer);
  IssuePushDeviceInfoResponse response;
  err_t err = Request::SendTo(response, socket);
  QN_LOG_INFO("End IssuePushDeviceInfo");
  return err;
}

err_t IssuePushDeviceMetaHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                                void* /*context*/) {
  IssueRequests<IssuePushDeviceInfoReq> issuer(kPushTimeoutMs, GetIssueRequestsKernelAbort());
  PushDeviceInfoRequest prepared;
  SetLocalDeviceInMsgDevice(prepared.body.mutable_device());
  int device_id = request_.has_device_id() ? request_.device_id() : -1;
  for (const PushTarget& target : QueryPushTargets(device_id)) {
    PushDeviceInfoRequest push;
    push.body = prepared.body;
    IssuePushDeviceInfoToDevice(&issuer, &push, target.id, target.uuid, target.route_port,
                                target.is_mine);
  }
  WaitForPushes(&issuer);
  IssuePushDeviceMetaResponse response;
  return Request::SendTo(response, socket);
}

}  // namespace qn

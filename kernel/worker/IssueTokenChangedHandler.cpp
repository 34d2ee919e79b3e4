/*
 * Tells every known device, online or not, this device's new token, and removes all other devices
 * from the account at once. It then updates discovery and waits up to 1000 ms for the
 * announcements. After answering the caller it starts a push of this device's record to every
 * online device.
 */
#include "kernel/worker/IssueTokenChangedHandler.h"

#include "kernel/database/DeviceStore.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/DiscoverHooks.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/IssuePeerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerHooks.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/worker/IssuePushDeviceInfoHandler.h"

namespace qn {

namespace {

// A shorter limit than the 5000 ms pushes, as the answers are only waited for, not used.
constexpr int kAnnounceTimeoutMs = 1000;

}  // namespace

err_t IssueTokenChangedHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                              void* /*context*/) {
  QN_LOG_INFO("Start IssueTokenChanged");
  IssueRequests<IssueAnnounceTokenChangedReq> issuer(kAnnounceTimeoutMs,
                                                     GetIssueRequestsKernelAbort());
  AnnounceTokenChangedRequest prepared;
  prepared.body.set_device_uuid(Config::device_uuid());
  prepared.body.set_new_token(Config::token());
  for (const PushTarget& target : QueryKnownDevices()) {
    // Only queues the announcements; their answers are collected by WaitForPushes below, after the
    // removal and discovery steps.
    IssueAnnounceTokenChangedReqs(&issuer, prepared, target.id, target.uuid, target.route_port);
  }
  // The devices leave the account now: their answers change nothing.
  RemoveDevicesFromAccount(
      StringPrintf("%s != %d AND %s != %d", "device_id", TableDevice::LOCAL_DEVICE_ID,
                   "device_id", -1),
      StringPrintf("%s != %d AND %s != %d", "id", TableDevice::LOCAL_DEVICE_ID, "id", -1));
  // Forgets the peers found under the token given in the request, the one this device had before.
  IssueDiscoverPeerErase(request_.origin_token().c_str());
  IssueDhtAnnounceAndBroadcast();
  WaitForPushes(&issuer);
  IssueTokenChangedResponse response;
  err_t err = Request::SendTo(response, socket);
  // Its result is not checked; the handler returns only the send result of the answer.
  IssuePushDeviceInfo(-1);  // the devices still online learn this device's record
  QN_LOG_INFO("End IssueTokenChanged");
  return err;
}

}  // namespace qn

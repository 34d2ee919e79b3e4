#include "kernel/worker/IssueDeviceInfoHandler.h"

#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/IssuePeerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

constexpr int kDeviceInfoTimeoutMs = 5000;

// One request per peer found under the SHA-1 of |key|; with |sync_uuid| the
// requests ask about that shared sync.
void AskPeersOf(const std::string& key, const std::string* sync_uuid,
                IssueRequests<IssueDeviceInfoReq>* issuer) {
  std::string info_hash;
  Sha1Hex(key, &info_hash);
  Selection where("%s = ?", "info_hash");
  where.BindString(info_hash);
  const char* projection[] = {"peer_host", "peer_port", "peer_is_ipv6"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kDHTPeerUri, projection, 3, &where, nullptr));
  while (cursor != nullptr && cursor->MoveToNext()) {
    const char* host = cursor->GetString(0);
    if (host == nullptr) continue;
    bool ipv6 = cursor->GetInt(2) != 0;
    if (sync_uuid != nullptr) {
      issuer->IssueRequest(
          std::make_unique<IssueDeviceInfoReq>(host, cursor->GetInt(1), ipv6, *sync_uuid));
    } else {
      issuer->IssueRequest(std::make_unique<IssueDeviceInfoReq>(host, cursor->GetInt(1), ipv6));
    }
  }
}

}  // namespace

err_t IssueDeviceInfoHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/,
                                            void* /*context*/) {
  QN_LOG_INFO("Start IssueDeviceInfo");
  IssueRequests<IssueDeviceInfoReq> issuer(kDeviceInfoTimeoutMs, GetIssueRequestsKernelAbort());
  bool first_contact = request_.has_uri();
  if (first_contact) {
    const MsgUri& uri = request_.uri();
    if (request_.has_sync_uuid()) {
      issuer.IssueRequest(std::make_unique<IssueDeviceInfoReq>(
          uri.host(), uri.port(), uri.is_ipv6(), request_.sync_uuid()));
    } else {
      issuer.IssueRequest(
          std::make_unique<IssueDeviceInfoReq>(uri.host(), uri.port(), uri.is_ipv6()));
    }
  } else {
    AskPeersOf(Config::account_name(), nullptr, &issuer);
    std::vector<std::string> shared;
    {
      const char* projection[] = {"uuid"};
      Selection where("%s = %d AND %s = %d", "type", TableSync::TYPE_SHARED, "status",
                      TableSync::STATUS_NORMAL);
      std::unique_ptr<ICursor2> cursor(
          GetContentResolver()->QueryWithSelection(kSyncUri, projection, 1, &where, nullptr));
      while (cursor != nullptr && cursor->MoveToNext()) {
        const char* uuid = cursor->GetString(0);
        if (uuid != nullptr) shared.push_back(uuid);
      }
    }
    for (const std::string& uuid : shared) AskPeersOf(uuid, &uuid, &issuer);
  }

  for (;;) {
    if (IsAborted()) return ERR_SUCCESS;  // shutting down: the worker ends with it
    IssueDeviceInfoReq* answered = issuer.RecvNextResponse();
    if (answered == nullptr) break;
    if (answered->error() != ERR_SUCCESS) {
      QN_LOG_INFO("Error encountered(%s), continue.", ErrorText(answered->error()));
      continue;
    }
    // A device of another account answering at an address the user entered
    // is bound there: that is how a partner who moved is taken back.
    bool rebound = false;
    int device_id =
        !answered->is_mine() && IsEnteredPeerAddress(answered->host())
            ? StoreAnswerAtEnteredAddress(answered->device(), answered->responder_uuid(),
                                          answered->host(), answered->is_ipv6(), &rebound)
            : StoreDeviceIntoDatabase(answered->device(), answered->responder_uuid(),
                                      answered->host().c_str(), answered->is_mine(),
                                      answered->is_ipv6(), false);
    if (device_id == 0) continue;  // this device itself, or a record it may not store
    if (device_id == -1) {
      QN_LOG_WARN("StoreDeviceIntoDatabase(%s) fail", answered->host().c_str());
      continue;
    }
    // What waited for the device while it could not be reached moves now.
    if (first_contact || rebound) {
      IssuePushDeviceInfo(device_id);
      IssueSyncWithDevice(device_id);
      QN_LOG_INFO("iam online, i push.");
    }
  }
  (void)issuer.MarkNoResponse();  // the count is only for the set's log
  IssueDeviceInfoResponse response;
  err_t err = Request::SendTo(response, socket);
  QN_LOG_INFO("End IssueDeviceInfo");
  return err;
}

}  // namespace qn

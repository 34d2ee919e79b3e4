/*
 * Builds the peer requests declared in the header and issues them through a request set. Each
 * constructor sets the account-encryption flag and the identity fields that its message carries.
 * The fan-out helpers create one request per address recorded for a device and copy a prepared
 * body into each. NextFindSince decides from a stored page whether paging goes on.
 */
#include "kernel/utils/IssuePeerRequests.h"

#include <memory>
#include <utility>
#include <vector>

#include "kernel/database/DeviceRecord.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/utils/Config.h"

namespace qn {

IssuePushDeviceInfoReq::IssuePushDeviceInfoReq(int device_id, const std::string& device_uuid,
                                               const std::string& host, int route_port,
                                               bool encrypt_with_account)
    : IssueRequest(device_id, host.c_str(), route_port, encrypt_with_account) {
  // Lets RecvResponse and UpdateDeviceIP compare the answering device's uuid with the device that
  // was asked.
  set_expected_uuid(device_uuid);
}

IssueDeviceInfoReq::IssueDeviceInfoReq(const std::string& host, int route_port, bool is_ipv6)
    : IssueRequest(-1, host.c_str(), route_port, true), is_ipv6_(is_ipv6), is_mine_(true) {
  request_.body.set_device_uuid(Config::device_uuid());
}

IssueDeviceInfoReq::IssueDeviceInfoReq(const std::string& host, int route_port, bool is_ipv6,
                                       const std::string& sync_uuid)
    : IssueRequest(-1, host.c_str(), route_port, false), is_ipv6_(is_ipv6), is_mine_(false) {
  // The sync uuid limits the unencrypted question to that shared sync.
  request_.body.set_sync_uuid(sync_uuid);
  request_.body.set_device_uuid(Config::device_uuid());
}

IssueAnnounceTokenChangedReq::IssueAnnounceTokenChangedReq(int device_id,
                                                           const std::string& device_uuid,
                                                           const std::string& host, int route_port)
    : IssueRequest(device_id, host.c_str(), route_port, false) {
  set_expected_uuid(device_uuid);
}

IssueFindRequest::IssueFindRequest(int sync_id, const std::string& remote_tree_uuid,
                                   const std::string& host, int route_port,
                                   const MsgFindRequest& body)
    : IssueRequest(-1, host.c_str(), route_port, false),
      sync_id_(sync_id),
      remote_tree_uuid_(remote_tree_uuid) {
  // The whole prepared body is copied, including since, which since() later reads back.
  request_.body = body;
}

bool NextFindSince(const MsgRemoteMeta& meta, int64_t* since) {
  if (meta.stats_size() == 0) return false;
  // Only the last row's usn counts. Since 100 with a page ending at usn 250 moves since to 250 and
  // returns true; a page ending at 100 or lower returns false.
  int64_t last = meta.stats(meta.stats_size() - 1).usn();
  if (last <= *since) return false;
  *since = last;
  return true;
}

void IssuePushDeviceInfoReqs(IssueRequests<IssuePushDeviceInfoReq>* issuer,
                             const PushDeviceInfoRequest& prepared, int device_id,
                             const std::string& device_uuid, int route_port, bool is_mine) {
  // Each recorded address gets its own request object and, once added, its own socket.
  for (const std::string& ip : GetDeviceIps(device_id)) {
    auto request =
        std::make_unique<IssuePushDeviceInfoReq>(device_id, device_uuid, ip, route_port, is_mine);
    // Each request owns its message, so each receives its own copy of the prepared body.
    request->push_request().body = prepared.body;
    issuer->IssueRequest(std::move(request));
  }
}

void IssuePushDeviceInfoToDevice(IssueRequests<IssuePushDeviceInfoReq>* issuer,
                                 PushDeviceInfoRequest* prepared, int device_id,
                                 const std::string& device_uuid, int route_port, bool is_mine) {
  // This changes the caller's prepared record, so the backup root stays in it after the call.
  SetBackupRootInMsgDevice(prepared->body.mutable_device());
  IssuePushDeviceInfoReqs(issuer, *prepared, device_id, device_uuid, route_port, is_mine);
}

void IssueAnnounceTokenChangedReqs(IssueRequests<IssueAnnounceTokenChangedReq>* issuer,
                                   const AnnounceTokenChangedRequest& prepared, int device_id,
                                   const std::string& device_uuid, int route_port) {
  for (const std::string& ip : GetDeviceIps(device_id)) {
    auto request =
        std::make_unique<IssueAnnounceTokenChangedReq>(device_id, device_uuid, ip, route_port);
    request->announce_request().body = prepared.body;
    issuer->IssueRequest(std::move(request));
  }
}

}  // namespace qn

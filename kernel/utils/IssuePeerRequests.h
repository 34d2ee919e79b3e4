// The requests that this device's own jobs send to peers through a request
// set (IssueRequests.h): device information, pushed device information, the
// announcement of a changed account, and one page of a tree's changed rows.
// Each goes to one address on its own REQ socket.
#ifndef QN_UTILS_ISSUE_PEER_REQUESTS_H_
#define QN_UTILS_ISSUE_PEER_REQUESTS_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/IssueRequests.h"
#include "kernel/utils/PeerMessages.h"

namespace qn {

// The rows asked for per page of a tree's changes.
constexpr int kFindPageLimit = 10000;

// Pushes this device's description to one address of a device; encrypted
// with the account key when the device is of the account, and then the
// answer must come from that device.
class IssuePushDeviceInfoReq : public IssueRequest {
 public:
  IssuePushDeviceInfoReq(int device_id, const std::string& device_uuid, const std::string& host,
                         int route_port, bool encrypt_with_account);
  Request* request() override { return &request_; }
  Response* response() override { return &response_; }
  PushDeviceInfoRequest& push_request() { return request_; }

 private:
  PushDeviceInfoRequest request_;
  PushDeviceInfoResponse response_;
};

// Asks one address who is there. Without a sync uuid the request is for a
// device of the account and travels encrypted; with one it asks about that
// shared sync only, unencrypted. The body names this device.
class IssueDeviceInfoReq : public IssueRequest {
 public:
  IssueDeviceInfoReq(const std::string& host, int route_port, bool is_ipv6);
  IssueDeviceInfoReq(const std::string& host, int route_port, bool is_ipv6,
                     const std::string& sync_uuid);
  Request* request() override { return &request_; }
  Response* response() override { return &response_; }
  const MsgDevice& device() const { return response_.body.device(); }
  bool is_ipv6() const { return is_ipv6_; }
  // The answer was encrypted with the account key: the responder holds it.
  bool is_mine() const { return is_mine_; }

 private:
  DeviceInfoRequest request_;
  DeviceInfoResponse response_;
  bool is_ipv6_;
  bool is_mine_;
};

// Tells one address of a device that this device's account changed; never
// encrypted (the peer no longer shares the key).
class IssueAnnounceTokenChangedReq : public IssueRequest {
 public:
  IssueAnnounceTokenChangedReq(int device_id, const std::string& device_uuid,
                               const std::string& host, int route_port);
  Request* request() override { return &request_; }
  Response* response() override { return &response_; }
  AnnounceTokenChangedRequest& announce_request() { return request_; }

 private:
  AnnounceTokenChangedRequest request_;
  AnnounceTokenChangedResponse response_;
};

// One page of the rows of a peer's tree changed since a usn; unencrypted.
class IssueFindRequest : public IssueRequest {
 public:
  IssueFindRequest(int sync_id, const std::string& remote_tree_uuid, const std::string& host,
                   int route_port, const MsgFindRequest& body);
  Request* request() override { return &request_; }
  Response* response() override { return &response_; }
  const MsgFindResponse& find_response() const { return response_.body; }
  int64_t since() const { return request_.body.since(); }
  int sync_id() const { return sync_id_; }
  const std::string& remote_tree_uuid() const { return remote_tree_uuid_; }

 private:
  FindRequest request_;
  FindResponse response_;
  int sync_id_;
  std::string remote_tree_uuid_;
};

// After a page was stored: true, with |since| moved to the usn of the
// page's last row, when the next page is to be asked for. False for an
// empty page (the end) and for a page that does not move past |since|,
// which a peer repeating itself would otherwise have asked for ever.
bool NextFindSince(const MsgRemoteMeta& meta, int64_t* since);

// One IssuePushDeviceInfoReq per recorded address of the device, each with a
// copy of |prepared|, issued at once. A device without addresses gets none.
void IssuePushDeviceInfoReqs(IssueRequests<IssuePushDeviceInfoReq>* issuer,
                             const PushDeviceInfoRequest& prepared, int device_id,
                             const std::string& device_uuid, int route_port, bool is_mine);
// Adds this device's backup root to the prepared record, then
// IssuePushDeviceInfoReqs.
void IssuePushDeviceInfoToDevice(IssueRequests<IssuePushDeviceInfoReq>* issuer,
                                 PushDeviceInfoRequest* prepared, int device_id,
                                 const std::string& device_uuid, int route_port, bool is_mine);
// One IssueAnnounceTokenChangedReq per recorded address of the device.
void IssueAnnounceTokenChangedReqs(IssueRequests<IssueAnnounceTokenChangedReq>* issuer,
                                   const AnnounceTokenChangedRequest& prepared, int device_id,
                                   const std::string& device_uuid, int route_port);

}  // namespace qn

#endif  // QN_UTILS_ISSUE_PEER_REQUESTS_H_

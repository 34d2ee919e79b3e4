// One device-description request to one found address, not tied to a Device
// row and sent plain.
#ifndef QN_LIBEVENT_ISSUE_DEVICE_META_REQ_H_
#define QN_LIBEVENT_ISSUE_DEVICE_META_REQ_H_

#include <string>

#include "kernel/libevent/DeviceMetaMessages.h"
#include "kernel/utils/IssueRequest.h"

namespace qn {

class IssueDeviceMetaReq : public IssueRequest {
 public:
  IssueDeviceMetaReq(const std::string& host, int port, bool is_ipv6)
      : IssueRequest(-1, host.c_str(), port, false), is_ipv6_(is_ipv6) {}

  Request* request() override { return &request_; }
  Response* response() override { return &response_; }
  const MsgDeviceMetaResponse& answer() const { return response_.body; }
  bool is_ipv6() const { return is_ipv6_; }

 private:
  DeviceMetaRequest request_;
  DeviceMetaResponse response_;
  bool is_ipv6_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_ISSUE_DEVICE_META_REQ_H_

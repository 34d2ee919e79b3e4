#include "kernel/utils/IssueRequest.h"

#include <zmq.h>

#include "kernel/database/DeviceStore.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Log.h"

namespace qn {

IssueRequest::IssueRequest(int device_id, const char* host, int route_port,
                           bool encrypt_with_account)
    : error_(ERR_SUCCESS),
      device_id_(device_id),
      host_(host != nullptr ? host : ""),
      route_port_(route_port),
      encrypt_with_account_(encrypt_with_account) {}

IssueRequest::~IssueRequest() = default;

void IssueRequest::InitSocket(const ZmqContext& context) {
  socket_.reset();  // the old socket closes before the new one opens
  socket_ = std::make_unique<ZmqSocket>(context, ZMQ_REQ, 0);
}

err_t IssueRequest::Send() {
  if (socket_ == nullptr) return ERR_ZMQ;
  if (encrypt_with_account_) return Request::SendEncryptedTo(*request(), *socket_);
  return Request::SendTo(*request(), *socket_);
}

err_t IssueRequest::RecvResponse() {
  if (socket_ == nullptr) {
    error_ = ERR_ZMQ;
  } else if (encrypt_with_account_) {
    // The socket is known to be readable: one immediate poll.
    error_ = Response::RecvFromWithTimeout(*response(), *socket_, EL_ENCRYPT_WITH_ACCOUNT, 0,
                                           &responder_uuid_);
  } else {
    error_ = Response::RecvFrom(*response(), *socket_, &responder_uuid_);
  }
  if (error_ != ERR_SUCCESS) QN_LOG_WARN("Recv response fail : %s", ErrorText(error_));
  UpdateDeviceIP();
  // The device answered here under the account key: this address is its.
  if (error_ == ERR_SUCCESS && encrypt_with_account_ && device_id_ > 0 &&
      !expected_uuid_.empty() && expected_uuid_ == responder_uuid_) {
    BindPeerAddress(device_id_, host_);
  }
  return error_;
}

void IssueRequest::UpdateDeviceIP() {
  bool uuid_unknown = expected_uuid_.empty() || responder_uuid_.empty();
  if (uuid_unknown || expected_uuid_ == responder_uuid_) {
    SetDeviceIpNoRespTime(device_id_, host_.c_str(), -1);
    // A refusal of the account key counts only when it provably comes from
    // the device that was asked; anyone else at this address could send it.
    if (!uuid_unknown && error_ == ERR_PERMISSION_DENY && device_id_ != -1 &&
        encrypt_with_account_) {
      OnDeviceTokenChanged(device_id_, route_port_);
    }
    return;
  }
  DeleteDeviceIp(device_id_, host_);
  QN_LOG_INFO("Device(%d) 's IP(%s) delete due to uuid not match", device_id_, host_.c_str());
  error_ = ERR_GENERAL;
}

bool IssueRequestsKernelAbort::IsAborted() { return qn::IsAborted(); }

IssueRequestsAbort* GetIssueRequestsKernelAbort() {
  static IssueRequestsKernelAbort kernel_abort;
  return &kernel_abort;
}

}  // namespace qn

#include "kernel/utils/IssueRequests.h"

#include <errno.h>

#include <algorithm>

#include "kernel/database/DeviceStore.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

IssueRequestSet::IssueRequestSet(int timeout_ms, IssueRequestsAbort* abort)
    : answered_(0), timeout_ms_(timeout_ms), deadline_(0), started_(false), abort_(abort) {}

IssueRequestSet::~IssueRequestSet() = default;

void IssueRequestSet::Add(std::unique_ptr<IssueRequest> request) {
  ZmqContext* context = GetGlobalContext();
  if (context != nullptr) {
    request->InitSocket(*context);
    std::string uri = StringPrintf("tcp://%s:%d", request->host().c_str(), request->route_port());
    // Failures are logged by the wrappers; such a request never answers.
    if (request->socket()->Connect(uri.c_str()) == ERR_SUCCESS) (void)request->Send();
  } else {
    QN_LOG_ERROR("No ZeroMQ context for request to %s:%d", request->host().c_str(),
                 request->route_port());
  }
  requests_.push_back(std::move(request));
  answered_flags_.push_back(false);
}

IssueRequest* IssueRequestSet::RecvNext() {
  if (requests_.empty()) return nullptr;
  if (!started_) {
    started_ = true;
    poll_items_.resize(requests_.size());
    for (size_t i = 0; i < requests_.size(); ++i) {
      ZmqSocket* socket = requests_[i]->socket();
      poll_items_[i].socket = socket != nullptr ? socket->handle() : nullptr;
      poll_items_[i].fd = -1;
      // A request without a socket can never answer.
      poll_items_[i].events = poll_items_[i].socket != nullptr ? ZMQ_POLLIN : 0;
      poll_items_[i].revents = 0;
    }
    deadline_ = OsTimeInMs() + timeout_ms_;
  }
  while (answered_ < static_cast<int>(requests_.size())) {
    int64_t remaining = std::max<int64_t>(deadline_ - OsTimeInMs(), 0);
    int polled = 0;
    // Slices of at most one second, the abort test before each; the first
    // slice runs even when no time is left, so answers already waiting are
    // still taken.
    while (true) {
      if (remaining < 0) break;
      if (abort_ != nullptr && abort_->IsAborted()) return nullptr;
      polled = zmq_poll(poll_items_.data(), static_cast<int>(poll_items_.size()),
                        static_cast<long>(std::min<int64_t>(remaining, kRecvSliceMs)));
      if (polled != 0) break;
      remaining -= kRecvSliceMs;
    }
    if (polled == 0) return nullptr;  // time out
    if (polled < 0) {
      if (zmq_errno() == ETERM) return nullptr;  // the context is going away
      // A signal only interrupts the wait, which goes on below.
      if (zmq_errno() != EINTR) QN_LOG_WARN("zmq_poll return -1 continue poll.");
      if (OsTimeInMs() > deadline_) return nullptr;
      continue;
    }
    for (size_t i = 0; i < poll_items_.size(); ++i) {
      if ((poll_items_[i].revents & ZMQ_POLLIN) == 0 || answered_flags_[i]) continue;
      answered_flags_[i] = true;
      ++answered_;
      poll_items_[i].events = 0;
      poll_items_[i].revents = 0;
      (void)requests_[i]->RecvResponse();  // the caller reads the request's error()
      return requests_[i].get();
    }
  }
  return nullptr;
}

int IssueRequestSet::MarkNoResponse() {
  int64_t now = OsTimeInS();
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (answered_flags_[i]) continue;
    SetDeviceIpNoRespTime(requests_[i]->device_id(), requests_[i]->host().c_str(), now);
  }
  return static_cast<int>(requests_.size());
}

const char* IssueRequestSet::ToString(std::string* out) const {
  out->append("[");
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (i > 0) out->append(", ");
    out->append(StringPrintf("%s:%d", requests_[i]->host().c_str(), requests_[i]->route_port()));
  }
  out->append("]");
  return out->c_str();
}

}  // namespace qn

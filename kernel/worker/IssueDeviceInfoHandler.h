// The inner workers' job that asks addresses who is there and stores the
// answers (MC_ISSUE_DEVICE_INFO_REQUEST): one address named by the request
// (a first contact: the new device is then pushed this device's record and
// its trees are synced), or, without one, every peer the discovery found for
// the account and for each shared sync.
#ifndef QN_WORKER_ISSUE_DEVICE_INFO_HANDLER_H_
#define QN_WORKER_ISSUE_DEVICE_INFO_HANDLER_H_

#include "kernel.pb.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

class IssueDeviceInfoHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  // Answers once every address answered or 5000 ms have passed; at
  // shut-down it returns without an answer.
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgIssueDeviceInfoRequest request_;
};

}  // namespace qn

#endif  // QN_WORKER_ISSUE_DEVICE_INFO_HANDLER_H_

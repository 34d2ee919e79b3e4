// The inner workers' job run after this device's account changed
// (MC_ISSUE_TOKEN_CHANGED_REQUEST, the previous token in the request): every
// known device is told the new token, unencrypted, and is taken out of the
// account at once without waiting for its answer; discovery forgets the
// peers found under the old token and announces under the new one. After
// the answer, the devices still online are pushed this device's record.
#ifndef QN_WORKER_ISSUE_TOKEN_CHANGED_HANDLER_H_
#define QN_WORKER_ISSUE_TOKEN_CHANGED_HANDLER_H_

#include "kernel.pb.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

class IssueTokenChangedHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgIssueTokenChangedRequest request_;
};

}  // namespace qn

#endif  // QN_WORKER_ISSUE_TOKEN_CHANGED_HANDLER_H_

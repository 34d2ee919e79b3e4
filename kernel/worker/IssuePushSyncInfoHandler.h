// The inner workers' job that tells the devices concerned by one sync its
// current state, also after it was removed (MC_ISSUE_PUSH_SYNC_INFO_REQUEST,
// every online device or the one the request names). Devices of the account
// learn a backup with the trees that concern them, and any other sync unless
// it came from outside the account or its share ended; other devices learn
// only a shared sync, with their own permission, or, when they created it,
// its state here. Answers once every push was answered or 5000 ms have
// passed; ERR_SYNC_NOENT when the sync is unknown.
#ifndef QN_WORKER_ISSUE_PUSH_SYNC_INFO_HANDLER_H_
#define QN_WORKER_ISSUE_PUSH_SYNC_INFO_HANDLER_H_

#include "kernel.pb.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

class IssuePushSyncInfoHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgIssuePushSyncInfoRequest request_;
};

}  // namespace qn

#endif  // QN_WORKER_ISSUE_PUSH_SYNC_INFO_HANDLER_H_

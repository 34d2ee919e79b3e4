// The inner workers' job that tells the online devices of a sync about one
// tree of this device (MC_ISSUE_PUSH_TREE_INFO_REQUEST): its root, uuid and
// whether it is normal, inside the sync's record. Devices of the account
// learn it unless the sync is shared from outside the account; other devices
// only when they created the sync or it is shared with them. Answers once
// every push was answered or 5000 ms have passed; ERR_TREE_NOENT when the tree
// is not a tree of this device, ERR_SYNC_NOENT when its sync is gone or its
// share ended.
#ifndef QN_WORKER_ISSUE_PUSH_TREE_INFO_HANDLER_H_
#define QN_WORKER_ISSUE_PUSH_TREE_INFO_HANDLER_H_

#include "kernel.pb.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

class IssuePushTreeInfoHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgIssuePushTreeInfoRequest request_;
};

}  // namespace qn

#endif  // QN_WORKER_ISSUE_PUSH_TREE_INFO_HANDLER_H_

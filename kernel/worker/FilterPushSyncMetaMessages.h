// The exchange in which a pushing device asks its peer which of the file
// states it is about to push the peer takes.
#ifndef QN_WORKER_FILTER_PUSH_SYNC_META_MESSAGES_H_
#define QN_WORKER_FILTER_PUSH_SYNC_META_MESSAGES_H_

#include "kernel.pb.h"
#include "kernel/utils/Message.h"

namespace qn {

class FilterPushSyncMetaRequest : public Request {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return MC_FILTER_PUSH_SYNC_META_REQUEST; }
  MsgFilterPushSyncMetaRequest body;
};

class FilterPushSyncMetaResponse : public Response {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return MC_FILTER_PUSH_SYNC_META_RESPONSE; }
  MsgFilterPushSyncMetaResponse body;
};

}  // namespace qn

#endif  // QN_WORKER_FILTER_PUSH_SYNC_META_MESSAGES_H_

// The find-file exchange between devices: the row of one file of a tree.
#ifndef QN_TRANSFER_FIND_FILE_MESSAGES_H_
#define QN_TRANSFER_FIND_FILE_MESSAGES_H_

#include "kernel.pb.h"
#include "kernel/utils/Message.h"

namespace qn {

class FindFileRequest : public Request {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return MC_FIND_FILE_REQUEST; }
  MsgFindFileRequest body;
};

class FindFileResponse : public Response {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return MC_FIND_FILE_RESPONSE; }
  MsgFindFileResponse body;
};

}  // namespace qn

#endif  // QN_TRANSFER_FIND_FILE_MESSAGES_H_

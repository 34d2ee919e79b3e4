// The device-description request between devices: the request carries no
// body; the answer holds the device's record and its account token.
#ifndef QN_LIBEVENT_DEVICE_META_MESSAGES_H_
#define QN_LIBEVENT_DEVICE_META_MESSAGES_H_

#include "kernel.pb.h"
#include "kernel/utils/Message.h"

namespace qn {

class DeviceMetaRequest : public Request {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  MsgCode msg_code() const override { return MC_DEVICE_META_REQUEST; }
};

class DeviceMetaResponse : public Response {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return MC_DEVICE_META_RESPONSE; }
  MsgDeviceMetaResponse body;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DEVICE_META_MESSAGES_H_

// A server-side handler of one request code.
#ifndef QN_UTILS_MESSAGE_HANDLER_H_
#define QN_UTILS_MESSAGE_HANDLER_H_

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ZmqSocket;

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // The request body to parse into, or null for a request without body.
  virtual google::protobuf::Message* mutable_msg() = 0;
  // Does the work and, when it succeeds, sends the reply on |socket| itself;
  // a handler that fails sends nothing. |head| is the received head: its
  // level() tells whether the body arrived encrypted with the account key,
  // its uuid() names the sending device.
  virtual err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) = 0;
  // True for a request that must arrive encrypted with the account key: the
  // container then refuses any other level with 28 before the body is read
  // or the handler runs. Only an encrypted body shows that the sender holds
  // the account key; the level of a request without body proves nothing.
  virtual bool requires_encryption() const { return false; }
};

}  // namespace qn

#endif  // QN_UTILS_MESSAGE_HANDLER_H_

// A server-side handler of one request code.
#ifndef QN_UTILS_MESSAGE_HANDLER_H_
#define QN_UTILS_MESSAGE_HANDLER_H_

#include <string>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ZmqSocket;

// Where a request of a peer came from, as the outer workers hand it to their
// handlers for |context|.
struct PeerOrigin {
  // The IP address of the peer's connection to the route port, as the router
  // read it from the connection; empty when unknown.
  std::string address;
  // Filled while the request is read: the head's device uuid, and whether a
  // body arrived and was decrypted with the account key.
  std::string sender_uuid;
  bool encrypted_body = false;
};

// The origin that a handler of a peer's request was given as |context|;
// never null (an empty origin when the context holds none).
const PeerOrigin& OriginOf(const void* context);

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // The request body to parse into, or null for a request without body.
  virtual google::protobuf::Message* mutable_msg() = 0;
  // Does the work and, when it succeeds, sends the reply on |socket| itself;
  // a handler that fails sends nothing. |head| is the received head: its
  // level() tells whether the body arrived encrypted with the account key,
  // its uuid() names the sending device. The outer workers pass the request's
  // PeerOrigin as |context| (OriginOf).
  virtual err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) = 0;
  // True for a request that must arrive encrypted with the account key: the
  // container then refuses any other level with ERR_PERMISSION_DENY before the
  // body is read or the handler runs. Only an encrypted body shows that the
  // sender holds the account key; the level of a request without body proves
  // nothing.
  virtual bool requires_encryption() const { return false; }
};

}  // namespace qn

#endif  // QN_UTILS_MESSAGE_HANDLER_H_

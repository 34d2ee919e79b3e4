// Framed kernel messages. Every message travels as one ZeroMQ multipart
// message: a head frame (MsgHead: version 1, code, encryption level, sender
// device uuid), with the more-flag exactly when a body frame follows, then at
// most one body frame, plain or encrypted with the account key. On a ROUTER
// socket the routing envelope comes first.
#ifndef QN_UTILS_MESSAGE_H_
#define QN_UTILS_MESSAGE_H_

#include <string>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/ZmqMsg.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

// The only head version that is sent and accepted.
constexpr int kMsgHeadVersion = 1;
// Longest slice of a time-limited receive; the abort flag is tested before
// each.
constexpr int kRecvSliceMs = 1000;

class Message {
 public:
  virtual ~Message() = default;
  // The body message, or null for a message without body.
  virtual google::protobuf::Message* mutable_msg() = 0;
  virtual MsgCode msg_code() const = 0;
};

class Request : public Message {
 public:
  // Sends |message| with a plain body. ERR_SUCCESS or the send error (ERR_ZMQ).
  static err_t SendTo(const Message& message, const ZmqSocket& socket);
  // Sends |message| with its body encrypted with the account key (head level
  // EL_ENCRYPT_WITH_ACCOUNT). The body is encrypted before anything is sent,
  // so a failure leaves no partial message behind: ERR_NEW or ERR_CIPHER from
  // the cipher (ERR_CIPHER when no account is set), or the send error.
  static err_t SendEncryptedTo(const Message& message, const ZmqSocket& socket);
};

class Response : public Message {
 public:
  // Blocks until a message arrives and parses it into |message|: ERR_SUCCESS;
  // the mapped error of an MC_ERROR reply; ERR_ZMQ receive failure;
  // ERR_INVALID_MSG invalid (bad head, other code, body where none belongs or
  // missing, extra frames, unparsable body); ERR_PERMISSION_DENY wrong level or
  // undecryptable body; ERR_VERSION_INCOMPATIBLE wrong head version. A rejected
  // message is always received whole, so the next receive starts with a new
  // message. |sender_uuid|, when given, receives the head's uuid once the head
  // passed its checks.
  static err_t RecvFrom(Message& message, const ZmqSocket& socket, MsgEncryptLevel expected_level,
                        std::string* sender_uuid);
  static err_t RecvFrom(Message& message, const ZmqSocket& socket);
  static err_t RecvFrom(Message& message, const ZmqSocket& socket, std::string* sender_uuid);

  // Waits at most timeout_ms (in slices of at most kRecvSliceMs, testing the
  // kernel abort flag before each), then receives as RecvFrom. ERR_TIMEOUT on
  // time-out or abort, ERR_GENERAL when polling fails.
  static err_t RecvFromWithTimeout(Message& message, const ZmqSocket& socket,
                                   MsgEncryptLevel expected_level, int timeout_ms,
                                   std::string* sender_uuid);
  static err_t RecvFromWithTimeout(Message& message, const ZmqSocket& socket, int timeout_ms,
                                   std::string* sender_uuid);
  // The same, expecting level EL_ENCRYPT_WITH_ACCOUNT.
  static err_t RecvEncryptedFromWithTimeout(Message& message, const ZmqSocket& socket,
                                            int timeout_ms, std::string* sender_uuid);
};

namespace internal {

// Shared by the client and the server receive paths: receives the body frame
// that follows a checked |head| into |body|, decrypting it when the head says
// so. ERR_SUCCESS, the receive error, ERR_PERMISSION_DENY (undecryptable) or
// ERR_INVALID_MSG (further frames, which are drained, or unparsable), after
// logging.
err_t RecvBody(const ZmqSocket& socket, const MsgHead& head, google::protobuf::Message* body);
// Parses a head frame; ERR_INVALID_MSG after logging "Parse head fail.".
err_t ParseHead(const ZmqMsg& frame, MsgHead* head);
// The head of a message that this device sends now.
void FillHead(MsgCode code, MsgEncryptLevel level, MsgHead* head);

}  // namespace internal

}  // namespace qn

#endif  // QN_UTILS_MESSAGE_H_

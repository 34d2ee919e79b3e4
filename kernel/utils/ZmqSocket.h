// One ZeroMQ socket of the kernel.
#ifndef QN_UTILS_ZMQ_SOCKET_H_
#define QN_UTILS_ZMQ_SOCKET_H_

#include <stdint.h>

#include "kernel/proto/MessageCodec.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/ZmqContext.h"

namespace qn {

// Largest frame that a socket accepts from a TCP peer: the largest body that
// is parsed, plus one block of cipher padding. ZeroMQ disconnects a peer that
// sends a longer one.
constexpr int64_t kMaxZmqMessageSize = static_cast<int64_t>(kMaxMessageBytes) + 16;

class ZmqSocket {
 public:
  // Creates a socket of |type| (ZMQ_PUB, ZMQ_SUB, ZMQ_REQ, ZMQ_ROUTER, ZMQ_PULL,
  // ZMQ_PUSH ...) with ZMQ_LINGER = linger_ms. A SUB socket subscribes to
  // every message. When creation fails the handle stays null and every later
  // call fails with ERR_ZMQ.
  ZmqSocket(const ZmqContext& context, int type, int linger_ms);
  // Closes the socket.
  ~ZmqSocket();

  ZmqSocket(const ZmqSocket&) = delete;
  ZmqSocket& operator=(const ZmqSocket&) = delete;

  // ERR_SUCCESS, or ERR_ZMQ after logging.
  err_t Connect(const char* uri);
  // ERR_SUCCESS, ERR_ADDR_IN_USE when the address is in use, or ERR_ZMQ, after
  // logging.
  err_t Bind(const char* uri);

  void* handle() const { return socket_; }

 private:
  void* socket_;
};

}  // namespace qn

#endif  // QN_UTILS_ZMQ_SOCKET_H_

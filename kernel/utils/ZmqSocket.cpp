/*
 * Creates a libzmq socket in the given context and applies its options right after creation. It
 * closes the socket on destruction and turns connect and bind failures into the kernel's error
 * codes.
 */
#include "kernel/utils/ZmqSocket.h"

#include <errno.h>
#include <zmq.h>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/Log.h"

namespace qn {

ZmqSocket::ZmqSocket(const ZmqContext& context, int type, int linger_ms)
    : socket_(zmq_socket(context.handle(), type)) {
  if (socket_ == nullptr) {
    QN_LOG_ERROR("zmq_socket() fail : %s", zmq_strerror(zmq_errno()));
    return;
  }
  // An empty prefix of length 0 matches every message; a SUB socket with no subscription receives
  // nothing.
  if (type == ZMQ_SUB) zmq_setsockopt(socket_, ZMQ_SUBSCRIBE, "", 0);
  zmq_setsockopt(socket_, ZMQ_LINGER, &linger_ms, sizeof(linger_ms));
  // Bounds what a TCP peer can make us allocate; in-process messages are
  // not affected.
  int64_t max_size = kMaxZmqMessageSize;
  zmq_setsockopt(socket_, ZMQ_MAXMSGSIZE, &max_size, sizeof(max_size));
}

ZmqSocket::~ZmqSocket() {
  if (socket_ != nullptr) zmq_close(socket_);
}

err_t ZmqSocket::Connect(const char* uri) {
  if (zmq_connect(socket_, uri) != 0) {
    QN_LOG_ERROR("zmq_connect(%s) fail : %s", uri, zmq_strerror(zmq_errno()));
    return ERR_ZMQ;
  }
  return ERR_SUCCESS;
}

err_t ZmqSocket::Bind(const char* uri) {
  if (zmq_bind(socket_, uri) != 0) {
    int error = zmq_errno();
    QN_LOG_ERROR("zmq_bind(%s) fail : %s", uri, zmq_strerror(error));
    // The error number is read once, before logging. Only an address in use gets its own code, so
    // a caller can tell it apart from other bind failures.
    return error == EADDRINUSE ? ERR_ADDR_IN_USE : ERR_ZMQ;
  }
  return ERR_SUCCESS;
}

}  // namespace qn

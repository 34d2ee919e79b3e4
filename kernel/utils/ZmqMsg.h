// One ZeroMQ message frame.
#ifndef QN_UTILS_ZMQ_MSG_H_
#define QN_UTILS_ZMQ_MSG_H_

#include <stddef.h>
#include <zmq.h>

#include <string>

#include "kernel/utils/ErrorCode.h"

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace qn {

class ZmqSocket;

class ZmqMsg {
 public:
  // An empty frame.
  ZmqMsg();
  // A frame holding exactly the serialisation of |message|.
  explicit ZmqMsg(const google::protobuf::Message& message);
  // A frame of the text's bytes followed by one NUL byte.
  explicit ZmqMsg(const std::string& text);
  // A frame holding a copy of |size| bytes at |data|.
  ZmqMsg(const void* data, size_t size);
  virtual ~ZmqMsg();

  ZmqMsg(const ZmqMsg&) = delete;
  ZmqMsg& operator=(const ZmqMsg&) = delete;

  // zmq_msg_send with |flags| (0 or ZMQ_SNDMORE); the content passes to
  // ZeroMQ. ERR_SUCCESS, or ERR_ZMQ after logging.
  virtual err_t SendTo(const ZmqSocket& socket, int flags);
  // Receives one frame, blocking until it arrives. ERR_SUCCESS, or ERR_ZMQ
  // after logging.
  virtual err_t RecvFrom(const ZmqSocket& socket);

  size_t size() const;
  const void* data() const;
  // Whether another frame of the same message follows the received one.
  bool more() const;

  // This frame shares |source|'s content.
  void CopyFrom(const ZmqMsg& source);
  // Replaces the content by |size| bytes at |data|, a buffer from malloc that
  // the frame now owns and frees.
  void Adopt(void* data, size_t size);

  zmq_msg_t* raw() { return &msg_; }

 private:
  mutable zmq_msg_t msg_;
};

// Receives and drops frames while |last_frame| (the frame received last) or
// the frame dropped after it says that more follow, so that the next receive
// on |socket| starts with a new message.
void DrainMessage(const ZmqSocket& socket, const ZmqMsg& last_frame);

}  // namespace qn

#endif  // QN_UTILS_ZMQ_MSG_H_

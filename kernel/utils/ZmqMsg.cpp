#include "kernel/utils/ZmqMsg.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <google/protobuf/message.h>

#include "kernel/proto/MessageCodec.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

namespace {
void FreeBuffer(void* data, void* /*hint*/) { free(data); }
}  // namespace

ZmqMsg::ZmqMsg() { zmq_msg_init(&msg_); }

ZmqMsg::ZmqMsg(const google::protobuf::Message& message) {
  size_t size = BodySize(message);
  zmq_msg_init_size(&msg_, size);
  if (SerializeBodyToArray(message, zmq_msg_data(&msg_), size) != ERR_SUCCESS) {
    zmq_msg_close(&msg_);
    zmq_msg_init(&msg_);
  }
}

ZmqMsg::ZmqMsg(const std::string& text) {
  zmq_msg_init_size(&msg_, text.size() + 1);
  char* data = static_cast<char*>(zmq_msg_data(&msg_));
  memcpy(data, text.data(), text.size());
  data[text.size()] = '\0';
}

ZmqMsg::ZmqMsg(const void* data, size_t size) {
  zmq_msg_init_size(&msg_, size);
  if (size > 0) memcpy(zmq_msg_data(&msg_), data, size);
}

ZmqMsg::~ZmqMsg() { zmq_msg_close(&msg_); }

err_t ZmqMsg::SendTo(const ZmqSocket& socket, int flags) {
  // A signal that interrupts the wait leaves the frame unsent and ours: it
  // is sent again, so that a multipart message never goes out in part.
  while (zmq_msg_send(&msg_, socket.handle(), flags) < 0) {
    if (zmq_errno() == EINTR) continue;
    QN_LOG_ERROR("zmq_msg_send() fail:%s", zmq_strerror(zmq_errno()));
    return ERR_ZMQ;
  }
  return ERR_SUCCESS;
}

err_t ZmqMsg::RecvFrom(const ZmqSocket& socket) {
  // A signal that interrupts the wait takes no frame: wait again, or the
  // rest of a multipart message would be read as the next message.
  while (zmq_msg_recv(&msg_, socket.handle(), 0) < 0) {
    if (zmq_errno() == EINTR) continue;
    QN_LOG_ERROR("zmq_msg_recv() fail : %s", zmq_strerror(zmq_errno()));
    return ERR_ZMQ;
  }
  return ERR_SUCCESS;
}

size_t ZmqMsg::size() const { return zmq_msg_size(&msg_); }

const void* ZmqMsg::data() const { return zmq_msg_data(&msg_); }

bool ZmqMsg::more() const { return zmq_msg_more(&msg_) != 0; }

void ZmqMsg::CopyFrom(const ZmqMsg& source) { zmq_msg_copy(&msg_, &source.msg_); }

void ZmqMsg::Adopt(void* data, size_t size) {
  zmq_msg_close(&msg_);
  if (zmq_msg_init_data(&msg_, data, size, FreeBuffer, nullptr) != 0) {
    free(data);
    zmq_msg_init(&msg_);
  }
}

void DrainMessage(const ZmqSocket& socket, const ZmqMsg& last_frame) {
  bool more = last_frame.more();
  while (more) {
    ZmqMsg frame;
    if (frame.RecvFrom(socket) != ERR_SUCCESS) return;
    more = frame.more();
  }
}

}  // namespace qn

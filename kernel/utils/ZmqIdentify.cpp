/*
 * Sends and receives the two-frame routing envelope in front of a message, using ZmqMsg's frame
 * I/O for each frame. On receipt it records the delimiter's bytes and whether a message follows.
 */
#include "kernel/utils/ZmqIdentify.h"

#include <string.h>

#include "kernel/utils/Log.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

err_t ZmqIdentify::SendTo(const ZmqSocket& socket, int flags) {
  ZmqMsg identity;
  // Sends a copy that shares the content, because zmq_msg_send empties the frame it sends; this
  // object keeps its identity.
  identity.CopyFrom(*this);
  err_t error = identity.SendTo(socket, ZMQ_SNDMORE);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Send identify fail : %s", ErrorText(error));
    return error;
  }
  ZmqMsg empty;
  error = empty.SendTo(socket, flags);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Send empty msg fail : %s", ErrorText(error));
    return error;
  }
  return ERR_SUCCESS;
}

err_t ZmqIdentify::RecvFrom(const ZmqSocket& socket) {
  // Both are reset first, so a failed receive never leaves values from an earlier envelope.
  has_content_ = false;
  delimiter_.clear();
  err_t error = ZmqMsg::RecvFrom(socket);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Recv identify fail : %s", ErrorText(error));
    return error;
  }
  // A ROUTER always puts a delimiter (or the peer's first frame) after the
  // identity; a lone frame has no envelope to read further.
  if (!more()) return ERR_SUCCESS;
  ZmqMsg delimiter;
  error = delimiter.RecvFrom(socket);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Recv empty msg fail : %s", ErrorText(error));
    return error;
  }
  has_content_ = delimiter.more();
  delimiter_.assign(static_cast<const char*>(delimiter.data()), delimiter.size());
  return ERR_SUCCESS;
}

bool IsReadyMsg(const ZmqIdentify& identity) {
  // sizeof counts the NUL, so only the exact frame matches, not a longer identity that starts with
  // the same text.
  return identity.size() == sizeof(kReadyMsg) &&
         memcmp(identity.data(), kReadyMsg, sizeof(kReadyMsg)) == 0;
}

}  // namespace qn


/*
 * Builds a two-frame error reply and sends it on the socket: a head marked MC_ERROR and a MsgError
 * body carrying the kernel error's mapped wire code.
 */
#include "kernel/utils/ErrorResponse.h"

#include "kernel/utils/Log.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/MsgErrorMap.h"

namespace qn {

err_t ErrorResponse::SendTo(const ZmqSocket& socket) {
  MsgHead head;
  internal::FillHead(MC_ERROR, EL_NONE, &head);
  MsgError body;
  body.set_errcode(ErrToMsgErrorCode(error_));
  ZmqMsg head_frame(head);
  ZmqMsg body_frame(body);
  // The head goes with ZMQ_SNDMORE so both frames form one multipart message; when it fails the
  // function returns before the body is sent.
  err_t error = head_frame.SendTo(socket, ZMQ_SNDMORE);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Send error head fail : %s", ErrorText(error));
    return error;
  }
  error = body_frame.SendTo(socket, 0);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Send error body fail : %s", ErrorText(error));
    return error;
  }
  return ERR_SUCCESS;
}

}  // namespace qn

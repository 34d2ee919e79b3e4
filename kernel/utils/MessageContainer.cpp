/*
 * Server-side counterpart of Response::RecvFrom. It reads one request's head, applies the same
 * version check, looks up the handler by code in the caller's map, and enforces that handler's
 * encryption requirement before the body is read through internal::RecvBody. On a ROUTER socket,
 * HandleSingleRequest first takes the identity envelope and sends it straight back with the
 * more-flag. Whatever follows, whether the handler's reply or the error reply from
 * HandleSingleRequestOrError, is therefore routed to the requester. An optional PeerOrigin is
 * filled while the request is read and reaches handlers through |context|.
 */
#include "kernel/utils/MessageContainer.h"

#include "kernel/utils/ErrorResponse.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/ZmqIdentify.h"

namespace qn {

err_t MessageContainer::RecvAndParse(const ZmqSocket& socket, MsgHead* head,
                                     MessageHandler** handler) {
  ZmqMsg head_frame;
  err_t error = head_frame.RecvFrom(socket);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Recv request head fail : %s", ErrorText(error));
    return error;
  }
  if (internal::ParseHead(head_frame, head) != ERR_SUCCESS) {
    DrainMessage(socket, head_frame);
    return ERR_INVALID_MSG;
  }
  if (head->version() != kMsgHeadVersion) {
    QN_LOG_ERROR("Incompatible version");
    DrainMessage(socket, head_frame);
    return ERR_VERSION_INCOMPATIBLE;
  }
  int code = static_cast<int>(head->code());
  auto found = handlers_->find(head->code());
  // A code mapped to a null handler is refused exactly like a code missing from the map.
  if (found == handlers_->end() || found->second == nullptr) {
    QN_LOG_ERROR("Can not find handler for request(%d): unexpected or unsuppored msg_code.", code);
    DrainMessage(socket, head_frame);
    return ERR_INVALID_MSG;
  }
  MessageHandler* found_handler = found->second;
  // The level is tested before the body is read, so a protected request that arrives unencrypted
  // is never parsed or handled.
  if (found_handler->requires_encryption() && head->level() != EL_ENCRYPT_WITH_ACCOUNT) {
    QN_LOG_ERROR("Request(%d) must be encrypted but its level is (%d).", code,
                 static_cast<int>(head->level()));
    DrainMessage(socket, head_frame);
    return ERR_PERMISSION_DENY;
  }
  google::protobuf::Message* body = found_handler->mutable_msg();
  if (head_frame.more()) {
    if (body == nullptr) {
      QN_LOG_ERROR("Request(%d) should not have body but have.", code);
      DrainMessage(socket, head_frame);
      return ERR_INVALID_MSG;
    }
    error = internal::RecvBody(socket, *head, body);
    if (error != ERR_SUCCESS) return error;
    if (origin_ != nullptr) origin_->encrypted_body = head->level() == EL_ENCRYPT_WITH_ACCOUNT;
  } else if (body != nullptr) {
    QN_LOG_ERROR("Request(%d) should have body but not.", code);
    // The head carried no more-flag, so the message has already ended and no drain is needed.
    return ERR_INVALID_MSG;
  }
  *handler = found_handler;
  return ERR_SUCCESS;
}

err_t MessageContainer::HandleSingleRequest(const ZmqSocket& socket, void* context) {
  MsgHead head;
  MessageHandler* handler = nullptr;
  err_t error;
  if (is_router_) {
    ZmqIdentify identity;
    error = identity.RecvFrom(socket);
    if (error != ERR_SUCCESS) return error;
    // The address is recorded from the envelope before the head is read, so it is set even when
    // the request is later refused.
    if (origin_ != nullptr) origin_->address = identity.delimiter();
    if (identity.has_content()) {
      error = RecvAndParse(socket, &head, &handler);
    } else {
      // The envelope ended the message: there is no head to read, and reading
      // on would take the next message's identity for this one's head.
      QN_LOG_ERROR("Request has no head.");
      error = ERR_INVALID_MSG;
    }
    // Logs its own failure; an answer without its envelope has no route and
    // the router drops it, like any lost answer.
    (void)identity.SendTo(socket, ZMQ_SNDMORE);
    if (error != ERR_SUCCESS) return error;
  } else {
    error = RecvAndParse(socket, &head, &handler);
    if (error != ERR_SUCCESS) return error;
  }
  // The uuid is stored only once the request has been admitted.
  if (origin_ != nullptr) origin_->sender_uuid = head.uuid();
  if (before_handler_) before_handler_();
  return handler->HandleMessage(socket, head, context);
}

const PeerOrigin& OriginOf(const void* context) {
  static const PeerOrigin kNowhere;
  // A null context yields a static empty origin, so callers never have to test for null.
  return context != nullptr ? *static_cast<const PeerOrigin*>(context) : kNowhere;
}

err_t MessageContainer::HandleSingleRequestOrError(const ZmqSocket& socket, void* context) {
  err_t error = HandleSingleRequest(socket, context);
  // The handling error is the result; a failed answer is logged by the send.
  if (error != ERR_SUCCESS) (void)ErrorResponse(error).SendTo(socket);
  return error;
}

}  // namespace qn

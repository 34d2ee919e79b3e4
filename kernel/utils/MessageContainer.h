// Server side of the framing: receives one request, finds its handler by
// code, and answers a failure with an error reply.
#ifndef QN_UTILS_MESSAGE_CONTAINER_H_
#define QN_UTILS_MESSAGE_CONTAINER_H_

#include <functional>
#include <map>
#include <utility>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

class ZmqSocket;

typedef std::map<MsgCode, MessageHandler*> MessageHandlerMap;

class MessageContainer {
 public:
  // |handlers| belongs to the owner, who fills it before the first request
  // and keeps it unchanged; the handlers are not owned either. |is_router|:
  // every request arrives behind a ROUTER envelope.
  MessageContainer(const MessageHandlerMap* handlers, bool is_router)
      : handlers_(handlers), is_router_(is_router) {}

  // Receives the head and body of one request and finds its handler.
  // ERR_SUCCESS with |head| and |handler| filled; otherwise the receive error,
  // ERR_INVALID_MSG (invalid or unknown code), ERR_PERMISSION_DENY (level the
  // handler refuses, undecryptable body) or ERR_VERSION_INCOMPATIBLE (head
  // version). A refused request is always received whole.
  err_t RecvAndParse(const ZmqSocket& socket, MsgHead* head, MessageHandler** handler);
  // Receives one request and runs its handler: the error of the receive or of
  // the handler. On a ROUTER socket the envelope is sent back first, whatever
  // the receive gave, so that a reply can follow it.
  err_t HandleSingleRequest(const ZmqSocket& socket, void* context);
  // The same; a non-zero result is also answered with an error reply.
  err_t HandleSingleRequestOrError(const ZmqSocket& socket, void* context);

  // For the requests of peers behind the router: |origin| (kept by the
  // caller, who passes it as the context too) takes the address the router
  // put into the envelope, the head's uuid and whether the body was
  // decrypted with the account key.
  void set_peer_origin(PeerOrigin* origin) { origin_ = origin; }
  // Runs once a request is read whole and admitted, just before its
  // handler.
  void set_before_handler(std::function<void()> hook) { before_handler_ = std::move(hook); }

 private:
  const MessageHandlerMap* handlers_;
  bool is_router_;
  PeerOrigin* origin_ = nullptr;
  std::function<void()> before_handler_;
};

}  // namespace qn

#endif  // QN_UTILS_MESSAGE_CONTAINER_H_

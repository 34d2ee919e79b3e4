/*
 * Adapts libevent's plain C callbacks to the delegate interfaces. Each bridge casts the void*
 * argument that libevent hands back to the delegate type and forwards the call unchanged, so a
 * delegate must outlive the bufferevent or listener it was registered with.
 */
#include "kernel/libevent/LibEventDelegates.h"

#include <event2/bufferevent.h>
#include <event2/listener.h>

namespace qn {

void BufferEventReadBridge(bufferevent* bev, void* delegate) {
  static_cast<IBufferEventDelegate*>(delegate)->OnRead(bev);
}

void BufferEventWriteBridge(bufferevent* bev, void* delegate) {
  static_cast<IBufferEventDelegate*>(delegate)->OnWrite(bev);
}

void BufferEventEventBridge(bufferevent* bev, short events, void* delegate) {
  static_cast<IBufferEventDelegate*>(delegate)->OnEvent(bev, events);
}

void SetBufferEventDelegate(bufferevent* bev, IBufferEventDelegate* delegate) {
  // One delegate pointer serves all three callbacks, so a single object handles read, write and
  // event notices for |bev|.
  bufferevent_setcb(bev, BufferEventReadBridge, BufferEventWriteBridge, BufferEventEventBridge,
                    delegate);
}

void ListenerAcceptBridge(evconnlistener* listener, evutil_socket_t socket, sockaddr* address,
                          int address_length, void* delegate) {
  static_cast<IListenEventDelegate*>(delegate)->OnAccept(listener, socket, address,
                                                          address_length);
}

}  // namespace qn

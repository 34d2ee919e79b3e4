// The interfaces that libevent callbacks are bridged to, and the plain
// callbacks that do the bridging.
#ifndef QN_LIBEVENT_LIB_EVENT_DELEGATES_H_
#define QN_LIBEVENT_LIB_EVENT_DELEGATES_H_

#include <event2/util.h>

struct bufferevent;
struct evconnlistener;
struct sockaddr;

namespace qn {

class TimerEvent;
class UserEvent;

class IBufferEventDelegate {
 public:
  virtual ~IBufferEventDelegate() = default;
  virtual void OnRead(bufferevent* bev) = 0;
  virtual void OnWrite(bufferevent* bev) = 0;
  virtual void OnEvent(bufferevent* bev, short events) = 0;
};

class IListenEventDelegate {
 public:
  virtual ~IListenEventDelegate() = default;
  virtual void OnAccept(evconnlistener* listener, evutil_socket_t socket, sockaddr* address,
                        int address_length) = 0;
};

class IDnsEventDelegate {
 public:
  virtual ~IDnsEventDelegate() = default;
  // |addresses| belongs to the delegate (evutil_freeaddrinfo); null on error.
  virtual void OnDnsResolved(int result, evutil_addrinfo* addresses) = 0;
};

class ITimerEventDelegate {
 public:
  virtual ~ITimerEventDelegate() = default;
  virtual void OnTimer(TimerEvent* timer) = 0;
};

class IUserEventDelegate {
 public:
  virtual ~IUserEventDelegate() = default;
  virtual void OnUserEvent(UserEvent* event, short kinds) = 0;
};

// Bufferevent callbacks whose argument is an IBufferEventDelegate.
void BufferEventReadBridge(bufferevent* bev, void* delegate);
void BufferEventWriteBridge(bufferevent* bev, void* delegate);
void BufferEventEventBridge(bufferevent* bev, short events, void* delegate);
// Installs the three bridges on |bev| with |delegate| as their argument.
void SetBufferEventDelegate(bufferevent* bev, IBufferEventDelegate* delegate);

// Listener callback whose argument is an IListenEventDelegate.
void ListenerAcceptBridge(evconnlistener* listener, evutil_socket_t socket, sockaddr* address,
                          int address_length, void* delegate);

}  // namespace qn

#endif  // QN_LIBEVENT_LIB_EVENT_DELEGATES_H_

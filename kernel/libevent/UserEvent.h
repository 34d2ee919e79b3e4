// An event without a socket that other threads make active by hand.
#ifndef QN_LIBEVENT_USER_EVENT_H_
#define QN_LIBEVENT_USER_EVENT_H_

#include <event2/util.h>

#include <string>

#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/utils/ErrorCode.h"

struct event;
struct event_base;

namespace qn {

class ILibEventBase;

class UserEvent {
 public:
  UserEvent(IUserEventDelegate* delegate, const char* name);
  // Frees the event. An event started on a loop that has stopped since is
  // not touched any more (its base is gone); one started on a bare base
  // must go before that base.
  ~UserEvent();

  UserEvent(const UserEvent&) = delete;
  UserEvent& operator=(const UserEvent&) = delete;

  // Creates the event on the loop's base and adds it with a time-out of |ms|
  // milliseconds (-1: none). ERR_SUCCESS, or ERR_LIBEVENT when there is no base
  // or libevent fails.
  err_t Start(ILibEventBase* loop, int ms);
  err_t Start(event_base* base, int ms);
  // Makes the event active at once (any thread once started).
  void Activate(short kinds);

  const std::string& name() const { return name_; }

 private:
  static void Callback(evutil_socket_t socket, short kinds, void* self);

  IUserEventDelegate* delegate_;
  std::string name_;
  void Free();

  event* event_ = nullptr;
  ILibEventBase* loop_ = nullptr;  // null when started on a bare base
  event_base* base_ = nullptr;
};

}  // namespace qn

#endif  // QN_LIBEVENT_USER_EVENT_H_

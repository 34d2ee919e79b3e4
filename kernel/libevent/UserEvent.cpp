/*
 * Wraps a libevent event with no socket. Start creates the event on a base and adds it with a
 * time-out, Activate fires it by hand, and Callback passes the fired kinds to the delegate.
 */
#include "kernel/libevent/UserEvent.h"

#include <event2/event.h>

#include "kernel/libevent/ILibEventBase.h"
#include "kernel/libevent/LibEventTimeout.h"

namespace qn {

UserEvent::UserEvent(IUserEventDelegate* delegate, const char* name)
    : delegate_(delegate), name_(name != nullptr ? name : "") {}

UserEvent::~UserEvent() { Free(); }

void UserEvent::Free() {
  // The event is freed only if it was started on a bare base, or if the loop still holds the base
  // it was made on; otherwise that base is gone, and only the pointer is dropped.
  if (event_ != nullptr && (loop_ == nullptr || loop_->GetBase() == base_)) event_free(event_);
  event_ = nullptr;
}

err_t UserEvent::Start(ILibEventBase* loop, int ms) {
  err_t result = Start(loop != nullptr ? loop->GetBase() : nullptr, ms);
  // The inner Start clears loop_, so loop_ must be set after it returns.
  loop_ = loop;
  return result;
}

err_t UserEvent::Start(event_base* base, int ms) {
  if (base == nullptr) return ERR_LIBEVENT;
  // A restart replaces the earlier event instead of leaking it.
  Free();
  loop_ = nullptr;
  base_ = base;
  event_ = event_new(base, -1, EV_TIMEOUT | EV_READ | EV_WRITE, Callback, this);
  if (event_ == nullptr) return ERR_LIBEVENT;
  return AddEventWithTimeout(event_, ms) == 0 ? ERR_SUCCESS : ERR_LIBEVENT;
}

void UserEvent::Activate(short kinds) {
  if (event_ != nullptr) event_active(event_, kinds, 0);
}

void UserEvent::Callback(evutil_socket_t, short kinds, void* self) {
  UserEvent* event = static_cast<UserEvent*>(self);
  // The delegate is called without a null check, so it must be set.
  event->delegate_->OnUserEvent(event, kinds);
}

}  // namespace qn

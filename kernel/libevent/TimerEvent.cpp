/*
 * Wraps a libevent timer event that calls the delegate's OnTimer. Start creates a fresh event on
 * the loop's current base and frees the previous event first.
 */
#include "kernel/libevent/TimerEvent.h"

#include <event2/event.h>

#include "kernel/libevent/ILibEventBase.h"
#include "kernel/libevent/LibEventTimeout.h"

namespace qn {

TimerEvent::TimerEvent(ITimerEventDelegate* delegate, bool persistent)
    : delegate_(delegate), persistent_(persistent) {}

TimerEvent::~TimerEvent() {
  // The event is freed only while the loop still reports the base the event was created on.
  if (event_ != nullptr && loop_->GetBase() == base_) event_free(event_);
}

err_t TimerEvent::Start(ILibEventBase* loop, int ms) {
  event_base* base = loop != nullptr ? loop->GetBase() : nullptr;
  if (base == nullptr) return ERR_LIBEVENT;
  if (event_ != nullptr && loop_->GetBase() == base_) event_free(event_);
  loop_ = loop;
  base_ = base;
  event_ = event_new(base, -1, persistent_ ? EV_PERSIST : 0, Callback, this);
  if (event_ == nullptr) return ERR_LIBEVENT;
  return AddEventWithTimeout(event_, ms) == 0 ? ERR_SUCCESS : ERR_LIBEVENT;
}

void TimerEvent::Callback(evutil_socket_t, short, void* self) {
  TimerEvent* timer = static_cast<TimerEvent*>(self);
  timer->delegate_->OnTimer(timer);
}

}  // namespace qn

// A one-shot or repeating timer on an event loop.
#ifndef QN_LIBEVENT_TIMER_EVENT_H_
#define QN_LIBEVENT_TIMER_EVENT_H_

#include <event2/util.h>

#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/utils/ErrorCode.h"

struct event;
struct event_base;

namespace qn {

class ILibEventBase;

class TimerEvent {
 public:
  // With |persistent| the timer fires again every period.
  TimerEvent(ITimerEventDelegate* delegate, bool persistent);
  // Frees the event. An event whose loop has stopped since its Start is
  // not touched any more (its base is gone).
  virtual ~TimerEvent();

  TimerEvent(const TimerEvent&) = delete;
  TimerEvent& operator=(const TimerEvent&) = delete;

  // Starts the timer on the loop with a period of |ms| milliseconds; -1
  // never fires. A second Start replaces the first. ERR_SUCCESS, or
  // ERR_LIBEVENT when the loop is not running or libevent fails.
  virtual err_t Start(ILibEventBase* loop, int ms);

  bool persistent() const { return persistent_; }

 private:
  static void Callback(evutil_socket_t socket, short kinds, void* self);

  ITimerEventDelegate* delegate_;
  bool persistent_;
  event* event_ = nullptr;
  ILibEventBase* loop_ = nullptr;
  event_base* base_ = nullptr;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TIMER_EVENT_H_

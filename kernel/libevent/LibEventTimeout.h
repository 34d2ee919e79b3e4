// Adds a libevent event with a time-out given in milliseconds.
#ifndef QN_LIBEVENT_LIB_EVENT_TIMEOUT_H_
#define QN_LIBEVENT_LIB_EVENT_TIMEOUT_H_

struct event;

namespace qn {

// |ms| is split into whole seconds and microseconds; -1 adds the event with
// no time-out. Answers what event_add answered.
int AddEventWithTimeout(event* ev, int ms);

}  // namespace qn

#endif  // QN_LIBEVENT_LIB_EVENT_TIMEOUT_H_

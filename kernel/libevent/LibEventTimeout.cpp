/*
 * Converts a millisecond time-out into the timeval that event_add takes.
 */
#include "kernel/libevent/LibEventTimeout.h"

#include <event2/event.h>
#include <sys/time.h>

namespace qn {

int AddEventWithTimeout(event* ev, int ms) {
  if (ms == -1) return event_add(ev, nullptr);
  timeval timeout;
  timeout.tv_sec = ms / 1000;
  // 2500 ms gives tv_sec 2 and tv_usec 500000.
  timeout.tv_usec = (ms % 1000) * 1000;
  return event_add(ev, &timeout);
}

}  // namespace qn

// Timers of the process's one timer thread. Every callback of every timer
// runs on that thread, one at a time, so a long callback delays all others.
#ifndef QN_PLATFORM_OS_TIMER_H_
#define QN_PLATFORM_OS_TIMER_H_

#include <stdint.h>

#include "kernel/platform/IOnTimer.h"

namespace qn {

class OsTimer {
 public:
  // Periodic: first delay and period both |interval_ms|.
  OsTimer(int interval_ms, IOnTimer* handler);
  // First call after |delay_ms|, then every |period_ms| (0: only once).
  OsTimer(int delay_ms, int period_ms, IOnTimer* handler);
  // Shuts the timer down (see Shutdown), so that an armed timer never calls
  // into a handler that is gone. Deleting a timer from its own callback is
  // allowed.
  ~OsTimer();

  OsTimer(const OsTimer&) = delete;
  OsTimer& operator=(const OsTimer&) = delete;

  // Arms the timer; 0, or -1 when it is armed already, has no handler or the
  // timer thread cannot be started.
  int Initialize();
  // When armed: removes the timer and waits until a callback of it that is
  // running has returned (no wait when called on the timer thread itself);
  // then not armed. No callback starts after it returns.
  void Shutdown();
  // When armed: removes the timer without waiting; then not armed. The form
  // for a timer's own callback.
  void ShutdownNoWait();

  bool IsArmed() const;

  // Whether the calling thread is the timer thread.
  static bool OnTimerThread();

 private:
  int delay_ms_;
  int period_ms_;
  IOnTimer* handler_;
  int64_t handle_ = -1;  // guarded by the timer thread's lock
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_TIMER_H_

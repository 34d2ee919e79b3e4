// The callback of an OsTimer.
#ifndef QN_PLATFORM_I_ON_TIMER_H_
#define QN_PLATFORM_I_ON_TIMER_H_

namespace qn {

class IOnTimer {
 public:
  virtual ~IOnTimer() = default;
  // Runs on the process's one timer thread; must be short.
  virtual void OnTimer() = 0;
};

}  // namespace qn

#endif  // QN_PLATFORM_I_ON_TIMER_H_

// The kernel's periodic jobs and the tree-root checker. Every callback runs
// on the process's one timer thread (OsTimer), one at a time.
//
//   job                   period       skip rule
//   device information    120000 ms    not again within 60 s
//   refresh of all trees  1800000 ms   -
//   sync of all pairs     600000 ms    not again within 300 s
//   device-IP check       120000 ms    -
//   background wake-up    60000 ms or the background interval, only in
//                         background mode
//
// The skip rules measure on a monotonic clock (seconds), so a change of the
// system clock neither stops the jobs nor lets them run twice in a row; a
// clock seen to go back (only an injected one can) does not skip.
//
// In background mode the route and the discover socket are closed; each
// background period opens them, runs the device-information and sync jobs
// and keeps them open for 300 s before closing them again. That wait ends at
// once when the kernel shuts down or leaves background mode.
#ifndef QN_KERNEL_TIMERS_H_
#define QN_KERNEL_TIMERS_H_

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "kernel/platform/IOnTimer.h"
#include "kernel/platform/OsTimer.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

// Seconds of a clock for the skip rules.
using SecondsClock = std::function<int64_t()>;

// Whether a job with the skip limit |limit_s| runs now: false when a last run
// is recorded (not -1) and |now_s| lies at least 0 and less than |limit_s|
// after it; otherwise true, and |now_s| becomes the last run.
bool TakeSkipRule(int64_t now_s, int64_t limit_s, int64_t* last_run_s);

// Asks the inner workers to fetch every peer's device information (354) and
// to push this device's to every peer (356), at most once in 60 s.
class DeviceInfoOnTimer : public IOnTimer {
 public:
  explicit DeviceInfoOnTimer(SecondsClock clock) : clock_(std::move(clock)) {}
  void OnTimer() override;
  int64_t last_run() const { return last_run_s_; }

 private:
  SecondsClock clock_;
  int64_t last_run_s_ = -1;
};

// A refresh request for every normal local tree.
class RefreshOnTimer : public IOnTimer {
 public:
  void OnTimer() override;
};

// A sync request for every pair of every normal sync, at most once in 300 s.
class SyncOnTimer : public IOnTimer {
 public:
  explicit SyncOnTimer(SecondsClock clock) : clock_(std::move(clock)) {}
  void OnTimer() override;

 private:
  SecondsClock clock_;
  int64_t last_run_s_ = -1;
};

// Drops the addresses silent for more than 360 s; a device left without
// address goes offline.
void CheckDeviceIPs();
class DeviceIPCheckOnTimer : public IOnTimer {
 public:
  void OnTimer() override { CheckDeviceIPs(); }
};

// Background mode's wake-up: the route and discovery open for a while.
class BackgroundOnTimer : public IOnTimer {
 public:
  // |in_background| tells whether the kernel is still in background mode;
  // |awake_ms| is how long the device stays reachable (300000).
  BackgroundOnTimer(std::function<bool()> in_background, DeviceInfoOnTimer* device_info,
                    SyncOnTimer* sync, int64_t awake_ms = 300000);
  void OnTimer() override;
  // Ends a wait in progress at once, and every later one until Rearm.
  void Interrupt();
  void Rearm();

 private:
  std::function<bool()> in_background_;
  DeviceInfoOnTimer* device_info_;
  SyncOnTimer* sync_;
  int64_t awake_ms_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

// Looks for tree roots that have gone and come back: one-shot checks, the
// first after |first_delay_ms|, each next one |step_ms| later than the
// interval before, while some tree's root is missing or waits for its watch
// and the interval does not exceed 1800000 ms. Each check asks for a refresh
// of every tree whose root is missing (the refresh enables a tree whose root
// is back), tries again every watch that waits for a limit of the system
// (RetryWaitingWatches of the trees' watcher) and asks for a refresh of
// each of those trees, watched now or not.
class TreeRootChecker : public IOnTimer {
 public:
  TreeRootChecker(int first_delay_ms = 2000, int step_ms = 3000);
  // Stops.
  ~TreeRootChecker() override;

  // Arms the first check; the timer's result (0 or -1).
  int Start();
  // No check starts after it returns; one in progress is waited for.
  void Stop();
  void OnTimer() override;

  // Whether a check is still to come.
  bool IsRunning();
  // The ids of the normal trees whose root is missing; false when the query
  // fails.
  static bool GetRootMovedTrees(std::vector<int>* out);

 private:
  std::mutex mutex_;
  std::unique_ptr<OsTimer> timer_;
  int delay_ms_;
  int step_ms_;
  bool stopped_ = false;
};

// The five periodic timers with their handlers, as the kernel starts them.
class KernelTimers {
 public:
  // |in_background| tells background mode; |clock| defaults to a monotonic
  // one.
  explicit KernelTimers(std::function<bool()> in_background, SecondsClock clock = nullptr);
  ~KernelTimers();

  // Runs the device-information, refresh and sync jobs once, then starts
  // their timers (the sync timer unless |with_sync| is false, as on the
  // mobile platforms) and the device-IP check's. ERR_OS_TIMER when a timer
  // cannot be started, logged with its name.
  err_t Start(bool with_sync = true);
  // Ends a background wait, then stops every timer, waiting for a callback
  // in progress: sync, refresh, device information, device-IP check,
  // background.
  void Stop();

  // Entering background mode: the device-information, sync and device-IP
  // timers stop (the refresh timer keeps running) and the wake-up timer
  // starts with |interval_ms| as delay and period. ERR_OS_TIMER when it cannot
  // start.
  err_t EnterBackground(int interval_ms);
  // Leaving it, first step: ends a wait in progress at once and stops the
  // wake-up timer.
  void StopBackground();
  // Then: the device-information and sync jobs run now and their timers
  // start again, as does the device-IP check's. ERR_OS_TIMER when a timer
  // cannot.
  err_t ResumeForeground();

  DeviceInfoOnTimer* device_info() { return &device_info_; }
  SyncOnTimer* sync() { return &sync_; }

 private:
  SecondsClock clock_;
  bool with_sync_ = true;
  DeviceInfoOnTimer device_info_;
  RefreshOnTimer refresh_;
  SyncOnTimer sync_;
  DeviceIPCheckOnTimer device_ip_check_;
  BackgroundOnTimer background_;
  std::unique_ptr<OsTimer> device_info_timer_;
  std::unique_ptr<OsTimer> refresh_timer_;
  std::unique_ptr<OsTimer> sync_timer_;
  std::unique_ptr<OsTimer> device_ip_check_timer_;
  std::unique_ptr<OsTimer> background_timer_;
};

}  // namespace qn

#endif  // QN_KERNEL_TIMERS_H_

/*
 * Implements the kernel's periodic jobs as IOnTimer handlers, each driven by an OsTimer that
 * KernelTimers creates and destroys. KernelTimers owns every handler and timer: in the foreground
 * it runs four timers, and in background mode it keeps only the refresh timer and adds a wake-up
 * timer. The wake-up handler reuses the device-information and sync handlers, so all of them share
 * one SecondsClock and their last-run times. TreeRootChecker stands apart: it re-arms itself as a
 * one-shot timer with a growing delay, and its mutex guards every step.
 */
#include "kernel/KernelTimers.h"

#include <zmq.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/DiscoverHooks.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

namespace {

// Each skip limit is shorter than its job's period, so a tick on schedule always runs. Only a
// direct call made within the limit is skipped, as when ResumeForeground at 100 s follows a
// wake-up that ran at 70 s (30 < 60).
constexpr int64_t kDeviceInfoSkipS = 60;
constexpr int64_t kSyncSkipS = 300;
constexpr int kDeviceInfoPeriodMs = 120000;
constexpr int kRefreshPeriodMs = 1800000;
constexpr int kSyncPeriodMs = 600000;
constexpr int kDeviceIpCheckPeriodMs = 120000;
// With the default 2000 and 3000, check n waits 2000+3000(n-1) ms. After 600 checks the delay
// would be 1802000, so at most 600 checks run.
constexpr int kLongestRootCheckDelayMs = 1800000;
// How often a background wait looks at the kernel's abort flag.
constexpr int64_t kAbortTestSliceMs = 1000;

// Truncates: 119999 ms gives 119 s.
int64_t MonotonicSeconds() { return OsMonotonicMs() / 1000; }

// Ids of the rows of |uri| matching |where|, in id order; false when the
// query fails.
bool QueryIds(const Uri& uri, const Selection& where, std::vector<int>* out) {
  // Ids are appended to |out|, which is not cleared first; a failed query leaves it as it was.
  const char* projection[] = {"id"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(uri, projection, 1, &where, "id"));
  if (cursor == nullptr) return false;
  while (cursor->MoveToNext()) out->push_back(cursor->GetInt(0));
  return true;
}

// On failure the pointer is emptied, so a later StopTimer on it does nothing.
err_t StartTimer(std::unique_ptr<OsTimer>* timer, int period_ms, IOnTimer* handler,
                 const char* name) {
  timer->reset(new OsTimer(period_ms, handler));
  if ((*timer)->Initialize() != 0) {
    QN_LOG_ERROR("Initialize %s fail : %s", name, OsGetLastErrString());
    timer->reset();
    return ERR_OS_TIMER;
  }
  return ERR_SUCCESS;
}

// An empty pointer is accepted, so timers that were never started or are already stopped can be
// stopped again.
void StopTimer(std::unique_ptr<OsTimer>* timer) {
  if (*timer) (*timer)->Shutdown();  // waits for a running callback
  timer->reset();
}

}  // namespace

// Example with limit 60 and last run 100: now 130 gives 30 and no run, and the last run stays 100.
// Now 160 gives 60 and a run, and 160 is recorded. Now 90 gives -10 and a run.
bool TakeSkipRule(int64_t now_s, int64_t limit_s, int64_t* last_run_s) {
  if (*last_run_s != -1) {
    int64_t since = now_s - *last_run_s;
    if (since >= 0 && since < limit_s) return false;
  }
  *last_run_s = now_s;
  return true;
}

void DeviceInfoOnTimer::OnTimer() {
  // The skip rule is taken before the context and connect checks, so a run that fails there still
  // counts as the last run.
  if (!TakeSkipRule(clock_(), kDeviceInfoSkipS, &last_run_s_)) return;
  ZmqContext* context = GetGlobalContext();
  if (context == nullptr) return;
  ZmqSocket push(*context, ZMQ_PUSH, 0);
  if (push.Connect(kInnerPullFronterUri) != ERR_SUCCESS) {
    QN_LOG_ERROR("Connect to (%s) fail.", kInnerPullFronterUri);
    return;
  }
  // One-way jobs: nothing is answered, so nothing is waited for, and a
  // failed send is logged by the socket.
  IssueDeviceInfoRequest fetch;
  (void)Request::SendTo(fetch, push);
  IssuePushDeviceInfoRequest push_info;
  (void)Request::SendTo(push_info, push);
}

// No skip rule applies: the job runs on each tick and on the direct call in Start.
void RefreshOnTimer::OnTimer() { IssueAllRefresh(); }

void SyncOnTimer::OnTimer() {
  if (!TakeSkipRule(clock_(), kSyncSkipS, &last_run_s_)) return;
  std::vector<int> ids;
  // A failed query lists no sync; the next run asks again.
  (void)QueryIds(kSyncUri, Selection("%s = %d", "status", TableSync::STATUS_NORMAL), &ids);
  for (int id : ids) IssueSyncRequests(id, false);
}

// Uses the system clock in seconds, unlike the skip rules.
void CheckDeviceIPs() { ExpireDeviceIps(OsTimeInS()); }

BackgroundOnTimer::BackgroundOnTimer(std::function<bool()> in_background,
                                     DeviceInfoOnTimer* device_info, SyncOnTimer* sync,
                                     int64_t awake_ms)
    : in_background_(std::move(in_background)),
      device_info_(device_info),
      sync_(sync),
      awake_ms_(awake_ms) {}

void BackgroundOnTimer::OnTimer() {
  // Once the kernel is stopping, the router answers no command any more and
  // a route command would wait for ever.
  if (IsAborted()) return;
  QN_LOG_INFO("Start BackgroundOnTimer");
  // When the route cannot start, the jobs and the wait are skipped, but the closing step below
  // still runs.
  err_t err = IssueRouteStartup();
  if (err != ERR_SUCCESS) {
    QN_LOG_WARN("IssueRouteStartup fail : %s", ErrorText(err));
  } else {
    IssueDiscoverSetForeground();
    device_info_->OnTimer();
    sync_->OnTimer();
    // Reachable for a while; shut-down and the return to the foreground end
    // the wait at once.
    std::unique_lock<std::mutex> lock(mutex_);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(awake_ms_);
    while (!interrupted_ && !IsAborted() && std::chrono::steady_clock::now() < until) {
      auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAbortTestSliceMs);
      wake_.wait_until(lock, std::min(until, slice));
    }
    lock.unlock();
    QN_LOG_INFO("End BackgroundOnTimer");
  }
  // When the kernel has left background mode during the wait, the route and discovery stay open
  // for the foreground.
  if (in_background_() && !IsAborted()) {
    IssueDiscoverSetBackground();
    (void)IssueRouteShutdown();  // logged there
  }
}

void BackgroundOnTimer::Interrupt() {
  // The flag is set under the mutex, so a waiter between its check and its wait cannot miss the
  // notification.
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  wake_.notify_all();
}

// Called only after the wake-up timer has stopped. Re-arming earlier would let a callback still
// running resume its full wait.
void BackgroundOnTimer::Rearm() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = false;
}

TreeRootChecker::TreeRootChecker(int first_delay_ms, int step_ms)
    : delay_ms_(first_delay_ms), step_ms_(step_ms) {}

TreeRootChecker::~TreeRootChecker() { Stop(); }

// |delay_ms_| is not reset, so a restart goes on from the interval the last check reached.
int TreeRootChecker::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = false;
  timer_.reset(new OsTimer(delay_ms_, 0, this));
  return timer_->Initialize();
}

// OnTimer holds |mutex_| for its whole check, so the timer is taken out under the lock and shut
// down outside it. Waiting while holding the lock would deadlock.
void TreeRootChecker::Stop() {
  std::unique_ptr<OsTimer> timer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    timer = std::move(timer_);
  }
  if (timer) timer->Shutdown();  // waits for a check in progress
}

bool TreeRootChecker::IsRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timer_ != nullptr;
}

bool TreeRootChecker::GetRootMovedTrees(std::vector<int>* out) {
  return QueryIds(kTreeUri,
                  Selection("%s = %d AND %s = %d", "root_status", TableTree::ROOT_STATUS_GONE,
                            "status", TableTree::STATUS_NORMAL),
                  out);
}

void TreeRootChecker::OnTimer() {
  // Holding the lock throughout keeps Stop from taking the timer mid-check. |stopped_| catches a
  // callback that fired just as Stop ran.
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return;
  std::vector<int> ids;
  bool ok = GetRootMovedTrees(&ids);
  // After a failed query, the waiting watches are still retried, but the chain of checks ends
  // below.
  if (!ok) QN_LOG_ERROR("GetRootMovedTrees failed.");
  for (int id : ids) IssueRefresh(id);
  // A root whose watch waits for a limit: its tree is scanned, to catch up
  // with what changed unwatched, whether the watch is taken now or not.
  std::vector<std::string> watched;
  std::vector<std::string> waiting;
  GetTreeWatcher()->RetryWaitingWatches(&watched, &waiting);
  for (const std::vector<std::string>* roots : {&watched, &waiting}) {
    for (const std::string& root : *roots) {
      std::unique_ptr<Tree> tree(Tree::GetByRoot(root));
      if (tree != nullptr) IssueRefresh(tree->id());
    }
  }
  delay_ms_ += step_ms_;
  // The fired one-shot timer goes without waiting: this is its callback.
  timer_->ShutdownNoWait();
  timer_.reset();
  // The chain also ends when nothing was missing and no watch still waits.
  if (!ok || (ids.empty() && waiting.empty()) || delay_ms_ > kLongestRootCheckDelayMs) return;
  timer_.reset(new OsTimer(delay_ms_, 0, this));
  // A timer that fails to start leaves none, and IsRunning then answers false.
  if (timer_->Initialize() != 0) timer_.reset();
}

// |clock_| is declared before |device_info_| and |sync_|, so it is set before they copy it.
// |background_| takes their addresses, which are valid because they are declared before it.
KernelTimers::KernelTimers(std::function<bool()> in_background, SecondsClock clock)
    : clock_(clock ? std::move(clock) : SecondsClock(MonotonicSeconds)),
      device_info_(clock_),
      sync_(clock_),
      background_(std::move(in_background), &device_info_, &sync_) {}

KernelTimers::~KernelTimers() { Stop(); }

// |with_sync_| is kept for ResumeForeground. A failure returns at once and leaves the timers
// already started running; Stop clears them.
err_t KernelTimers::Start(bool with_sync) {
  with_sync_ = with_sync;
  device_info_.OnTimer();
  err_t err = StartTimer(&device_info_timer_, kDeviceInfoPeriodMs, &device_info_,
                         "device_info_timer");
  if (err != ERR_SUCCESS) return err;
  refresh_.OnTimer();
  err = StartTimer(&refresh_timer_, kRefreshPeriodMs, &refresh_, "refresh_timer");
  if (err != ERR_SUCCESS) return err;
  if (with_sync) {
    sync_.OnTimer();
    err = StartTimer(&sync_timer_, kSyncPeriodMs, &sync_, "sync_timer");
    if (err != ERR_SUCCESS) return err;
  }
  return StartTimer(&device_ip_check_timer_, kDeviceIpCheckPeriodMs, &device_ip_check_,
                    "device_ip_check_timer");
}

void KernelTimers::Stop() {
  // Interrupting first makes a wake-up callback in its 300 s wait return soon, so stopping the
  // background timer does not block that long.
  background_.Interrupt();
  StopTimer(&sync_timer_);
  StopTimer(&refresh_timer_);
  StopTimer(&device_info_timer_);
  StopTimer(&device_ip_check_timer_);
  StopTimer(&background_timer_);
  background_.Rearm();
}

// The refresh timer is left running. Rearm comes before the start so an earlier Interrupt does not
// cut the new waits short.
err_t KernelTimers::EnterBackground(int interval_ms) {
  StopTimer(&device_info_timer_);
  StopTimer(&sync_timer_);
  StopTimer(&device_ip_check_timer_);
  StopTimer(&background_timer_);
  background_.Rearm();
  return StartTimer(&background_timer_, interval_ms, &background_, "background_timer");
}

void KernelTimers::StopBackground() {
  // Same order as Stop: end the wait, stop the timer, then re-arm.
  background_.Interrupt();
  StopTimer(&background_timer_);
  background_.Rearm();
}

// The refresh timer kept running in the background and is not started again. The direct
// device-information run is skipped if a wake-up ran it within 60 s.
err_t KernelTimers::ResumeForeground() {
  device_info_.OnTimer();
  err_t err = StartTimer(&device_info_timer_, kDeviceInfoPeriodMs, &device_info_,
                         "device_info_timer");
  if (err != ERR_SUCCESS) return err;
  if (with_sync_) {
    sync_.OnTimer();
    err = StartTimer(&sync_timer_, kSyncPeriodMs, &sync_, "sync_timer");
    if (err != ERR_SUCCESS) return err;
  }
  return StartTimer(&device_ip_check_timer_, kDeviceIpCheckPeriodMs, &device_ip_check_,
                    "device_ip_check_timer");
}

}  // namespace qn

#include "kernel/platform/OsTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "kernel/platform/OsThread.h"

namespace qn {

namespace {

using Clock = std::chrono::steady_clock;

// The one timer thread of the process and the timers armed on it. It lives
// until the process ends, so that timers of global objects may still be shut
// down while the process exits.
class TimerQueue {
 public:
  static TimerQueue* Get() {
    static TimerQueue* queue = new TimerQueue();
    return queue;
  }

  // Arms a timer and stores its id in |*handle|, under the queue's lock so
  // that a callback that fires at once already sees it; false when the timer
  // thread cannot run.
  bool Add(int64_t* handle, int delay_ms, int period_ms, IOnTimer* handler) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (*handle != -1 || !StartThreadLocked()) return false;
    int64_t id = next_id_++;
    Entry entry;
    entry.period = std::chrono::milliseconds(period_ms > 0 ? period_ms : 0);
    entry.handler = handler;
    entry.due = Clock::now() + std::chrono::milliseconds(delay_ms > 0 ? delay_ms : 0);
    entries_[id] = entry;
    schedule_.insert({entry.due, id});
    *handle = id;
    wake_.notify_all();
    return true;
  }

  // Removes the timer whose id |*handle| holds and sets it to -1; with |wait|
  // also waits for its running callback, unless the caller is that
  // callback's thread.
  void Remove(int64_t* handle, bool wait) {
    std::unique_lock<std::mutex> hold(mutex_);
    int64_t id = *handle;
    if (id == -1) return;
    *handle = -1;
    auto it = entries_.find(id);
    if (it != entries_.end()) {
      schedule_.erase({it->second.due, id});
      entries_.erase(it);
    }
    if (wait && !OnThreadLocked()) {
      done_.wait(hold, [this, id] { return running_id_ != id; });
    }
  }

  bool IsSet(const int64_t* handle) {
    std::lock_guard<std::mutex> hold(mutex_);
    return *handle != -1;
  }

  bool OnThread() {
    std::lock_guard<std::mutex> hold(mutex_);
    return OnThreadLocked();
  }

 private:
  struct Entry {
    Clock::time_point due;
    Clock::duration period{};
    IOnTimer* handler = nullptr;
  };

  TimerQueue() = default;

  bool OnThreadLocked() const {
    return thread_started_ && std::this_thread::get_id() == thread_id_;
  }

  bool StartThreadLocked() {
    if (thread_started_) return true;
    try {
      std::thread thread(&TimerQueue::Loop, this);
      thread_id_ = thread.get_id();
      thread.detach();
    } catch (...) {
      return false;
    }
    thread_started_ = true;
    return true;
  }

  void Loop() {
    SetThreadNameForDebugger(pthread_self(), "qn-timer");
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      if (schedule_.empty()) {
        wake_.wait(hold);
        continue;
      }
      auto first = schedule_.begin();
      Clock::time_point due = first->first;
      if (Clock::now() < due) {
        wake_.wait_until(hold, due);
        continue;
      }
      int64_t id = first->second;
      schedule_.erase(first);
      Entry& entry = entries_[id];
      IOnTimer* handler = entry.handler;
      if (entry.period > Clock::duration::zero()) {
        // The next call keeps the rhythm, but never piles up behind a
        // callback that ran late.
        Clock::time_point next = due + entry.period;
        Clock::time_point now = Clock::now();
        entry.due = next > now ? next : now;
        schedule_.insert({entry.due, id});
      } else {
        entries_.erase(id);
      }
      running_id_ = id;
      hold.unlock();
      handler->OnTimer();
      hold.lock();
      running_id_ = -1;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::map<int64_t, Entry> entries_;
  std::set<std::pair<Clock::time_point, int64_t>> schedule_;
  int64_t next_id_ = 1;
  int64_t running_id_ = -1;
  bool thread_started_ = false;
  std::thread::id thread_id_;
};

}  // namespace

OsTimer::OsTimer(int interval_ms, IOnTimer* handler)
    : delay_ms_(interval_ms), period_ms_(interval_ms), handler_(handler) {}

OsTimer::OsTimer(int delay_ms, int period_ms, IOnTimer* handler)
    : delay_ms_(delay_ms), period_ms_(period_ms), handler_(handler) {}

OsTimer::~OsTimer() { Shutdown(); }

int OsTimer::Initialize() {
  if (handler_ == nullptr) return -1;
  return TimerQueue::Get()->Add(&handle_, delay_ms_, period_ms_, handler_) ? 0 : -1;
}

void OsTimer::Shutdown() { TimerQueue::Get()->Remove(&handle_, true); }

void OsTimer::ShutdownNoWait() { TimerQueue::Get()->Remove(&handle_, false); }

bool OsTimer::IsArmed() const { return TimerQueue::Get()->IsSet(&handle_); }

bool OsTimer::OnTimerThread() { return TimerQueue::Get()->OnThread(); }

}  // namespace qn

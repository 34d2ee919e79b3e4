#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/platform/OsTimer.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace {

using std::chrono::milliseconds;
using test::WaitUntil;

void Sleep(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// How long a wait may take: ten seconds, as a loaded machine may be slow.
constexpr std::chrono::seconds kWaitLimit{10};

class Counter : public IOnTimer {
 public:
  void OnTimer() override { calls.fetch_add(1); }
  std::atomic<int> calls{0};
};

TEST(OsTimerTest, PeriodicTimerFiresRepeatedly) {
  Counter counter;
  OsTimer timer(10, &counter);
  ASSERT_EQ(0, timer.Initialize());
  EXPECT_TRUE(WaitUntil([&] { return counter.calls.load() >= 5; }, kWaitLimit));
  timer.Shutdown();
  int after = counter.calls.load();
  Sleep(50);
  EXPECT_EQ(after, counter.calls.load());
  EXPECT_FALSE(timer.IsArmed());
}

// Notes when each call came.
class Stamps : public IOnTimer {
 public:
  void OnTimer() override {
    std::lock_guard<std::mutex> hold(mutex);
    times.push_back(std::chrono::steady_clock::now());
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return times.size();
  }
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> times;
};

TEST(OsTimerTest, FirstDelayAndPeriodAreKept) {
  Stamps stamps;
  OsTimer timer(100, 20, &stamps);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, timer.Initialize());
  ASSERT_TRUE(WaitUntil([&] { return stamps.Count() >= 4; }, kWaitLimit));
  timer.Shutdown();
  // The first call not before 100 ms, each further one not before its turn
  // 20 ms later (a late call may be followed sooner, to keep the rhythm).
  std::lock_guard<std::mutex> hold(stamps.mutex);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(stamps.times[i] - start, milliseconds(100 + 20 * static_cast<int>(i)));
  }
}

TEST(OsTimerTest, PeriodZeroFiresOnce) {
  Counter counter;
  OsTimer timer(10, 0, &counter);
  ASSERT_EQ(0, timer.Initialize());
  ASSERT_TRUE(WaitUntil([&] { return counter.calls.load() == 1; }, kWaitLimit));
  Sleep(60);
  EXPECT_EQ(1, counter.calls.load());
  timer.Shutdown();
}

TEST(OsTimerTest, ShutdownOfAnUnarmedTimer) {
  Counter counter;
  OsTimer timer(10, &counter);
  timer.Shutdown();
  timer.ShutdownNoWait();
  OsTimer no_handler(10, nullptr);
  EXPECT_EQ(-1, no_handler.Initialize());
}

TEST(OsTimerTest, ArmingTwiceIsRefusedAndRearmingWorks) {
  Counter counter;
  OsTimer timer(10, 0, &counter);
  ASSERT_EQ(0, timer.Initialize());
  EXPECT_EQ(-1, timer.Initialize());
  ASSERT_TRUE(WaitUntil([&] { return counter.calls.load() == 1; }, kWaitLimit));
  timer.Shutdown();
  ASSERT_EQ(0, timer.Initialize());
  EXPECT_TRUE(WaitUntil([&] { return counter.calls.load() == 2; }, kWaitLimit));
}

// Takes 100 ms a call; while |held|, a call lasts until it is released.
class SlowHandler : public IOnTimer {
 public:
  void OnTimer() override {
    inside = true;
    Sleep(100);
    WaitUntil([this] { return !held.load(); }, kWaitLimit);
    finished.fetch_add(1);
    inside = false;  // last: once it reads false, the handler may go
  }
  std::atomic<bool> inside{false};
  std::atomic<bool> held{false};
  std::atomic<int> finished{0};
};

TEST(OsTimerTest, ShutdownWaitsForARunningCallback) {
  SlowHandler handler;
  OsTimer timer(5, &handler);
  ASSERT_EQ(0, timer.Initialize());
  ASSERT_TRUE(WaitUntil([&] { return handler.inside.load(); }, kWaitLimit));
  timer.Shutdown();
  EXPECT_FALSE(handler.inside.load());
  int finished = handler.finished.load();
  EXPECT_GE(finished, 1);
  Sleep(150);
  EXPECT_EQ(finished, handler.finished.load());
}

TEST(OsTimerTest, ShutdownNoWaitReturnsWhileTheCallbackRuns) {
  SlowHandler handler;
  handler.held = true;
  OsTimer timer(5, &handler);
  ASSERT_EQ(0, timer.Initialize());
  ASSERT_TRUE(WaitUntil([&] { return handler.inside.load(); }, kWaitLimit));
  timer.ShutdownNoWait();
  EXPECT_TRUE(handler.inside.load());
  handler.held = false;
  // The handler must outlive its running callback.
  ASSERT_TRUE(WaitUntil([&] { return !handler.inside.load(); }, kWaitLimit));
}

// Callbacks of different timers never overlap.
class OverlapProbe : public IOnTimer {
 public:
  explicit OverlapProbe(std::atomic<int>* inside, std::atomic<bool>* overlapped)
      : inside_(inside), overlapped_(overlapped) {}
  void OnTimer() override {
    if (inside_->fetch_add(1) != 0) *overlapped_ = true;
    Sleep(2);
    inside_->fetch_sub(1);
    calls.fetch_add(1);
  }
  std::atomic<int> calls{0};

 private:
  std::atomic<int>* inside_;
  std::atomic<bool>* overlapped_;
};

TEST(OsTimerTest, CallbacksRunOneAtATimeOnOneThread) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  OverlapProbe a(&inside, &overlapped), b(&inside, &overlapped), c(&inside, &overlapped);
  OsTimer ta(3, &a), tb(4, &b), tc(5, &c);
  ASSERT_EQ(0, ta.Initialize());
  ASSERT_EQ(0, tb.Initialize());
  ASSERT_EQ(0, tc.Initialize());
  EXPECT_TRUE(WaitUntil(
      [&] { return a.calls.load() >= 10 && b.calls.load() >= 10 && c.calls.load() >= 10; },
      kWaitLimit));
  ta.Shutdown();
  tb.Shutdown();
  tc.Shutdown();
  EXPECT_FALSE(overlapped.load());
  EXPECT_FALSE(OsTimer::OnTimerThread());
}

// A periodic timer that stops itself from its own callback with Shutdown:
// on the timer thread it must not wait for itself.
class SelfStopper : public IOnTimer {
 public:
  void OnTimer() override {
    on_timer_thread = OsTimer::OnTimerThread();
    if (calls.fetch_add(1) + 1 == 3) timer->Shutdown();
  }
  OsTimer* timer = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> on_timer_thread{false};
};

TEST(OsTimerTest, TimerStopsItselfFromItsCallback) {
  SelfStopper handler;
  OsTimer timer(5, &handler);
  handler.timer = &timer;
  ASSERT_EQ(0, timer.Initialize());
  ASSERT_TRUE(WaitUntil([&] { return handler.calls.load() >= 3; }, kWaitLimit));
  Sleep(50);
  EXPECT_EQ(3, handler.calls.load());
  EXPECT_TRUE(handler.on_timer_thread.load());
  EXPECT_FALSE(timer.IsArmed());
}

// A timer due at once whose first callback stops it: the callback must see
// the timer armed, even when it runs before Initialize has returned.
class FirstCallStops : public IOnTimer {
 public:
  void OnTimer() override {
    saw_armed = timer->IsArmed();
    timer->ShutdownNoWait();
    calls.fetch_add(1);
  }
  OsTimer* timer = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> saw_armed{false};
};

TEST(OsTimerTest, ImmediateTimerStopsItselfOnItsFirstCall) {
  for (int round = 0; round < 20; ++round) {
    FirstCallStops handler;
    OsTimer timer(0, 1, &handler);
    handler.timer = &timer;
    ASSERT_EQ(0, timer.Initialize());
    ASSERT_TRUE(WaitUntil([&] { return handler.calls.load() == 1; }, kWaitLimit));
    Sleep(5);
    EXPECT_EQ(1, handler.calls.load());
    EXPECT_TRUE(handler.saw_armed.load());
    EXPECT_FALSE(timer.IsArmed());
  }
}

// A one-shot handler that owns its timer, rearms itself twice with a new
// timer and then deletes its timer from the callback.
class Rearmer : public IOnTimer {
 public:
  void OnTimer() override {
    ++calls;
    timer->ShutdownNoWait();
    delete timer;
    timer = nullptr;
    if (calls < 3) {
      timer = new OsTimer(5, 0, this);
      timer->Initialize();
    } else {
      done = true;
    }
  }
  OsTimer* timer = nullptr;
  int calls = 0;
  std::atomic<bool> done{false};
};

TEST(OsTimerTest, OneShotTimerDeletesAndRearmsItself) {
  Rearmer handler;
  handler.timer = new OsTimer(5, 0, &handler);
  ASSERT_EQ(0, handler.timer->Initialize());
  ASSERT_TRUE(WaitUntil([&] { return handler.done.load(); }, kWaitLimit));
  EXPECT_EQ(3, handler.calls);
  EXPECT_EQ(nullptr, handler.timer);
}

// The callback deletes its handler and the timer (the handler owns it).
class SelfDeleting : public IOnTimer {
 public:
  explicit SelfDeleting(std::atomic<bool>* deleted) : deleted_(deleted) {
    timer_.reset(new OsTimer(5, 5, this));
  }
  ~SelfDeleting() override { *deleted_ = true; }
  int Start() { return timer_->Initialize(); }
  void OnTimer() override { delete this; }

 private:
  std::atomic<bool>* deleted_;
  std::unique_ptr<OsTimer> timer_;
};

TEST(OsTimerTest, PeriodicHandlerDeletesItselfAndItsTimer) {
  std::atomic<bool> deleted{false};
  SelfDeleting* handler = new SelfDeleting(&deleted);
  ASSERT_EQ(0, handler->Start());
  ASSERT_TRUE(WaitUntil([&] { return deleted.load(); }, kWaitLimit));
  Sleep(30);  // no further call reaches the deleted handler
}

}  // namespace
}  // namespace qn

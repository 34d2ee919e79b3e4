// The retry of passes that the peer refused because the pair was busy
// there: the delay of each attempt, the bookkeeping per pair on an injected
// clock, the thread that issues them, and two devices refusing each other.
#include "kernel/worker/SyncRetry.h"

#include <stdio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace {

TEST(SyncRetryTest, DelayOfEachAttempt) {
  const SyncRetryPolicy policy;  // 500 ms doubling up to 8000 ms, 8 attempts
  struct Case {
    const char* name;
    bool refused;
    int attempt;
    int64_t pass_ms;
    int jitter;
    bool retry;
    int delay_ms;
  };
  const Case cases[] = {
      {"not refused", false, 1, 0, 0, false, 0},
      {"no attempt counted", true, 0, 0, 0, false, 0},
      {"first, least jitter", true, 1, 0, 0, true, 250},
      {"first, most jitter", true, 1, 0, 999, true, 999},
      {"second", true, 2, 0, 0, true, 500},
      {"third, half jitter", true, 3, 0, 500, true, 2500},
      {"fourth", true, 4, 0, 0, true, 2000},
      {"fifth reaches the longest", true, 5, 0, 0, true, 4000},
      {"sixth stays there", true, 6, 0, 250, true, 7000},
      {"last attempt", true, 8, 0, 999, true, 15988},
      {"one too many", true, 9, 0, 0, false, 0},
      {"far too many", true, 1000, 0, 0, false, 0},
      {"a long pass waits longer", true, 1, 3000, 0, true, 1500},
      {"a long pass, with jitter", true, 2, 3000, 500, true, 3750},
      {"a short pass changes nothing", true, 3, 1500, 0, true, 1000},
      {"a pass longer than the longest", true, 1, 60000, 0, true, 4000},
      {"a long pass is not retried more often", true, 9, 3000, 0, false, 0},
      {"jitter below the range", true, 1, 0, -7, true, 250},
      {"jitter above the range", true, 1, 0, 5000, true, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncRetryStep step = DecideSyncRetry(policy, c.refused, c.attempt, c.pass_ms, c.jitter);
    EXPECT_EQ(c.retry, step.retry);
    EXPECT_EQ(c.delay_ms, step.delay_ms);
  }
  // A policy of its own: 10 ms doubling up to 25 ms, 3 attempts.
  const SyncRetryPolicy small{10, 25, 3};
  EXPECT_EQ(5, DecideSyncRetry(small, true, 1, 0, 0).delay_ms);
  EXPECT_EQ(10, DecideSyncRetry(small, true, 2, 0, 0).delay_ms);
  EXPECT_EQ(12, DecideSyncRetry(small, true, 3, 0, 0).delay_ms);
  EXPECT_FALSE(DecideSyncRetry(small, true, 4, 0, 0).retry);
}

using Issued = std::tuple<int, int, bool>;  // local, remote, manual

// A retry bookkeeping on an injected clock with no jitter, recording what
// it issues; pairs (1, 2) and (1, 3) are active.
class SyncRetryClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AbortEnableTreePair(1, 2);
    AbortEnableTreePair(1, 3);
  }
  void TearDown() override {
    ClearAbortFlag();
    AbortUninit();
  }

  std::vector<Issued> IssueAt(int64_t now) {
    issued_.clear();
    retry_.IssueDue(now);
    return issued_;
  }

  int64_t now_ = 1000;
  std::vector<Issued> issued_;
  SyncRetry retry_{[this](int l, int r, bool m) { issued_.emplace_back(l, r, m); },
                   SyncRetryPolicy(), [this] { return now_; }, [] { return 0; }};
};

TEST_F(SyncRetryClockTest, ARefusedPassIsIssuedOnceWhenDue) {
  retry_.OnPassStart(1, 2);
  retry_.OnPassEnd(1, 2, false, true);
  EXPECT_EQ(1250, retry_.DueAt(1, 2));
  EXPECT_TRUE(IssueAt(1249).empty());
  EXPECT_EQ(std::vector<Issued>{Issued(1, 2, false)}, IssueAt(1250));
  EXPECT_TRUE(IssueAt(5000).empty());
  EXPECT_EQ(-1, retry_.DueAt(1, 2));
  // A pass that was not refused leaves nothing to do.
  retry_.OnPassEnd(1, 3, false, false);
  EXPECT_EQ(-1, retry_.DueAt(1, 3));
}

TEST_F(SyncRetryClockTest, RefusalsInARowWaitLongerUntilOneIsNot) {
  std::vector<int64_t> waits;
  for (int i = 0; i < 4; ++i) {
    retry_.OnPassStart(1, 2);
    retry_.OnPassEnd(1, 2, false, true);
    waits.push_back(retry_.DueAt(1, 2) - now_);
    now_ = retry_.DueAt(1, 2);
    EXPECT_EQ(1u, IssueAt(now_).size());
  }
  EXPECT_EQ((std::vector<int64_t>{250, 500, 1000, 2000}), waits);
  // Another pair keeps its own count.
  retry_.OnPassEnd(1, 3, false, true);
  EXPECT_EQ(now_ + 250, retry_.DueAt(1, 3));
  // A pass that gets through starts the count over.
  retry_.OnPassStart(1, 2);
  retry_.OnPassEnd(1, 2, false, false);
  retry_.OnPassEnd(1, 2, false, true);
  EXPECT_EQ(now_ + 250, retry_.DueAt(1, 2));
}

TEST_F(SyncRetryClockTest, ALongPassWaitsLonger) {
  retry_.OnPassStart(1, 2);
  now_ += 3000;
  retry_.OnPassEnd(1, 2, false, true);
  EXPECT_EQ(now_ + 1500, retry_.DueAt(1, 2));
}

TEST_F(SyncRetryClockTest, ALaterPassReplacesTheWaitingRetry) {
  retry_.OnPassEnd(1, 2, false, true);
  // A change or the timer starts a pass of the pair before the retry is due.
  retry_.OnPassStart(1, 2);
  EXPECT_EQ(-1, retry_.DueAt(1, 2));
  EXPECT_TRUE(IssueAt(10000).empty());
  // Refused too: it counts as the second refusal in a row.
  retry_.OnPassEnd(1, 2, false, true);
  EXPECT_EQ(now_ + 500, retry_.DueAt(1, 2));
}

TEST_F(SyncRetryClockTest, RetriesAreBoundedInNumber) {
  int issued = 0;
  for (int i = 0; i < 20; ++i) {
    retry_.OnPassStart(1, 2);
    retry_.OnPassEnd(1, 2, false, true);
    if (retry_.DueAt(1, 2) < 0) break;
    now_ = retry_.DueAt(1, 2);
    issued += static_cast<int>(IssueAt(now_).size());
  }
  EXPECT_EQ(SyncRetryPolicy().max_attempts, issued);
  EXPECT_EQ(-1, retry_.DueAt(1, 2));
  // The next refusal, after a given-up series, starts a new one.
  retry_.OnPassEnd(1, 2, false, true);
  EXPECT_EQ(now_ + 250, retry_.DueAt(1, 2));
}

TEST_F(SyncRetryClockTest, AManualRequestStaysManualInItsRetries) {
  retry_.OnPassEnd(1, 2, true, true);
  retry_.OnPassStart(1, 2);  // an automatic pass replaced it, and was refused
  retry_.OnPassEnd(1, 2, false, true);
  EXPECT_EQ(std::vector<Issued>{Issued(1, 2, true)}, IssueAt(now_ + 1000));
}

TEST_F(SyncRetryClockTest, NothingIsIssuedWhileAbortingOrForAnInactivePair) {
  retry_.OnPassEnd(1, 2, false, true);
  AbortDisableTreePair(1, 2);
  EXPECT_TRUE(IssueAt(now_ + 500).empty());

  retry_.OnPassEnd(1, 3, false, true);
  AbortAll();
  EXPECT_TRUE(IssueAt(now_ + 500).empty());
  retry_.OnPassEnd(1, 3, false, true);
  ClearAbortFlag();
  EXPECT_EQ(-1, retry_.DueAt(1, 3));
  EXPECT_TRUE(IssueAt(now_ + 100000).empty());
}

// The thread on the real clock, with delays of a few milliseconds.
class SyncRetryThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { AbortEnableTreePair(1, 2); }
  void TearDown() override {
    ClearAbortFlag();
    AbortUninit();
  }
  static constexpr std::chrono::seconds kWaitLimit{5};
  std::atomic<int> issued_{0};
  SyncRetry::IssueFn count_ = [this](int, int, bool) { ++issued_; };
};

TEST_F(SyncRetryThreadTest, TheThreadIssuesADueRetry) {
  SyncRetry retry(count_, SyncRetryPolicy{5, 20, 3});
  retry.Start();
  retry.OnPassEnd(1, 2, false, true);
  EXPECT_TRUE(test::WaitUntil([&] { return issued_ == 1; }, kWaitLimit));
  EXPECT_EQ(-1, retry.DueAt(1, 2));
  retry.Stop();
  EXPECT_EQ(1, issued_);
}

TEST_F(SyncRetryThreadTest, StopAndTheAbortFlagEndTheWait) {
  const SyncRetryPolicy slow{600000, 600000, 3};
  {
    SyncRetry retry(count_, slow);
    retry.Start();
    retry.OnPassEnd(1, 2, false, true);
    const auto start = std::chrono::steady_clock::now();
    retry.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  SyncRetry retry(count_, slow);
  retry.Start();
  retry.OnPassEnd(1, 2, false, true);
  ASSERT_NE(-1, retry.DueAt(1, 2));
  AbortAll();
  EXPECT_TRUE(test::WaitUntil([&] { return retry.DueAt(1, 2) == -1; }, kWaitLimit));
  retry.Stop();
  EXPECT_EQ(0, issued_);
}

// Two devices with a pass of the same pair each, started together. A pass
// takes its side's lock of the pair; after |prepare| ms its transfer asks
// for the other side's lock: refused while the other side's pass holds it
// (the pass then goes on for |tail| ms and ends, refused), else the
// transfer holds it for |transfer| ms and the pair is in step. A pass
// issued while the other side's transfer holds this side's lock does not
// start. Each side has its own retry with a random jitter. The time until
// the pair is in step, or -1 when it never is.
struct Side {
  int prepare;
  int transfer;
  int tail;
};

int64_t MillisecondsToMeet(Side a, Side b, unsigned seed) {
  struct State {
    Side side;
    int64_t pass_start = -1;    // a pass runs
    int64_t pass_end = -1;      // a refused pass ends then
    bool transferring = false;  // and holds the other side's lock
    bool wanted = false;        // a retry was issued
  };
  State state[2] = {{a}, {b}};
  int64_t now = 0;
  std::mt19937 random(seed);
  std::vector<std::unique_ptr<SyncRetry>> retry;
  for (int i = 0; i < 2; ++i) {
    retry.emplace_back(new SyncRetry([&state, i](int, int, bool) { state[i].wanted = true; },
                                     SyncRetryPolicy(), [&now] { return now; },
                                     [&random] { return static_cast<int>(random() % 1000); }));
    state[i].pass_start = 0;
    retry[i]->OnPassStart(1, 2);
  }
  for (; now < 200000; now += 10) {
    for (int i = 0; i < 2; ++i) {
      State& self = state[i];
      State& other = state[1 - i];
      retry[i]->IssueDue(now);
      if (self.wanted && self.pass_start < 0 && !other.transferring) {
        self.pass_start = now;
        retry[i]->OnPassStart(1, 2);
      }
      self.wanted = false;
      if (self.pass_start < 0) continue;
      const int64_t ran = now - self.pass_start;
      if (self.pass_end >= 0) {
        if (now >= self.pass_end) {
          self.pass_start = self.pass_end = -1;
          retry[i]->OnPassEnd(1, 2, false, true);
        }
      } else if (!self.transferring && ran >= self.side.prepare) {
        if (other.pass_start >= 0) {
          self.pass_end = now + self.side.tail;
        } else {
          self.transferring = true;
        }
      } else if (self.transferring && ran >= self.side.prepare + self.side.transfer) {
        return now;
      }
    }
  }
  return -1;
}

TEST_F(SyncRetryClockTest, TwoDevicesRefusingEachOtherMeetWithinSeconds) {
  struct Case {
    const char* name;
    Side a, b;
  };
  const Case cases[] = {
      {"equal passes", {1000, 1000, 100}, {1000, 1000, 100}},
      {"a short pass and a long one", {800, 1500, 100}, {3000, 8000, 100}},
      {"long preparations", {4000, 500, 200}, {5000, 500, 200}},
      {"equal long passes", {3000, 3000, 200}, {3000, 3000, 200}},
      {"quick passes", {100, 100, 50}, {150, 100, 50}},
  };
  for (const Case& c : cases) {
    int64_t worst = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
      int64_t met = MillisecondsToMeet(c.a, c.b, seed);
      ASSERT_GE(met, 0) << c.name << " seed " << seed;
      worst = std::max(worst, met);
    }
    printf("%s: in step after %lld ms at worst\n", c.name, static_cast<long long>(worst));
    EXPECT_LT(worst, 40000) << c.name;
  }
}

}  // namespace
}  // namespace qn

/*
 * Tests the process-wide abort flag: AbortAll sets it, ClearAbortFlag clears it, and IsAborted
 * reads it, including from another thread.
 */
#include "kernel/utils/Abort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qn {
namespace {

TEST(AbortTest, FlagStaysSetUntilCleared) {
  ClearAbortFlag();
  EXPECT_FALSE(IsAborted());
  AbortAll();
  EXPECT_TRUE(IsAborted());
  AbortAll();
  EXPECT_TRUE(IsAborted());
  ClearAbortFlag();
  EXPECT_FALSE(IsAborted());
}

TEST(AbortTest, PollingLoopOnAnotherThreadSeesTheFlag) {
  // The flag is global and outlives a test, so each test clears it first and last.
  ClearAbortFlag();
  std::atomic<bool> stopped{false};
  std::thread loop([&] {
    while (!IsAborted()) std::this_thread::yield();
    stopped = true;
  });
  AbortAll();
  loop.join();
  EXPECT_TRUE(stopped.load());
  ClearAbortFlag();
}

}  // namespace
}  // namespace qn

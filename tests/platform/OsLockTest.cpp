/*
 * These tests check the threading primitives with real threads: OsMutex re-entry and exclusion,
 * RwLock sharing among readers, a waiting writer blocking later readers, writer progress under
 * constant reads, OsEvent staying set once signalled, and atomic counters. Threads report what
 * they saw through std::atomic flags, sleeps give other threads time to block, and WaitUntil
 * bounds a wait by kWaitLimit so that a failure ends the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel/platform/AtomicInt64.h"
#include "kernel/platform/OsEvent.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/RwLock.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace {

using std::chrono::milliseconds;
using test::WaitUntil;

// How long a thread may take to get in.
constexpr std::chrono::seconds kWaitLimit{2};

// The owning thread can lock the mutex twice without deadlock, and both releases are needed before
// another thread gets in.
TEST(OsMutexTest, OwnerMayTakeItAgain) {
  OsMutex mutex;
  {
    MutexAuto outer(&mutex);
    MutexAuto inner(&mutex);
  }
  // Fully released: another thread gets it.
  std::atomic<bool> got{false};
  std::thread other([&] {
    MutexAuto hold(&mutex);
    got = true;
  });
  // If a lock count were left behind, the other thread would block and the join would never
  // return.
  other.join();
  EXPECT_TRUE(got.load());
}

TEST(OsMutexTest, ExcludesOtherThreads) {
  OsMutex mutex;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        MutexAuto hold(&mutex);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 20000 increments is 80000; any increment lost to a race makes the total
  // smaller.
  EXPECT_EQ(80000, counter);
}

TEST(RwLockTest, ReadersShare) {
  RwLock lock;
  RwLockSharedGuard first(&lock);
  std::atomic<bool> second_in{false};
  std::thread reader([&] {
    // This shared acquire succeeds while the main thread still holds the first one.
    RwLockSharedGuard second(&lock);
    second_in = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return second_in.load(); }, kWaitLimit));
  reader.join();
}

// A reader inside; a writer waits; a reader that arrives after the writer
// waits until the writer has finished.
TEST(RwLockTest, WaitingWriterKeepsNewReadersOut) {
  RwLock lock;
  std::atomic<bool> writer_in{false}, writer_done{false}, late_reader_in{false};
  std::atomic<bool> late_reader_saw_writer_done{false};

  // Taken directly rather than through a guard, so the test chooses the moment of release.
  lock.AcquireShared();
  std::thread writer([&] {
    RwLockExclusiveGuard hold(&lock);
    writer_in = true;
    std::this_thread::sleep_for(milliseconds(50));
    writer_done = true;
  });
  // The sleep gives the writer time to block; writer_in still false shows it is waiting on the
  // held read lock.
  std::this_thread::sleep_for(milliseconds(50));  // the writer is queued
  EXPECT_FALSE(writer_in.load());

  std::thread late_reader([&] {
    RwLockSharedGuard hold(&lock);
    // Read while holding the lock: true only if the writer had finished before the late reader got
    // in.
    late_reader_saw_writer_done = writer_done.load();
    late_reader_in = true;
  });
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(late_reader_in.load());
  EXPECT_FALSE(writer_in.load());

  // Releasing the only reader admits the queued writer; the late reader must come after it.
  lock.ReleaseShared();
  writer.join();
  late_reader.join();
  EXPECT_TRUE(writer_in.load());
  EXPECT_TRUE(late_reader_saw_writer_done.load());
}

// Under a steady stream of readers a writer still gets in.
TEST(RwLockTest, WriterIsNotStarvedUnderLoad) {
  RwLock lock;
  std::atomic<bool> stop{false}, writer_in{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        RwLockSharedGuard hold(&lock);
        // Each reader holds for 200 microseconds and takes the lock again at once, so some reader
        // nearly always holds it.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  std::this_thread::sleep_for(milliseconds(20));
  // The writer must get in 20 times within the limit, not just once by chance.
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) {
      RwLockExclusiveGuard hold(&lock);
    }
    writer_in = true;
  });
  bool got_in = WaitUntil([&] { return writer_in.load(); }, kWaitLimit);
  // stop is set whether or not the writer got in, so that the readers end and the joins return.
  stop = true;
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_TRUE(got_in);
}

TEST(RwLockTest, WritersExcludeEachOtherAndReaders) {
  RwLock lock;
  int64_t value = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        RwLockExclusiveGuard hold(&lock);
        // value only ever grows by 2: 3 writers times 5000 times 2 is 30000.
        value += 2;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        RwLockSharedGuard hold(&lock);
        // An odd value would mean a reader saw a write in progress.
        if (value % 2 != 0) torn = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(30000, value);
  EXPECT_FALSE(torn.load());
}

TEST(OsEventTest, SignalledEventNeverBlocksAgain) {
  OsEvent event;
  ASSERT_EQ(0, event.Initialize(false));
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    event.Wait();
    woke = true;
  });
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_FALSE(woke.load());
  // Until Signal the waiter stays blocked, as woke still being false shows.
  EXPECT_EQ(0, event.Signal());
  waiter.join();
  // Five more waits return at once: nothing resets a signalled event.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, event.Wait());
  EXPECT_EQ(0, event.Destroy());
}

TEST(OsEventTest, InitiallySetAndUninitialised) {
  OsEvent set;
  ASSERT_EQ(0, set.Initialize(true));
  EXPECT_EQ(0, set.Wait());
  OsEvent never;
  // Wait and Signal on an event that was never initialized fail with -1 instead of blocking.
  EXPECT_EQ(-1, never.Wait());
  EXPECT_EQ(-1, never.Signal());
}

TEST(AtomicInt64Test, ConcurrentAddsAndSet) {
  AtomicInt64 counter(5);
  // FetchAndAdd returns the old value 5 and leaves 15.
  EXPECT_EQ(5, counter.FetchAndAdd(10));
  EXPECT_EQ(15, counter.Get());
  // A value past 32 bits checks that all 64 bits are kept.
  counter.Set(int64_t{1} << 40);
  EXPECT_EQ(int64_t{1} << 40, counter.Get());
  counter.Set(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) counter.FetchAndAdd(3);
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 10000 adds of 3 is 120000.
  EXPECT_EQ(120000, counter.Get());
}

TEST(AtomicInt64Test, Int32AddAndSubtractReturnOldValue) {
  int32_t counter = 10;
  // Both return the old value: AtomicAdd gives 10 and leaves 15, AtomicSubtract gives 15 and
  // leaves 8.
  EXPECT_EQ(10, AtomicAdd(&counter, 5));
  EXPECT_EQ(15, AtomicSubtract(&counter, 7));
  EXPECT_EQ(8, counter);
}

}  // namespace
}  // namespace qn

/*
 * Checks the thread wrappers: an OsThread subclass overrides Run, Startup launches it, Join waits
 * for it and ExitCode then gives Run's return value. OsRunnableThread runs an IRunnable instead
 * and, when its last constructor argument is true, has deleted it by the time Join returns. Job
 * counts its own destruction, so the tests can see which case happened.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "kernel/platform/OsRunnableThread.h"
#include "kernel/platform/OsThread.h"

namespace qn {
namespace {

class CountingThread : public OsThread {
 public:
  CountingThread() : OsThread("counting") {}
  int Run() override {
    // Read from inside Run, so IsStarted must already be true while the body runs; after Join it
    // reads false.
    saw_started = IsStarted();
    runs.fetch_add(1);
    return 7;
  }
  std::atomic<int> runs{0};
  bool saw_started = false;
};

TEST(OsThreadTest, RunsOnceAndJoins) {
  CountingThread thread;
  ASSERT_EQ(0, thread.Startup());
  EXPECT_EQ(0, thread.Join());
  EXPECT_EQ(1, thread.runs.load());
  EXPECT_TRUE(thread.saw_started);
  EXPECT_EQ(7, thread.ExitCode());
  EXPECT_FALSE(thread.IsStarted());
  // A second join returns at once.
  EXPECT_EQ(0, thread.Join());
}

TEST(OsThreadTest, JoinWithoutStartReturnsAtOnce) {
  CountingThread thread;
  EXPECT_EQ(0, thread.Join());
  EXPECT_EQ(0, thread.runs.load());
}

class NameThread : public OsThread {
 public:
  NameThread() : OsThread("a-rather-long-thread-name") {}
  int Run() override {
    // 32 bytes is more than the system keeps for a thread name, so the name read back is never cut
    // by this buffer.
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    seen = name;
    return 0;
  }
  std::string seen;
};

TEST(OsThreadTest, NameIsVisibleToTheSystem) {
  NameThread thread;
  ASSERT_EQ(0, thread.Startup());
  ASSERT_EQ(0, thread.Join());
  // The system keeps 15 bytes of it.
  EXPECT_EQ("a-rather-long-t", thread.seen);
}

class Job : public IRunnable {
 public:
  explicit Job(std::atomic<int>* deleted) : deleted_(deleted) {}
  ~Job() override { deleted_->fetch_add(1); }
  int Run() override { return 42; }

 private:
  std::atomic<int>* deleted_;
};

TEST(OsRunnableThreadTest, DeletesRunnableWhenAsked) {
  std::atomic<int> deleted{0};
  // With true, the thread takes ownership of the new Job and must delete it once.
  OsRunnableThread thread("runner", new Job(&deleted), true);
  ASSERT_EQ(0, thread.Startup());
  ASSERT_EQ(0, thread.Join());
  EXPECT_EQ(42, thread.ExitCode());
  EXPECT_EQ(1, deleted.load());
}

TEST(OsRunnableThreadTest, KeepsRunnableOtherwise) {
  std::atomic<int> deleted{0};
  // The Job lives on the stack, so with false the thread must leave it alone and the counter stays
  // 0.
  Job job(&deleted);
  OsRunnableThread thread("runner", &job, false);
  ASSERT_EQ(0, thread.Startup());
  ASSERT_EQ(0, thread.Join());
  EXPECT_EQ(42, thread.ExitCode());
  EXPECT_EQ(0, deleted.load());
}

TEST(OsRunnableThreadTest, NullRunnableEndsWithZero) {
  // A null runnable is accepted and ends with exit code 0.
  OsRunnableThread thread("empty", nullptr, true);
  ASSERT_EQ(0, thread.Startup());
  ASSERT_EQ(0, thread.Join());
  EXPECT_EQ(0, thread.ExitCode());
}

}  // namespace
}  // namespace qn

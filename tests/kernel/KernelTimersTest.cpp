#include "kernel/KernelTimers.h"

#include <errno.h>
#include <zmq.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/Selection.h"
#include "kernel/monitor/Monitor.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeInfo.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "kernel/worker/RefreshWorker.h"
#include "kernel/RouterTestUtil.h"
#include "monitor/RefusingFsMonitor.h"
#include "utils/TreeFixture.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SkipRuleTest, RunsOncePerLimitAndAfterTheClockWentBack) {
  struct Case {
    int64_t last;
    int64_t now;
    bool runs;
    int64_t last_after;
  };
  const Case cases[] = {
      {-1, 1000, true, 1000},          // never ran
      {1000, 1000, false, 1000},       // just ran
      {1000, 1059, false, 1000},       // within 60 s
      {1000, 1060, true, 1060},        // 60 s later
      {1000, 1000 - 3600, true, -2600},  // the clock went back an hour
  };
  for (const Case& c : cases) {
    int64_t last = c.last;
    EXPECT_EQ(c.runs, TakeSkipRule(c.now, 60, &last)) << c.last << " " << c.now;
    EXPECT_EQ(c.last_after, last) << c.last << " " << c.now;
  }
}

// The jobs' requests as the router's fronters would receive them.
class TimerJobsTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    InitGlobalContext();
    inner_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PULL, 0));
    ASSERT_EQ(ERR_SUCCESS, inner_->Bind(kInnerPullFronterUri));
    sync_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PULL, 0));
    ASSERT_EQ(ERR_SUCCESS, sync_->Bind(kSyncFronterUri));
  }
  void TearDown() override {
    inner_.reset();
    sync_.reset();
    CleanupGlobalContext();
    TreeStoreTest::TearDown();
  }
  // The message codes waiting on |socket|.
  static std::vector<int> Codes(const ZmqSocket& socket) {
    std::vector<int> codes;
    for (;;) {
      zmq_msg_t frame;
      zmq_msg_init(&frame);
      if (zmq_msg_recv(&frame, socket.handle(), ZMQ_DONTWAIT) < 0) {
        zmq_msg_close(&frame);
        return codes;
      }
      MsgHead head;
      if (head.ParseFromArray(zmq_msg_data(&frame), zmq_msg_size(&frame))) {
        codes.push_back(head.code());
      }
      while (zmq_msg_more(&frame)) {
        zmq_msg_close(&frame);
        zmq_msg_init(&frame);
        (void)zmq_msg_recv(&frame, socket.handle(), 0);
      }
      zmq_msg_close(&frame);
    }
  }

  std::unique_ptr<ZmqSocket> inner_;
  std::unique_ptr<ZmqSocket> sync_;
};

// With an injected clock: each job runs once in its limit, and again after
// the clock was set back.
TEST_F(TimerJobsTest, SkipRulesWithAnInjectedClock) {
  int sync_id = NewSync("s");
  SyncTree one;
  ASSERT_EQ(ERR_SUCCESS, one.Create(sync_id, MakeDir("one")));
  SyncTree two;
  ASSERT_EQ(ERR_SUCCESS, two.Create(sync_id, MakeDir("two")));
  std::atomic<int64_t> now{50000};
  KernelTimers timers([] { return false; }, [&] { return now.load(); });

  timers.device_info()->OnTimer();
  timers.sync()->OnTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ((std::vector<int>{MC_ISSUE_DEVICE_INFO_REQUEST, MC_ISSUE_PUSH_DEVICE_INFO_REQUEST}),
            Codes(*inner_));
  EXPECT_EQ(2u, Codes(*sync_).size());  // both directions of the pair

  now += 59;
  timers.device_info()->OnTimer();
  timers.sync()->OnTimer();
  now += 200;  // device information may run again, the sync not yet
  timers.device_info()->OnTimer();
  timers.sync()->OnTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(2u, Codes(*inner_).size());
  EXPECT_TRUE(Codes(*sync_).empty());

  now -= 3600;
  timers.device_info()->OnTimer();
  timers.sync()->OnTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(2u, Codes(*inner_).size());
  EXPECT_EQ(2u, Codes(*sync_).size());
}

// A background wake-up keeps the route open for minutes; shut-down and the
// return to the foreground end that wait at once.
class BackgroundTest : public TreeStoreTest {};

TEST_F(BackgroundTest, WaitEndsAtOnceOnShutdownAndForeground) {
  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  RunningRouter router(port);
  ASSERT_EQ(ERR_SUCCESS, router.Start());
  for (int round = 0; round < 2; ++round) {
    KernelTimers timers([] { return true; });
    ASSERT_EQ(ERR_SUCCESS, timers.EnterBackground(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // now waiting
    Clock::time_point start = Clock::now();
    if (round == 0) {
      timers.Stop();
    } else {
      timers.StopBackground();
      EXPECT_EQ(ERR_SUCCESS, timers.ResumeForeground());
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << round;
  }
}

// A tree whose root went is refreshed by every check; once its root is back
// and the refresh has enabled it, the checker ends. With no root missing it
// checks once and ends.
class TreeRootCheckerTest : public TreeStoreTest {};

TEST_F(TreeRootCheckerTest, FollowsARootThatComesBack) {
  ASSERT_TRUE(AbortInit());
  {
    TreeRootChecker idle(10, 10);
    ASSERT_EQ(0, idle.Start());
    for (int i = 0; i < 100 && idle.IsRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_TRUE(issuer_.refreshes.empty());
  }

  int sync_id = NewSync("s");
  std::string root = MakeDir("tree");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  ASSERT_EQ(0, OsDeleteDirectories(root, true));
  RefreshHandler::RefreshTree(tree.id());  // marks the root gone

  TreeRootChecker checker(10, 10);
  ASSERT_EQ(0, checker.Start());
  auto refreshes = [&] {
    std::lock_guard<std::mutex> lock(issuer_.mutex);
    return issuer_.refreshes;
  };
  for (int i = 0; i < 100 && refreshes().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(refreshes().size(), 2u);
  EXPECT_EQ(tree.id(), refreshes().front());
  EXPECT_TRUE(checker.IsRunning());

  ASSERT_EQ(0, OsCreateDirectory(root, false));
  RefreshHandler::RefreshTree(tree.id());  // what the refresh worker does
  for (int i = 0; i < 100 && checker.IsRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(checker.IsRunning());
  size_t seen = refreshes().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(seen, refreshes().size());
}

// A tree whose root is there but whose watch a limit of the system refuses
// runs all the same: enabled, not shown as a missing root, scanned, and its
// new rows ask for syncs; back after it had gone, it is enabled and scanned
// again. The root checks scan it and try its watch again until the watch is
// taken, and then end.
TEST_F(TreeRootCheckerTest, RootRefusedForALimitRunsOnScansUntilItsWatchIsTaken) {
  ASSERT_TRUE(AbortInit());
  InitGlobalContext();
  for (int limit : {ENOSPC, EMFILE}) {
    SCOPED_TRACE(limit);
    const std::string name = "limited-" + std::to_string(limit);
    MonitorOptions options;
    options.listener_endpoint = "inproc://test-checker-listener-" + name;
    options.inner_endpoint = "inproc://test-checker-inner-" + name;
    options.exit_endpoint = "inproc://test-checker-exit-" + name;
    RefusingFsMonitor fs;
    Monitor monitor(options, &fs);
    ASSERT_EQ(ERR_SUCCESS, monitor.Startup());
    const std::string root = MakeDir(name);
    fs.Refuse(root, limit);
    const int sync_id = NewSync(name);
    SyncTree tree;
    ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
    EXPECT_TRUE(monitor.IsWatchWaiting(root));
    auto expect_running = [&] {
      std::unique_ptr<Tree> stored(Tree::GetById(tree.id()));
      ASSERT_NE(nullptr, stored);
      EXPECT_TRUE(stored->is_enabled());
      EXPECT_EQ(TableTree::ROOT_STATUS_PRESENT, stored->root_status());
      TreeInfo shown;
      ASSERT_EQ(ERR_SUCCESS, stored->ToTreeInfo(&shown));
      EXPECT_EQ(0, shown.is_root_moved);
    };
    auto has_row = [&](const char* path) {
      Selection where("%s = ?", "path");
      where.BindString(path);
      return GetContentResolver()->QueryIntWithSelection(GenTreeProviderFileUri(tree.uuid()),
                                                         "status", -1, &where) == 1;
    };
    expect_running();

    WriteFileForTest(root + "/f");
    issuer_.Clear();
    RefreshHandler::RefreshTree(tree.id());
    EXPECT_TRUE(has_row("/f"));
    {
      std::lock_guard<std::mutex> lock(issuer_.mutex);
      EXPECT_NE(issuer_.local_tree_syncs.end(),
                std::find(issuer_.local_tree_syncs.begin(), issuer_.local_tree_syncs.end(),
                          std::make_pair(sync_id, tree.id())));
    }

    // Gone, then back while the limit still holds.
    ASSERT_EQ(0, OsDeleteDirectories(root, true));
    RefreshHandler::RefreshTree(tree.id());
    ASSERT_EQ(0, OsCreateDirectory(root, false));
    WriteFileForTest(root + "/g");
    RefreshHandler::RefreshTree(tree.id());
    expect_running();
    EXPECT_TRUE(has_row("/g"));

    issuer_.Clear();
    TreeRootChecker checker(10, 10);
    ASSERT_EQ(0, checker.Start());
    auto refreshes = [&] {
      std::lock_guard<std::mutex> lock(issuer_.mutex);
      return std::count(issuer_.refreshes.begin(), issuer_.refreshes.end(), tree.id());
    };
    ASSERT_TRUE(WaitUntil([&] { return refreshes() >= 2; }, std::chrono::seconds(10)));
    EXPECT_TRUE(checker.IsRunning());
    EXPECT_FALSE(fs.IsWatched(root));

    fs.Accept(root);
    ASSERT_TRUE(WaitUntil([&] { return !checker.IsRunning(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(fs.IsWatched(root));
    EXPECT_FALSE(monitor.IsWatchWaiting(root));
    checker.Stop();
    monitor.Shutdown();
  }
}

}  // namespace
}  // namespace test
}  // namespace qn

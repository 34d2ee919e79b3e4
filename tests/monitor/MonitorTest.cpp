/*
 * Runs Monitor against the real file system and the socket endpoints it is given. The fixture
 * binds the PULL "inner" socket and the PUB "exit" socket, creates a sync tree under a fresh
 * directory, and StartMonitor starts a Monitor and watches that root. NextReport and Reports stand
 * in for the inner workers, receiving the requests the monitor pushes. Other tests cover startup
 * and shutdown order, the exit broadcast, rescans after lost notifications, and roots refused for
 * system limits through RefusingFsMonitor.
 */
#include "kernel/monitor/Monitor.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/monitor/FsMonitor.h"
#include "kernel/monitor/MonitorReportEventRequest.h"
#include "kernel/monitor/QoDirChangeHandler.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "monitor/RefusingFsMonitor.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

// Short timing so that a test waits a fraction of a second per flush.
constexpr int64_t kFlushMs = 300;
// The quiet time is well under the flush period, so merged events are ready by the next flush.
constexpr int64_t kQuietMs = 60;

class MonitorTest : public test::TreeStoreTest {
 protected:
  void SetUp() override {
    test::TreeStoreTest::SetUp();
    InitGlobalContext();
    // The process id plus a counter makes each test's inproc endpoint names unique, so one test
    // never binds a name another already used.
    std::string suffix = std::to_string(getpid()) + "-" + std::to_string(++count_);
    options_.listener_endpoint = "inproc://test-monitor-listener-" + suffix;
    options_.inner_endpoint = "inproc://test-monitor-inner-" + suffix;
    options_.exit_endpoint = "inproc://test-monitor-exit-" + suffix;
    options_.flush_ms = kFlushMs;
    options_.quiet_ms = kQuietMs;
    // Both sockets are bound before any Monitor starts, so the test receives its pushes and sends
    // the exit broadcast.
    inner_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PULL, 0));
    ASSERT_EQ(ERR_SUCCESS, inner_->Bind(options_.inner_endpoint.c_str()));
    exit_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PUB, 0));
    ASSERT_EQ(ERR_SUCCESS, exit_->Bind(options_.exit_endpoint.c_str()));

    root_ = MakeDir("tree");
    int sync_id = NewSync("s");
    SyncTree tree;
    ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root_));
    tree_id_ = tree.id();
    ASSERT_TRUE(AbortInit());
  }

  // The monitor is shut down before the sockets on its endpoints are closed.
  void TearDown() override {
    if (monitor_) monitor_->Shutdown();
    monitor_.reset();
    inner_.reset();
    exit_.reset();
    test::TreeStoreTest::TearDown();
  }

  void StartMonitor() {
    monitor_.reset(new Monitor(options_, &fs_monitor_));
    ASSERT_EQ(ERR_SUCCESS, monitor_->Startup());
    ASSERT_EQ(ERR_SUCCESS, monitor_->AddWatch(root_));
  }

  // The next pushed report, or false after |timeout_ms|.
  bool NextReport(MsgMonitorReportEventRequest* out, int timeout_ms) {
    zmq_pollitem_t item = {inner_->handle(), 0, ZMQ_POLLIN, 0};
    // A zero or negative result from zmq_poll (timeout or error) ends the wait with false.
    if (zmq_poll(&item, 1, timeout_ms) <= 0) return false;
    MonitorReportEventRequest request;
    if (Response::RecvFrom(request, *inner_) != ERR_SUCCESS) return false;
    // Swap moves the body into |out| without copying it.
    out->Swap(&request.body);
    return true;
  }

  // Every report until none comes for two flush periods.
  std::vector<MsgMonitorReportEventRequest> Reports() {
    // Each wait lasts 2 * 300 + 200 = 800 ms, so draining takes at least that long after the last
    // report.
    std::vector<MsgMonitorReportEventRequest> all;
    MsgMonitorReportEventRequest one;
    while (NextReport(&one, static_cast<int>(2 * kFlushMs + 200))) all.push_back(one);
    return all;
  }

  // path -> types seen, in order, over all reports.
  static std::map<std::string, std::vector<int>> ByPath(
      const std::vector<MsgMonitorReportEventRequest>& reports) {
    std::map<std::string, std::vector<int>> out;
    for (const auto& report : reports) {
      for (const auto& event : report.events()) out[event.path()].push_back(event.type());
    }
    return out;
  }

  static int count_;
  MonitorOptions options_;
  FsMonitor fs_monitor_;
  std::unique_ptr<Monitor> monitor_;
  std::unique_ptr<ZmqSocket> inner_;
  std::unique_ptr<ZmqSocket> exit_;
  std::string root_;
  int tree_id_ = -1;
};

int MonitorTest::count_ = 0;

// Before Startup, AddWatch and DelWatch return ERR_NOT_STARTUP. Startup makes this monitor the
// global tree watcher, and a missing directory is refused with ERR_MONITOR. After Shutdown, the
// global watcher is another object that refuses watches. The same Monitor can start again.
TEST_F(MonitorTest, WatchBeforeStartupIsRefusedAndStartupRegistersAsTreeWatcher) {
  Monitor monitor(options_, &fs_monitor_);
  EXPECT_EQ(ERR_NOT_STARTUP, monitor.AddWatch(root_));
  EXPECT_EQ(ERR_NOT_STARTUP, monitor.DelWatch(root_));
  ASSERT_EQ(ERR_SUCCESS, monitor.Startup());
  EXPECT_EQ(&monitor, GetTreeWatcher());
  EXPECT_EQ(ERR_MONITOR, monitor.AddWatch(home_ + "/missing"));
  // Shut down without the kernel's exit broadcast: the thread still ends.
  monitor.Shutdown();
  EXPECT_NE(&monitor, GetTreeWatcher());
  EXPECT_EQ(ERR_NOT_STARTUP, GetTreeWatcher()->AddWatch(root_));
  // And starts again.
  ASSERT_EQ(ERR_SUCCESS, monitor.Startup());
  EXPECT_EQ(ERR_SUCCESS, monitor.AddWatch(root_));
  monitor.Shutdown();
}

// Twenty quick writes to one file must come out as one modification in one report.
TEST_F(MonitorTest, BurstOfWritesIsOneModificationInOneReport) {
  StartMonitor();
  std::string file = root_ + "/a.txt";
  for (int i = 0; i < 20; ++i) test::WriteFileForTest(file);
  std::vector<MsgMonitorReportEventRequest> reports = Reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(root_, reports[0].tree_root());
  ASSERT_EQ(1, reports[0].events_size());
  EXPECT_EQ(file, reports[0].events(0).path());
  EXPECT_EQ(ET_MODIFY, reports[0].events(0).type());
}

// The expected map covers every path and type seen. A folder moved in reports a creation for
// itself and for each file. A rename inside reports both halves, and a folder moved out is a
// deletion. The deleted tree reports the folder and its file. Writes under "$RECYCLE.BIN" and to
// ".qntm777" must not appear.
TEST_F(MonitorTest, RealFolderChangesReachTheInnerWorkers) {
  // Prepared outside the tree: a folder with three files to move in, and a
  // file and a folder inside to rename, move out and delete.
  std::string outside = MakeDir("outside");
  for (const char* name : {"/1", "/2", "/3"}) test::WriteFileForTest(outside + name);
  test::WriteFileForTest(root_ + "/old");
  ASSERT_EQ(0, mkdir((root_ + "/leaving").c_str(), 0755));
  ASSERT_EQ(0, mkdir((root_ + "/doomed").c_str(), 0755));
  test::WriteFileForTest(root_ + "/doomed/f");
  ASSERT_EQ(0, mkdir((root_ + "/$RECYCLE.BIN").c_str(), 0755));
  StartMonitor();

  ASSERT_EQ(0, rename(outside.c_str(), (root_ + "/in").c_str()));
  ASSERT_EQ(0, rename((root_ + "/old").c_str(), (root_ + "/new").c_str()));
  ASSERT_EQ(0, rename((root_ + "/leaving").c_str(), (home_ + "/left").c_str()));
  ASSERT_EQ(0, OsDeleteDirectories(root_ + "/doomed", true));
  test::WriteFileForTest(root_ + "/$RECYCLE.BIN/junk");
  test::WriteFileForTest(root_ + "/.qntm777");

  std::vector<MsgMonitorReportEventRequest> reports = Reports();
  std::map<std::string, std::vector<int>> seen = ByPath(reports);
  std::map<std::string, std::vector<int>> expected = {
      {root_ + "/in", {ET_CREATE}},         {root_ + "/in/1", {ET_CREATE}},
      {root_ + "/in/2", {ET_CREATE}},       {root_ + "/in/3", {ET_CREATE}},
      {root_ + "/old", {ET_MOVE_FROM}},     {root_ + "/new", {ET_MOVE_TO}},
      {root_ + "/leaving", {ET_DELETE}},    {root_ + "/doomed", {ET_DELETE}},
      {root_ + "/doomed/f", {ET_DELETE}},
  };
  EXPECT_EQ(expected, seen);
  // Both halves of the rename carry one cookie.
  int64_t from = -1, to = -2;
  for (const auto& report : reports) {
    for (const auto& event : report.events()) {
      if (event.type() == ET_MOVE_FROM) from = event.file_move_cookie();
      if (event.type() == ET_MOVE_TO) to = event.file_move_cookie();
    }
  }
  EXPECT_EQ(from, to);
  EXPECT_GT(from, 0);
}

// An event handed back through ReportEvent must come out on the inner socket within three flush
// periods.
TEST_F(MonitorTest, ReportEventIsLookedAtAgain) {
  StartMonitor();
  MsgReportEvent event;
  event.set_path(root_ + "/again");
  event.set_type(ET_MODIFY);
  event.set_file_move_cookie(0);
  monitor_->ReportEvent(root_, event);
  MsgMonitorReportEventRequest report;
  ASSERT_TRUE(NextReport(&report, static_cast<int>(kFlushMs * 3)));
  ASSERT_EQ(1, report.events_size());
  EXPECT_EQ(root_ + "/again", report.events(0).path());
}

TEST_F(MonitorTest, ExitBroadcastEndsTheThread) {
  StartMonitor();
  zmq_msg_t message;
  zmq_msg_init(&message);
  // An empty message on the exit socket is the broadcast; after it, Shutdown must leave the
  // monitor stopped.
  ASSERT_EQ(0, zmq_msg_send(&message, exit_->handle(), 0));
  monitor_->Shutdown();
  EXPECT_FALSE(monitor_->started());
}

TEST_F(MonitorTest, LostNotificationsRescanTheWholeTree) {
  issuer_.Clear();
  // The handler resolves the tree id of |root_|. Losing events must ask for a refresh of that
  // whole tree, which issuer_ records under its mutex.
  QoDirChangeHandler handler(root_, nullptr);
  EXPECT_EQ(tree_id_, handler.tree_id());
  handler.OnEventsLost();
  std::lock_guard<std::mutex> lock(issuer_.mutex);
  EXPECT_EQ(std::vector<int>{tree_id_}, issuer_.refreshes);
}

// Keeps every logged text.
class KeptLog : public ILogger {
 public:
  // Lines are kept under a mutex because the monitor's thread may log while the test reads them.
  void Log(int /*level*/, const char* /*file*/, int /*line*/, const char* /*time_text*/,
           int /*thread_id*/, const char* text, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text, length);
  }
  // How many lines hold both |one| and |other|.
  int Count(const std::string& one, const std::string& other) {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const std::string& line : lines_) {
      count += line.find(one) != std::string::npos && line.find(other) != std::string::npos;
    }
    return count;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A root refused for a limit of the system is no failure for the trees: its
// watch waits, logged once with the limit's name however often it is tried,
// until a retry takes it or the root is unwatched. An unreadable root is
// refused.
TEST_F(MonitorTest, RootRefusedForALimitWaitsForItsWatch) {
  struct Case {
    int error;
    err_t result;
    const char* logged;  // the limit's name, or null: the root does not wait
  };
  // Running out of watches or instances makes AddWatch succeed while the root waits, and the
  // limit's name is logged. A permission error fails with ERR_MONITOR and leaves nothing waiting.
  const Case cases[] = {
      {ENOSPC, ERR_SUCCESS, "fs.inotify.max_user_watches"},
      {EMFILE, ERR_SUCCESS, "fs.inotify.max_user_instances"},
      {EACCES, ERR_MONITOR, nullptr},
  };
  KeptLog log;
  ILogger* previous = GetLogger();
  // The global logger is swapped for this test and restored at the end.
  SetLogger(&log);
  test::RefusingFsMonitor fs;
  Monitor monitor(options_, &fs);
  ASSERT_EQ(ERR_SUCCESS, monitor.Startup());
  std::map<int, std::string> roots;
  for (const Case& one : cases) {
    SCOPED_TRACE(one.error);
    const std::string root = MakeDir("refused-" + std::to_string(one.error));
    roots[one.error] = root;
    fs.Refuse(root, one.error);
    EXPECT_EQ(one.result, monitor.AddWatch(root));
    // A second attempt gives the same result, and the count below stays at one log line.
    EXPECT_EQ(one.result, monitor.AddWatch(root));
    EXPECT_EQ(one.logged != nullptr, monitor.IsWatchWaiting(root));
    if (one.logged != nullptr) {
      EXPECT_EQ(1, log.Count(root, one.logged));
    }
  }

  std::vector<std::string> watched;
  std::vector<std::string> waiting;
  monitor.RetryWaitingWatches(&watched, &waiting);
  EXPECT_TRUE(watched.empty());
  // Neither root is watched yet. Retrying adds no new log line for the ENOSPC root.
  EXPECT_EQ((std::vector<std::string>{roots[EMFILE], roots[ENOSPC]}), waiting);
  EXPECT_EQ(1, log.Count(roots[ENOSPC], "fs.inotify.max_user_watches"));

  // The limit no longer holds for one: watched, and its wait is over.
  fs.Accept(roots[ENOSPC]);
  watched.clear();
  waiting.clear();
  monitor.RetryWaitingWatches(&watched, &waiting);
  EXPECT_EQ(std::vector<std::string>{roots[ENOSPC]}, watched);
  EXPECT_EQ(std::vector<std::string>{roots[EMFILE]}, waiting);
  EXPECT_TRUE(fs.IsWatched(roots[ENOSPC]));
  EXPECT_FALSE(monitor.IsWatchWaiting(roots[ENOSPC]));

  // A root unwatched (its tree removed) waits no more.
  EXPECT_EQ(ERR_SUCCESS, monitor.DelWatch(roots[EMFILE]));
  watched.clear();
  waiting.clear();
  monitor.RetryWaitingWatches(&watched, &waiting);
  EXPECT_TRUE(watched.empty());
  EXPECT_TRUE(waiting.empty());
  monitor.Shutdown();
  SetLogger(previous);
}

}  // namespace
}  // namespace qn

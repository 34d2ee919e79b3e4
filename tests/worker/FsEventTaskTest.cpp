#include "kernel/worker/FsEventTask.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/monitor/FsMonitor.h"
#include "kernel/monitor/Monitor.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/Tree.h"
#include "kernel/worker/InnerWorker.h"
#include "kernel/worker/RefreshWorker.h"
#include "kernel/RouterTestUtil.h"
#include "monitor/RecordingHistory.h"
#include "platform/NoFileAccessOverride.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace test {
namespace {

class RefreshListener : public IEventListener {
 public:
  void OnRefreshStart(int sync_id, int) override { Add("start " + std::to_string(sync_id)); }
  void OnRefreshFinish(int sync_id, int) override { Add("finish " + std::to_string(sync_id)); }
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

// Counts the files it hashes.
class CountingTask : public FsEventTask {
 public:
  using FsEventTask::FsEventTask;
  std::vector<std::string> hashed;

 protected:
  err_t ComputeSha1(const std::string& full_path, std::string* out) override {
    hashed.push_back(full_path);
    return FsEventTask::ComputeSha1(full_path, out);
  }
};

struct Row {
  int status;
  std::string sha1;
};

class FsEventTaskTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    ASSERT_TRUE(AbortInit());
    root_ = MakeDir("tree");
    sync_id_ = NewSync("s");
    SyncTree tree;
    ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id_, root_));
    tree_id_ = tree.id();
    uuid_ = tree.uuid();
    GetEventNotifier()->SetListener(&listener_);
  }
  void TearDown() override {
    GetEventNotifier()->SetListener(nullptr);
    TreeStoreTest::TearDown();
  }

  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(root_ + relative, std::ios::binary | std::ios::trunc) << text;
  }
  void Mkdir(const std::string& relative) {
    ASSERT_EQ(0, mkdir((root_ + relative).c_str(), 0755));
  }
  void Event(MsgMonitorReportEventRequest* report, const std::string& path, int type,
             int64_t cookie = 0) {
    MsgReportEvent* event = report->add_events();
    event->set_path(path[0] == '/' && path.compare(0, root_.size(), root_) != 0 ? root_ + path
                                                                                 : path);
    event->set_type(static_cast<MsgReportEventType>(type));
    event->set_file_move_cookie(cookie);
  }
  MsgMonitorReportEventRequest Report() {
    MsgMonitorReportEventRequest report;
    report.set_tree_root(root_);
    return report;
  }
  err_t RunTask(const MsgMonitorReportEventRequest& report, std::vector<std::string>* hashed) {
    CountingTask task(uuid_, tree_id_, kScanModeWrite, report);
    task.set_history_manager(&history_);
    err_t err = task.Run();
    if (hashed != nullptr) *hashed = task.hashed;
    return err;
  }

  // Every row: path -> (status, sha1).
  std::map<std::string, Row> Rows() {
    std::map<std::string, Row> rows;
    const char* projection[] = {"path", "status", "sha1"};
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
        GenTreeProviderFileUri(uuid_), projection, 3, nullptr, "path"));
    while (cursor != nullptr && cursor->MoveToNext()) {
      rows[cursor->GetString(0)] = Row{cursor->GetInt(1), cursor->GetString(2)};
    }
    return rows;
  }
  // Paths of the normal rows.
  std::vector<std::string> Normal() {
    std::vector<std::string> out;
    for (const auto& row : Rows()) {
      if (row.second.status == 1) out.push_back(row.first);
    }
    return out;
  }
  // Brings the table in line with the disk, as the start's scan does.
  void Scan() {
    MsgMonitorReportEventRequest report = Report();
    std::vector<std::unique_ptr<FileStat>> entries;
    FsEventTask walker(uuid_, tree_id_, kScanModeWrite, report);
    walker.Walk(root_, &entries);
    for (const auto& entry : entries) Event(&report, root_ + entry->path, ET_CREATE);
    ASSERT_EQ(ERR_SUCCESS, RunTask(report, nullptr));
    history_.lines.clear();
  }

  std::string root_;
  std::string uuid_;
  int sync_id_ = -1;
  int tree_id_ = -1;
  RefreshListener listener_;
  RecordingHistory history_;
};

TEST_F(FsEventTaskTest, CreateModifyAndDeleteBecomeRowChanges) {
  Mkdir("/d");
  Write("/d/a", "aaa");
  Write("/d/b", "bbb");
  Write("/f", "one");
  Scan();
  ASSERT_EQ((std::vector<std::string>{"/d", "/d/a", "/d/b", "/f"}), Normal());
  std::string old_sha1 = Rows()["/f"].sha1;

  // A new file, a changed one, a folder deleted with its contents.
  Write("/g", "new");
  Write("/f", "changed");
  ASSERT_EQ(0, OsDeleteDirectories(root_ + "/d", true));
  MsgMonitorReportEventRequest report = Report();
  Event(&report, "/g", ET_CREATE);
  Event(&report, "/f", ET_MODIFY);
  Event(&report, "/d", ET_DELETE);
  ASSERT_EQ(ERR_SUCCESS, RunTask(report, nullptr));
  EXPECT_EQ((std::vector<std::string>{"/f", "/g"}), Normal());
  std::map<std::string, Row> rows = Rows();
  EXPECT_NE(old_sha1, rows["/f"].sha1);
  EXPECT_FALSE(rows["/f"].sha1.empty());
  for (const char* gone : {"/d", "/d/a", "/d/b"}) EXPECT_EQ(2, rows[gone].status) << gone;
  std::vector<HistoryLine> expected = {
      {HistoryInfo::kCodeModified, root_ + "/f", ""},
      {HistoryInfo::kCodeDeleted, root_ + "/d/a", ""},
      {HistoryInfo::kCodeDeleted, root_ + "/d/b", ""},
      {HistoryInfo::kCodeDeleted, root_ + "/d", ""},
      {HistoryInfo::kCodeAdded, root_ + "/g", ""},
  };
  EXPECT_EQ(expected, history_.lines);
}

// A folder moved inside the tree keeps its digests (nothing is read) and
// its history shows renames.
TEST_F(FsEventTaskTest, MovedFolderBecomesRenamesWithoutReading) {
  Mkdir("/src");
  Write("/src/a", "aaa");
  Write("/src/b", "bbb");
  Scan();
  std::map<std::string, Row> before = Rows();
  ASSERT_EQ(0, rename((root_ + "/src").c_str(), (root_ + "/dst").c_str()));
  MsgMonitorReportEventRequest report = Report();
  Event(&report, "/src", ET_MOVE_FROM, 7);
  Event(&report, "/dst", ET_MOVE_TO, 7);
  std::vector<std::string> hashed;
  ASSERT_EQ(ERR_SUCCESS, RunTask(report, &hashed));
  EXPECT_TRUE(hashed.empty());
  EXPECT_EQ((std::vector<std::string>{"/dst", "/dst/a", "/dst/b"}), Normal());
  std::map<std::string, Row> after = Rows();
  EXPECT_EQ(before["/src/a"].sha1, after["/dst/a"].sha1);
  EXPECT_EQ(before["/src/b"].sha1, after["/dst/b"].sha1);
  int renames = 0;
  for (const HistoryLine& line : history_.lines) {
    if (line.code == HistoryInfo::kCodeRenamed) ++renames;
  }
  EXPECT_EQ(2, renames);
}

// Halves without partner: a move out removes, a move in inserts with fresh
// digests; a folder moved while one of its files went is rescanned and every
// row ends right. The file's deletion, reported too, names a row the rescan
// removed already: the run still succeeds (no row is written twice).
TEST_F(FsEventTaskTest, UnpairedAndPartlyMatchedMoves) {
  Mkdir("/out");
  Write("/out/x", "x");
  Mkdir("/part");
  Write("/part/a", "a");
  Write("/part/b", "b");
  Write("/part/c", "c");
  Scan();
  std::string outside = MakeDir("outside");
  std::ofstream(outside + "/y") << "y";
  ASSERT_EQ(0, rename((root_ + "/out").c_str(), (home_ + "/away").c_str()));
  ASSERT_EQ(0, rename(outside.c_str(), (root_ + "/in").c_str()));
  ASSERT_EQ(0, unlink((root_ + "/part/a").c_str()));
  ASSERT_EQ(0, rename((root_ + "/part").c_str(), (root_ + "/moved").c_str()));

  MsgMonitorReportEventRequest report = Report();
  Event(&report, "/out", ET_MOVE_FROM, 1);
  Event(&report, "/in", ET_MOVE_TO, 2);
  Event(&report, "/part/a", ET_DELETE);
  Event(&report, "/part", ET_MOVE_FROM, 3);
  Event(&report, "/moved", ET_MOVE_TO, 3);
  std::vector<std::string> hashed;
  ASSERT_EQ(ERR_SUCCESS, RunTask(report, &hashed));
  EXPECT_EQ((std::vector<std::string>{"/in", "/in/y", "/moved", "/moved/b", "/moved/c"}),
            Normal());
  std::map<std::string, Row> rows = Rows();
  for (const char* gone : {"/out", "/out/x", "/part", "/part/a", "/part/b", "/part/c"}) {
    EXPECT_EQ(2, rows[gone].status) << gone;
  }
  // Only what moved in and what the partly matched move left is read.
  EXPECT_EQ((std::vector<std::string>{root_ + "/in/y", root_ + "/moved/b", root_ + "/moved/c"}),
            hashed);
}

// Events about folders that cannot be read take no row away: a folder moved
// inside the tree with a part that cannot be read keeps its old rows (a
// later scan that can read it moves them), and a change inside an unreadable
// folder, or to its mode, leaves the rows below it alone.
TEST_F(FsEventTaskTest, UnreadableFoldersInEventsKeepTheirRows) {
  Mkdir("/src");
  Write("/src/a", "aaa");
  Mkdir("/src/locked");
  Write("/src/locked/b", "bbb");
  Mkdir("/keep");
  Mkdir("/keep/locked");
  Write("/keep/locked/c", "ccc");
  Scan();
  const std::vector<std::string> all = Normal();
  ASSERT_EQ(7u, all.size());

  ASSERT_EQ(0, chmod((root_ + "/src/locked").c_str(), 0));
  ASSERT_EQ(0, chmod((root_ + "/keep/locked").c_str(), 0));
  ASSERT_EQ(0, rename((root_ + "/src").c_str(), (root_ + "/dst").c_str()));
  MsgMonitorReportEventRequest report = Report();
  Event(&report, "/src", ET_MOVE_FROM, 9);
  Event(&report, "/dst", ET_MOVE_TO, 9);
  Event(&report, "/keep/locked", ET_ATTRIB);
  Event(&report, "/keep/locked/c", ET_MODIFY);
  err_t result;
  {
    test::NoFileAccessOverride guard;
    ASSERT_FALSE(test::CanList(root_ + "/dst/locked"));
    result = RunTask(report, nullptr);
  }
  ASSERT_EQ(0, chmod((root_ + "/dst/locked").c_str(), 0755));
  ASSERT_EQ(0, chmod((root_ + "/keep/locked").c_str(), 0755));
  EXPECT_EQ(ERR_SUCCESS, result);
  EXPECT_EQ(all, Normal());
  for (const HistoryLine& line : history_.lines) {
    EXPECT_NE(HistoryInfo::kCodeDeleted, line.code) << line.source;
  }
}

// Paths the report cannot vouch for change nothing: a root that is no
// longer a tree, and paths outside the report's root (a sibling sharing its
// prefix, the root itself).
TEST_F(FsEventTaskTest, ReportsForOtherRootsAndPathsChangeNothing) {
  Write("/kept", "k");
  Scan();
  std::string sibling = MakeDir("tree2");
  std::ofstream(sibling + "/intruder") << "i";
  MsgMonitorReportEventRequest report = Report();
  Event(&report, sibling + "/intruder", ET_CREATE);
  Event(&report, root_, ET_DELETE);
  Event(&report, home_ + "/tree/../tree2/intruder", ET_CREATE);
  Event(&report, sibling + "/intruder", ET_MOVE_TO, 4);
  ASSERT_EQ(ERR_SUCCESS, RunTask(report, nullptr));
  EXPECT_EQ(std::vector<std::string>{"/kept"}, Normal());
  EXPECT_EQ(1u, Rows().size());

  // Through the handler: a root that names no tree is refused with
  // ERR_TREE_NOENT.
  MonitorReportEventHanlder handler;
  MsgMonitorReportEventRequest* body =
      static_cast<MsgMonitorReportEventRequest*>(handler.mutable_msg());
  body->set_tree_root(sibling);
  MsgReportEvent* event = body->add_events();
  event->set_path(sibling + "/intruder");
  event->set_type(ET_CREATE);
  event->set_file_move_cookie(0);
  InitGlobalContext();
  {
    ZmqSocket unused(*GetGlobalContext(), ZMQ_PUSH, 0);
    EXPECT_EQ(ERR_TREE_NOENT, handler.HandleMessage(unused, MsgHead(), nullptr));
  }
  CleanupGlobalContext();
  EXPECT_TRUE(listener_.events.empty());
}

// The road of a change: a burst of changes in a watched real folder reaches
// an inner worker through the change monitor and the router and ends as the
// right rows, the move as one rename keeping its digest.
TEST_F(FsEventTaskTest, BurstInAWatchedFolderEndsAsTheRightRows) {
  Write("/old", "content of old");
  Mkdir("/d");
  Write("/d/x", "x");
  Scan();
  std::string old_sha1 = Rows()["/old"].sha1;

  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  RunningRouter router(port);
  ASSERT_EQ(ERR_SUCCESS, router.Start());
  router.Start(new InnerWorker);
  MonitorOptions options;
  options.listener_endpoint = "inproc://test-fs-event-listener-" + std::to_string(getpid());
  options.flush_ms = 200;
  options.quiet_ms = 50;
  FsMonitor fs_monitor;
  Monitor monitor(options, &fs_monitor);
  ASSERT_EQ(ERR_SUCCESS, monitor.Startup());
  ASSERT_EQ(ERR_SUCCESS, monitor.AddWatch(root_));

  Write("/n", "new file");
  ASSERT_EQ(0, rename((root_ + "/old").c_str(), (root_ + "/renamed").c_str()));
  ASSERT_EQ(0, unlink((root_ + "/d/x").c_str()));
  Mkdir("/e");

  std::vector<std::string> expected = {"/d", "/e", "/n", "/renamed"};
  for (int i = 0; i < 100 && Normal() != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  monitor.Shutdown();
  router.Stop();
  EXPECT_EQ(expected, Normal());
  std::map<std::string, Row> rows = Rows();
  EXPECT_EQ(old_sha1, rows["/renamed"].sha1);
  EXPECT_EQ(2, rows["/old"].status);
  EXPECT_EQ(2, rows["/d/x"].status);
  std::lock_guard<std::mutex> lock(listener_.mutex);
  ASSERT_FALSE(listener_.events.empty());
  EXPECT_EQ("start " + std::to_string(sync_id_), listener_.events.front());
  EXPECT_EQ("finish " + std::to_string(sync_id_), listener_.events.back());
}

}  // namespace
}  // namespace test
}  // namespace qn

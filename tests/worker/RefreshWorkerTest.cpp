#include "kernel/worker/RefreshWorker.h"

#include <gtest/gtest.h>
#include <zmq.h>

#include <memory>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/Tree.h"
#include "kernel/RouterTestUtil.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace test {
namespace {

class RecordingListener : public IEventListener {
 public:
  void OnRefreshStart(int sync_id, int type) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("start " + std::to_string(sync_id) + " " + std::to_string(type));
  }
  void OnRefreshFinish(int sync_id, int type) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("finish " + std::to_string(sync_id) + " " + std::to_string(type));
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

class RefreshWorkerTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    ASSERT_TRUE(AbortInit());
    GetEventNotifier()->SetListener(&listener_);
  }
  void TearDown() override {
    GetEventNotifier()->SetListener(nullptr);
    TreeStoreTest::TearDown();
  }

  // The normal rows of the tree's File table, "path" in path order.
  std::vector<std::string> Rows(const std::string& uuid) {
    std::vector<std::string> rows;
    const char* projection[] = {"path"};
    Selection normal("%s = %d", "status", 1);
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
        GenTreeProviderFileUri(uuid), projection, 1, &normal, "path"));
    while (cursor != nullptr && cursor->MoveToNext()) rows.push_back(cursor->GetString(0));
    return rows;
  }
  int Column(int tree_id, const char* column) {
    return GetContentResolver()->QueryInt(kTreeUri, column, -1, "%s = %d", "id", tree_id);
  }

  RecordingListener listener_;
};

TEST_F(RefreshWorkerTest, ScansARealTreeAndFollowsItsRoot) {
  int sync_id = NewSync("s");
  std::string root = MakeDir("Tree");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  ASSERT_EQ(0, OsCreateDirectory(root + "/Sub", false));
  WriteFileForTest(root + "/b");
  WriteFileForTest(root + "/Sub/a");
  WriteFileForTest(root + "/.quorel.meta");  // never synced

  RefreshHandler::RefreshTree(tree.id());
  EXPECT_EQ((std::vector<std::string>{"/Sub", "/Sub/a", "/b"}), Rows(tree.uuid()));
  EXPECT_EQ((std::vector<std::string>{"start " + std::to_string(sync_id) + " 1",
                                      "finish " + std::to_string(sync_id) + " 1"}),
            listener_.events);

  // A file gone from disk is marked removed; a new one is added.
  ASSERT_EQ(0, unlink((root + "/b").c_str()));
  WriteFileForTest(root + "/C");
  RefreshHandler::RefreshTree(tree.id());
  EXPECT_EQ((std::vector<std::string>{"/C", "/Sub", "/Sub/a"}), Rows(tree.uuid()));

  // The root goes: the tree is disabled once and not scanned.
  ASSERT_EQ(0, OsDeleteDirectories(root, true));
  RefreshHandler::RefreshTree(tree.id());
  EXPECT_EQ(TableTree::ROOT_STATUS_GONE, Column(tree.id(), "root_status"));
  EXPECT_EQ(0, Column(tree.id(), "is_enabled"));
  EXPECT_EQ((std::vector<std::string>{"/C", "/Sub", "/Sub/a"}), Rows(tree.uuid()));
  RefreshHandler::RefreshTree(tree.id());  // ignored
  EXPECT_EQ(TableTree::ROOT_STATUS_GONE, Column(tree.id(), "root_status"));

  // It is back but cannot be watched yet (unreadable): the tree keeps
  // waiting, disabled and unscanned, and asks for no scan of itself; the
  // root checks come back to it.
  ASSERT_EQ(0, OsCreateDirectory(root, false));
  WriteFileForTest(root + "/d");
  watcher_.refused.insert(root);
  issuer_.Clear();
  RefreshHandler::RefreshTree(tree.id());
  EXPECT_EQ(TableTree::ROOT_STATUS_GONE, Column(tree.id(), "root_status"));
  EXPECT_EQ(0, Column(tree.id(), "is_enabled"));
  EXPECT_TRUE(issuer_.refreshes.empty());
  EXPECT_EQ((std::vector<std::string>{"/C", "/Sub", "/Sub/a"}), Rows(tree.uuid()));
  watcher_.refused.clear();

  // It can be watched: enabled, watched again and scanned.
  watcher_.added.clear();
  RefreshHandler::RefreshTree(tree.id());
  EXPECT_EQ(TableTree::ROOT_STATUS_PRESENT, Column(tree.id(), "root_status"));
  EXPECT_EQ(1, Column(tree.id(), "is_enabled"));
  EXPECT_EQ(std::vector<std::string>{root}, watcher_.added);
  EXPECT_EQ(std::vector<std::string>{"/d"}, Rows(tree.uuid()));
}

TEST_F(RefreshWorkerTest, TreesOfOtherDevicesAndRemovedTreesAreLeftAlone) {
  int sync_id = NewSync("s");
  int device = InsertDevice("peer", true);
  std::string root = MakeDir("Elsewhere");
  WriteFileForTest(root + "/x");
  int remote = InsertTreeRow(sync_id, device, "c0000000-0000-0000-0000-000000000001", root);
  int removed = InsertTreeRow(sync_id, 0, "c0000000-0000-0000-0000-000000000002", root,
                              TableTree::STATUS_REMOVED);
  RefreshHandler::RefreshTree(remote);
  RefreshHandler::RefreshTree(removed);
  EXPECT_TRUE(listener_.events.empty());
}

// A scan stopped by the kernel's abort writes nothing, and the finish of
// the refresh is still reported.
TEST_F(RefreshWorkerTest, AbortedScanWritesNothingAndStillFinishes) {
  int sync_id = NewSync("s");
  std::string root = MakeDir("Aborted");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  WriteFileForTest(root + "/f");
  AbortAll();
  RefreshHandler::RefreshTree(tree.id());
  ClearAbortFlag();
  EXPECT_TRUE(Rows(tree.uuid()).empty());
  EXPECT_EQ((std::vector<std::string>{"start " + std::to_string(sync_id) + " 1",
                                      "finish " + std::to_string(sync_id) + " 1"}),
            listener_.events);
}

// The worker behind the router: a request names the tree, the reply frees
// it, and the rows appear.
TEST_F(RefreshWorkerTest, WorkerServesRequestsFromTheRouter) {
  int sync_id = NewSync("s");
  std::string root = MakeDir("Routed");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  WriteFileForTest(root + "/f");

  Config::set_route_port(OsGetRandomTcpPort());
  RunningRouter router(Config::route_port());
  ASSERT_EQ(ERR_SUCCESS, router.Start());
  router.Start(new RefreshWorker);
  IssueRefresh(tree.id());
  for (int i = 0; i < 500 && Rows(tree.uuid()).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(std::vector<std::string>{"/f"}, Rows(tree.uuid()));
  WriteFileForTest(root + "/g");
  IssueRefresh(tree.id());  // the tree is idle again: runs
  for (int i = 0; i < 500 && Rows(tree.uuid()).size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ((std::vector<std::string>{"/f", "/g"}), Rows(tree.uuid()));
  router.Stop();
}

}  // namespace
}  // namespace test
}  // namespace qn

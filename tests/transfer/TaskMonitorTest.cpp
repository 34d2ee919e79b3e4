/*
 * Checks what a TaskMonitor and an IndexMonitor record in a TreeManager while they live, and what
 * they take back when they are destroyed. The fixture creates a sync and a tree in the test store
 * and routes the event notifier to a recording listener. Each test puts its monitors in inner
 * blocks, so it can compare the tree status, pair status, transfer list and task count before and
 * after destruction. The listener turns each start and finish call into a string, so a whole call
 * sequence can be compared at once.
 */
#include "kernel/transfer/TaskMonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kernel/TransferList.h"
#include "kernel/TreeManager.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/transfer/IndexMonitor.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/Tree.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

class NoTimerTreeManager : public TreeManager {
 protected:
  // Returns an OsTimer built from kStatusTimerMs with this manager as its owner argument.
  std::unique_ptr<OsTimer> StartTimer() override {
    return std::unique_ptr<OsTimer>(new OsTimer(kStatusTimerMs, this));
  }
};

// Each callback is stored as text such as "start <sync id> <type>", so a test can check order and
// count with one comparison against a vector.
class RecordingNotifier : public IEventListener {
 public:
  void OnSyncStart(int sync_id, int sync_type) override {
    calls.push_back("start " + std::to_string(sync_id) + " " + std::to_string(sync_type));
  }
  void OnSyncFinish(int sync_id, int sync_type) override {
    calls.push_back("finish " + std::to_string(sync_id) + " " + std::to_string(sync_type));
  }
  std::vector<std::string> calls;
};

class TaskMonitorTest : public test::TreeStoreTest {
 protected:
  // The base store is set up first, because the sync and tree are created in it. The listener is
  // attached last. TearDown detaches it before the base teardown, so the notifier never keeps a
  // pointer to this fixture's member after the test.
  void SetUp() override {
    test::TreeStoreTest::SetUp();
    sync_id_ = NewSync("s");
    SyncTree tree;
    ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id_, MakeDir("tree")));
    tree_id_ = tree.id();
    GetEventNotifier()->SetListener(&notifier_);
  }
  void TearDown() override {
    GetEventNotifier()->SetListener(nullptr);
    test::TreeStoreTest::TearDown();
  }

  // Uses EXPECT rather than ASSERT, so a failed query is reported but the default-constructed
  // status is still returned.
  qn::TreeStatus Status(int tree_id) {
    qn::TreeStatus status;
    EXPECT_EQ(ERR_SUCCESS, manager_.QueryTreeStatus(tree_id, &status));
    return status;
  }

  // The task loop does not run here: list updates are made at once.
  LibEventBase idle_loop_;
  // Declared after idle_loop_, so it is destroyed before the loop, since members are destroyed in
  // reverse order.
  NoTimerTreeManager manager_;
  RecordingNotifier notifier_;
  int sync_id_ = -1;
  int tree_id_ = -1;
};

TEST_F(TaskMonitorTest, EndTakesBackWhatWasNeitherMovedNorSkipped) {
  {
    // The monitor is for pair 99, uploads, and declares 3 files and 300 bytes. File a is
    // transferred (100 bytes) and b is skipped (100 bytes), which leaves 1 file and 100 bytes.
    // File b is still named as the pair's upload file, and only c stays in the transfer list.
    TaskMonitor monitor(tree_id_, 99, kTransferDirectionUpload, 3, 300, &manager_, &idle_loop_);
    monitor.AppendFile("/l/a", "/r/a", "/a", 100);
    monitor.AppendFile("/l/b", "/r/b", "/b", 100);
    monitor.AppendFile("/l/c", "/r/c", "/c", 100);
    monitor.OnFileWillTransfer("/a");
    monitor.OnByteTransferred(100);
    monitor.OnFileTransferred(1);
    monitor.OnFileWillTransfer("/b");
    monitor.OnByteSkipped(100);
    monitor.OnFileSkipped(1);

    qn::TreeStatus status = Status(tree_id_);
    EXPECT_EQ(1, status.num_file_to_upload);
    EXPECT_EQ(100, status.num_byte_to_upload);
    EXPECT_TRUE(status.is_transferring);
    TreePairStatus pair;
    ASSERT_EQ(ERR_SUCCESS, manager_.QueryTreePairStatus(tree_id_, 99, &pair));
    EXPECT_EQ(1, pair.num_file_left_to_upload);
    EXPECT_EQ("/b", pair.upload_file);
    std::vector<FileTransferStat> files;
    ASSERT_EQ(ERR_SUCCESS, manager_.QueryTransferList(tree_id_, &files, 0, -1));
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("/l/c", files[0].local_path);
    // While the monitor lives, only the start announcement has been made.
    EXPECT_EQ(1u, notifier_.calls.size());
  }
  // After the block, destruction has taken back the remaining file and bytes, cleared the
  // transferring flag, ended the task, and announced finish with the same sync id and type as
  // start.
  qn::TreeStatus status = Status(tree_id_);
  EXPECT_EQ(0, status.num_file_to_upload);
  EXPECT_EQ(0, status.num_byte_to_upload);
  EXPECT_FALSE(status.is_transferring);
  EXPECT_EQ(0, manager_.running_tasks());
  std::string type = std::to_string(SyncTypeToApiType(1));
  EXPECT_EQ((std::vector<std::string>{"start " + std::to_string(sync_id_) + " " + type,
                                      "finish " + std::to_string(sync_id_) + " " + type}),
            notifier_.calls);
}

// Declares no files or bytes. The second monitor's id is the first's plus one, even though the
// first is already destroyed.
TEST_F(TaskMonitorTest, TaskIdsFollowEachOtherAndAGoneSyncIsNotAnnounced) {
  int64_t first;
  {
    TaskMonitor one(tree_id_, 5, kTransferDirectionDownload, 0, 0, &manager_, &idle_loop_);
    first = one.task_id();
  }
  TaskMonitor two(tree_id_, 5, kTransferDirectionDownload, 0, 0, &manager_, &idle_loop_);
  EXPECT_EQ(first + 1, two.task_id());

  // Clears the announcements from the first two monitors, so the final check covers only the
  // orphan and the unknown tree.
  notifier_.calls.clear();
  ASSERT_EQ(ERR_SUCCESS, Sync::DeleteById(sync_id_));
  {
    // The tree's sync was just deleted, so no sync id is found (-1) and nothing is announced even
    // though a file is declared. Tree 4242 was never created and behaves the same way.
    TaskMonitor orphan(tree_id_, 5, kTransferDirectionDownload, 1, 1, &manager_, &idle_loop_);
    EXPECT_EQ(-1, orphan.sync_id());
  }
  {
    TaskMonitor unknown_tree(4242, 5, kTransferDirectionDownload, 1, 1, &manager_, &idle_loop_);
    EXPECT_EQ(-1, unknown_tree.sync_id());
  }
  EXPECT_TRUE(notifier_.calls.empty());
}

TEST_F(TaskMonitorTest, IndexMonitorTakesBackUnindexedFiles) {
  {
    // 10 files are declared and 4 reported indexed, so 6 remain. While alive the index monitor
    // counts as a running task and marks the tree as transferring. Its destructor puts the count
    // back to 0.
    IndexMonitor index(tree_id_, 10, &manager_);
    for (int i = 0; i < 4; ++i) index.OnFileIndexed(1);
    index.SetIndexingFile("/fourth");
    qn::TreeStatus status = Status(tree_id_);
    EXPECT_EQ(6, status.num_file_to_index);
    EXPECT_EQ("/fourth", status.indexing_file);
    EXPECT_TRUE(status.is_transferring);
    EXPECT_EQ(1, manager_.running_tasks());
  }
  EXPECT_EQ(0, Status(tree_id_).num_file_to_index);
  EXPECT_EQ(0, manager_.running_tasks());
}

}  // namespace
}  // namespace qn

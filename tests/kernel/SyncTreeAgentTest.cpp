/*
 * Checks SyncTreeAgent's answers against a tree store that the fixture fills through TreeStoreTest
 * helpers: one sync, one peer device, a local tree rooted at a fresh directory, and a remote tree
 * row of the same sync. Each test asks the agent about roots, ids, uuids, temporary folders, sync
 * decisions, pair locks, aliases, task monitors or leftover cleanup. It then checks the answer
 * directly, or through the tree manager or the file system.
 */
#include "kernel/SyncTreeAgent.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kernel/ITreeManager.h"
#include "kernel/TreePairStat.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/transfer/TaskMonitor.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/Tree.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

using test::TreeStoreTest;

const char kRemoteUuid[] = "11111111-2222-3333-4444-555555555555";

class SyncTreeAgentTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    sync_id_ = NewSync("s");
    device_ = InsertDevice("peer", true);
    // AbortInit must succeed here, because the NeedSync test later disables a pair through
    // AbortDisableTreePair.
    ASSERT_TRUE(AbortInit());
    root_ = MakeDir("Local");
    ASSERT_EQ(ERR_SUCCESS, local_.Create(sync_id_, root_));
    // The remote tree exists only as a row bound to device_ under kRemoteUuid, so GetSyncId can
    // map that uuid to sync_id_ without a second local directory.
    remote_ = InsertTreeRow(sync_id_, device_, kRemoteUuid, "/peer/root");
  }

  SyncTreeAgent agent_;
  int sync_id_ = -1;
  int device_ = -1;
  std::string root_;
  SyncTree local_;
  int remote_ = -1;
};

TEST_F(SyncTreeAgentTest, AnswersAboutTrees) {
  EXPECT_EQ(root_, agent_.GetTreeRoot(local_.uuid()));
  EXPECT_EQ(local_.id(), agent_.GetTreeId(local_.uuid()));
  EXPECT_EQ(sync_id_, agent_.GetSyncId(kRemoteUuid));
  EXPECT_EQ(local_.uuid(), agent_.GetTreeUuid(local_.id()));

  EXPECT_EQ("", agent_.GetTreeRoot("no-such-tree"));
  // A uuid full of quote and comment characters must miss like any other unknown key and give -1.
  EXPECT_EQ(-1, agent_.GetTreeId("' OR 1=1 --"));
  EXPECT_EQ(-1, agent_.GetSyncId("no-such-tree"));
  EXPECT_EQ("", agent_.GetTreeUuid(9999));
  // An unknown tree has no root to put a temporary folder under, so the answer is empty.
  EXPECT_EQ("", agent_.GetNewTmpDir("no-such-tree"));

  // A removed tree still has its root.
  ASSERT_EQ(ERR_SUCCESS, Tree::DeleteById(local_.id()));
  EXPECT_EQ(root_, agent_.GetTreeRoot(local_.uuid()));
}

TEST_F(SyncTreeAgentTest, TemporaryFoldersAreNewNamesUnderTheRoot) {
  std::string first = agent_.GetNewTmpDir(local_.uuid());
  std::string second = agent_.GetNewTmpDir(local_.uuid());
  // find returning 0 means the path starts with the root followed by "/.qntm".
  EXPECT_EQ(0u, first.find(root_ + "/.qntm"));
  // Two calls in a row must give different names.
  EXPECT_NE(first, second);
}

TEST_F(SyncTreeAgentTest, NeedSync) {
  // An empty list: only the meta file of a pushed stream passes.
  EXPECT_TRUE(agent_.NeedSync(local_.id(), remote_, "/.quorel.meta"));
  EXPECT_FALSE(agent_.NeedSync(local_.id(), remote_, "/docs/a.txt"));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local_.id(), "/docs"));
  // Adding "/docs" to the tree's sync list lets paths below it through, while paths elsewhere stay
  // refused.
  EXPECT_TRUE(agent_.NeedSync(local_.id(), remote_, "/docs/a.txt"));
  EXPECT_FALSE(agent_.NeedSync(local_.id(), remote_, "/music/a.mp3"));
  // The meta file only counts at the top of the tree; the same name one level down is an ordinary
  // path outside the list.
  EXPECT_FALSE(agent_.NeedSync(local_.id(), remote_, "/x/.quorel.meta"));

  // The pair's order matters, and an aborted pair takes nothing.
  EXPECT_FALSE(agent_.NeedSync(remote_, local_.id(), "/.quorel.meta"));
  // Disabling the pair refuses both the top-level meta file and listed paths.
  AbortDisableTreePair(local_.id(), remote_);
  EXPECT_FALSE(agent_.NeedSync(local_.id(), remote_, "/.quorel.meta"));
  EXPECT_FALSE(agent_.NeedSync(local_.id(), remote_, "/docs/a.txt"));

  // A stream of one tree: whether the tree is active, whatever the path.
  EXPECT_TRUE(agent_.NeedSync(local_.id(), -1, "/anything"));
  // With no remote tree (-1) the path is not looked at; deleting the local tree alone turns the
  // answer to false.
  ASSERT_EQ(ERR_SUCCESS, Tree::DeleteById(local_.id()));
  EXPECT_FALSE(agent_.NeedSync(local_.id(), -1, "/anything"));
}

TEST_F(SyncTreeAgentTest, PairLocksAreOrdered) {
  // Locks are keyed on the ordered pair: (1, 2) can be taken once until unlocked, while (2, 1) is
  // a separate lock.
  EXPECT_TRUE(agent_.TryLock(1, 2));
  EXPECT_FALSE(agent_.TryLock(1, 2));
  EXPECT_TRUE(agent_.TryLock(2, 1));
  agent_.Unlock(1, 2);
  EXPECT_TRUE(agent_.TryLock(1, 2));
  agent_.Unlock(1, 2);
  agent_.Unlock(2, 1);
}

TEST_F(SyncTreeAgentTest, AliasOnlyUnderTheLibraryRoot) {
  // The apostrophe in the stored path checks that the lookup matches the path exactly as written.
  ASSERT_GT(InsertFileRow(local_.uuid(), "/song's.mp3", 1, "/real/name.mp3"), 0);
  ASSERT_GT(InsertFileRow(local_.uuid(), "/gone.mp3", 2, "/old.mp3"), 0);
  EXPECT_EQ("/real/name.mp3",
            agent_.GetAlias(local_.uuid(), SyncTreeAgent::kAliasLibraryRoot, "/song's.mp3"));
  // The row inserted with 2 gives no alias, and on the next line a root other than
  // kAliasLibraryRoot gives none even for the row that has one.
  EXPECT_EQ("", agent_.GetAlias(local_.uuid(), SyncTreeAgent::kAliasLibraryRoot, "/gone.mp3"));
  EXPECT_EQ("", agent_.GetAlias(local_.uuid(), "/other-root", "/song's.mp3"));
}

TEST_F(SyncTreeAgentTest, TaskMonitorsCountForTheTreeAndThePair) {
  // The monitor is made for 2 files and 20 bytes of the pair named by the two uuids; creating it
  // already marks the pair as transferring with 2 files left.
  std::unique_ptr<ITaskMonitor> monitor(
      agent_.CreateTaskMonitor(1, local_.uuid(), kRemoteUuid, 2, 20));
  ASSERT_TRUE(monitor);
  TreePairStatus pair;
  ASSERT_EQ(ERR_SUCCESS, GetTreeManager()->QueryTreePairStatus(local_.id(), remote_, &pair));
  EXPECT_EQ(2, pair.num_file_left_to_download);
  EXPECT_TRUE(pair.is_transferring);
  monitor->OnByteTransferred(20);
  monitor->OnFileTransferred(2);
  // Destroying the monitor after it reported all 20 bytes and both files leaves nothing to
  // download and ends the pair's transfer.
  monitor.reset();
  ASSERT_EQ(ERR_SUCCESS, GetTreeManager()->QueryTreePairStatus(local_.id(), remote_, &pair));
  EXPECT_EQ(0, pair.num_file_left_to_download);
  EXPECT_EQ(0, pair.num_byte_left_to_download);
  EXPECT_FALSE(pair.is_transferring);
}

TEST_F(SyncTreeAgentTest, LeftoverTemporaryDataAtTheTopOfALocalRootIsRemoved) {
  auto write = [](const std::string& path) { std::ofstream(path) << "data"; };
  const std::string outside = MakeDir("Outside");
  write(outside + "/precious.txt");
  ASSERT_EQ(0, OsCreateDirectory(root_ + "/.qntm01234/deep", false));
  write(root_ + "/.qntm01234/deep/part.bin");
  write(root_ + "/.qntm01234/.quorel.meta");
  write(root_ + "/.qntmfile");
  write(root_ + "/kept.txt");
  ASSERT_EQ(0, OsCreateDirectory(root_ + "/sub/.qntm55555", false));
  ASSERT_EQ(0, symlink(outside.c_str(), (root_ + "/.qntmlink").c_str()));
  // A removed tree's root is not touched.
  SyncTree removed;
  const std::string old_root = MakeDir("Removed");
  ASSERT_EQ(ERR_SUCCESS, removed.Create(sync_id_, old_root));
  ASSERT_EQ(0, OsCreateDirectory(old_root + "/.qntm00001", false));
  ASSERT_EQ(ERR_SUCCESS, Tree::DeleteById(removed.id()));

  // Only two entries qualify: the .qntm01234 directory with everything inside it and the .qntmfile
  // file, both at the top of the live local root.
  EXPECT_EQ(2, agent_.RemoveLeftoverTmpDirs());
  EXPECT_FALSE(OsExists(root_ + "/.qntm01234"));
  EXPECT_FALSE(OsExists(root_ + "/.qntmfile"));
  EXPECT_TRUE(OsExists(root_ + "/kept.txt"));
  EXPECT_TRUE(OsDirExists(root_ + "/sub/.qntm55555"));  // only the top is ours
  EXPECT_TRUE(OsExists(root_ + "/.qntmlink"));            // never followed
  EXPECT_TRUE(OsExists(outside + "/precious.txt"));
  EXPECT_TRUE(OsDirExists(old_root + "/.qntm00001"));
}

}  // namespace
}  // namespace qn

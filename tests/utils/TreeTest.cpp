/*
 * Drives the tree lifecycle against a real store through TreeStoreTest. It covers the checks
 * Create makes on a root, what a created tree sets up, the rollback when creation fails, deletion,
 * reading rows back, traversal, trees learned from peers, start-time module init and root moves.
 * The fixture's recorders show which roots were watched or unwatched and which syncs were
 * requested, so each test can check side effects as well as return codes. Several tests write Tree
 * rows directly, to reach states that Create never produces.
 */
#include "kernel/utils/Tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/utils/TreeInfo.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/PathPrefixTree.h"
#include "kernel/utils/SyncList.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

using test::TreeStoreTest;

// Uuids for rows written directly, standing for trees of the peer device.
const char kRemoteUuid[] = "11111111-2222-3333-4444-555555555555";
const char kOtherUuid[] = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

class TreeTest : public TreeStoreTest {
 protected:
  // A local tree of the sync at |root|; its id, or -1.
  int CreateTree(int sync_id, const std::string& root, err_t expected = ERR_SUCCESS) {
    // Checks the result against |expected| and returns the id only on success, so callers can
    // assert it is positive.
    SyncTree tree;
    EXPECT_EQ(expected, tree.Create(sync_id, root)) << root;
    return expected == ERR_SUCCESS ? tree.id() : -1;
  }

  // A real provider answers count(*) with zero or more, so only a missing provider gives the -1
  // default.
  bool HasProvider(const std::string& uuid) {
    // A query of an authority without a provider gives an empty cursor that
    // never fails; a real one fails only on a missing table.
    return GetContentResolver()->QueryInt(GenTreeProviderFileUri(uuid), "count(*)", -1,
                                          nullptr) != -1;
  }
};

TEST_F(TreeTest, CreateRefusesBadRoots) {
  int sync_a = NewSync("a");
  int sync_b = NewSync("b");
  std::string data = MakeDir("Data");
  MakeDir("Data/Photos");
  MakeDir("Data2");
  MakeDir("Other");
  // Two trees are set up first, sync_a at Data/Photos and sync_b at Data, so the cases below can
  // test nesting in both directions.
  ASSERT_GT(CreateTree(sync_a, data + "/Photos"), 0);
  ASSERT_GT(CreateTree(sync_b, data), 0);

  struct Case {
    int sync_id;
    std::string root;
    err_t expected;
  } cases[] = {
      {sync_a, home_ + "/Missing", ERR_DIR_NOENT},
      {sync_a, data, ERR_NESTED_TREE},            // would contain a tree of the sync
      {sync_b, data + "/Photos", ERR_NESTED_TREE},  // would lie inside a tree of the sync
      {sync_a, "/", ERR_NESTED_TREE},              // "/" contains every root
      {sync_a, data + "/Photos/", ERR_NESTED_TREE},  // the same folder spelt with a "/"
      {sync_a + 100, home_ + "/Other", ERR_SYNC_NOENT},
  };
  // Only the result is checked here; a refused Create must leave no row that would affect the
  // later cases.
  for (const Case& c : cases) CreateTree(c.sync_id, c.root, c.expected);

  // The same folder in another sync: taken already.
  int sync_c = NewSync("c");
  // Data belongs to sync_b. Nesting is refused only within one sync, but the same exact folder is
  // refused across syncs.
  CreateTree(sync_c, data, ERR_TREE_EXIST);
  // Roots compare byte for byte: another spelling is another folder.
  std::string lower = MakeDir("data");
  // "data" differs from "Data" only in case, and it is accepted as a new root.
  EXPECT_GT(CreateTree(sync_c, lower), 0);
  // A common start without a "/" after it is no nesting.
  EXPECT_GT(CreateTree(sync_b, home_ + "/Data2"), 0);
  // A folder inside another sync's tree is allowed.
  MakeDir("Data/Inner");
  EXPECT_GT(CreateTree(sync_a, data + "/Inner"), 0);

  // The uuid names the database file <database_dir>/<uuid>.db, so this uuid would put the file
  // outside that directory; Create refuses it.
  SyncTree bad_uuid;
  bad_uuid.set_uuid("../../escape");
  EXPECT_EQ(ERR_INVALID_UUID, bad_uuid.Create(sync_c, home_ + "/Other"));
}

TEST_F(TreeTest, CreateMakesRowDatabaseListWatchAndObserver) {
  int sync_id = NewSync("s");
  std::string root = MakeDir("Music");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  ASSERT_GT(tree.id(), 0);

  std::unique_ptr<Tree> stored(Tree::GetById(tree.id()));
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(root, stored->root());
  EXPECT_EQ(tree.uuid(), stored->uuid());
  // Device 0 marks a tree of this device.
  EXPECT_EQ(0, stored->device_id());
  EXPECT_EQ(sync_id, stored->sync_id());
  EXPECT_TRUE(stored->is_enabled());
  EXPECT_EQ(TableTree::BACKUP_TYPE_NONE, stored->backup_type());
  EXPECT_TRUE(OsFileExists(Config::database_dir() + "/" + tree.uuid() + ".db"));
  EXPECT_TRUE(HasProvider(tree.uuid()));
  // Create asks the monitor to watch the root exactly once.
  EXPECT_EQ(std::vector<std::string>{root}, watcher_.added);

  // A white list: nothing until a favourite is added.
  EXPECT_FALSE(SyncListNeedSync(tree.id(), "/a"));
  EXPECT_EQ(ERR_SUCCESS, AddSyncListPath(tree.id(), "/"));
  EXPECT_TRUE(SyncListNeedSync(tree.id(), "/a"));

  // A change of the tree's files asks for a sync of the tree.
  ASSERT_GT(InsertFileRow(tree.uuid(), "/a"), 0);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{sync_id, tree.id()}}), issuer_.local_tree_syncs);
}

// The monitor refuses the watch after the row has been written. Create must then return the
// monitor's error and undo everything but the row itself.
TEST_F(TreeTest, CreateThatFailsAfterItsRowLeavesNoLiveTree) {
  int sync_id = NewSync("s");
  std::string root = MakeDir("Docs");
  watcher_.add_result = ERR_MONITOR;
  SyncTree tree;
  EXPECT_EQ(ERR_MONITOR, tree.Create(sync_id, root));

  EXPECT_FALSE(Tree::ExistsLocalRoot(root));
  EXPECT_EQ(nullptr, Tree::GetByUuid(tree.uuid()));
  // tree.id() is still set after the failure, and its row is kept, marked removed.
  EXPECT_EQ(TableTree::STATUS_REMOVED, TreeStatus(tree.id()));
  EXPECT_FALSE(HasProvider(tree.uuid()));
  EXPECT_EQ(ERR_TREE_NOENT, AddSyncListPath(tree.id(), "/"));

  // The folder can be taken again once the monitor works.
  watcher_.add_result = ERR_SUCCESS;
  SyncTree again;
  EXPECT_EQ(ERR_SUCCESS, again.Create(sync_id, root));
}

// Deletion marks the row removed, stops its watch, and drops the tree's sync list and its stored
// rows.
TEST_F(TreeTest, DeleteByIdMarksRemovedOnce) {
  int sync_id = NewSync("s");
  std::string root = MakeDir("Work");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(tree.id(), "/"));

  EXPECT_EQ(ERR_SUCCESS, Tree::DeleteById(tree.id()));
  EXPECT_EQ(TableTree::STATUS_REMOVED, TreeStatus(tree.id()));
  EXPECT_EQ(std::vector<std::string>{root}, watcher_.removed);
  EXPECT_EQ(ERR_TREE_NOENT, AddSyncListPath(tree.id(), "/"));
  EXPECT_EQ(0, GetContentResolver()->QueryInt(kSyncListUri, "count(*)", -1, "%s = %d",
                                              "tree_id", tree.id()));

  EXPECT_EQ(ERR_TREE_NOENT, Tree::DeleteById(tree.id()));
  EXPECT_EQ(ERR_TREE_NOENT, Tree::DeleteById(9999));
  // The repeated delete and the unknown id never reached the monitor, since only one DelWatch was
  // recorded.
  EXPECT_EQ(1u, watcher_.removed.size());
}

TEST_F(TreeTest, DeleteByIdStopsWhenTheWatchCannotBeStopped) {
  int sync_id = NewSync("s");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, MakeDir("W")));
  watcher_.del_result = ERR_MONITOR;
  // If the watch cannot be stopped, the delete gives up with the monitor's error and leaves the
  // row normal.
  EXPECT_EQ(ERR_MONITOR, Tree::DeleteById(tree.id()));
  EXPECT_EQ(TableTree::STATUS_NORMAL, TreeStatus(tree.id()));
}

TEST_F(TreeTest, RowsReadBackByStatus) {
  int sync_id = NewSync("s");
  int device = InsertDevice("peer", true);
  int known_by_uuid = InsertTreeRow(sync_id, device, kRemoteUuid, "/somewhere",
                                    TableTree::STATUS_VCLOCK);
  // GetByUuidAnyStatus finds a row in STATUS_VCLOCK. The object read back has the row's id, but
  // its root reads empty and its device_id reads -1.
  std::unique_ptr<Tree> tree(Tree::GetByUuidAnyStatus(kRemoteUuid));
  ASSERT_NE(nullptr, tree);
  EXPECT_EQ(known_by_uuid, tree->id());
  EXPECT_EQ("", tree->root());
  EXPECT_EQ(-1, tree->device_id());
  EXPECT_EQ(nullptr, Tree::GetByUuid(kRemoteUuid));  // not normal

  // A quote in a value is matched literally.
  int quoted = InsertTreeRow(sync_id, device, kOtherUuid, "/it's");
  // The value is bound rather than written into the SQL, so the quote in "/it's" needs no
  // escaping.
  std::unique_ptr<Tree> by_root(Tree::GetBy(Selection("%s = ?", "root").BindString("/it's")));
  ASSERT_NE(nullptr, by_root);
  EXPECT_EQ(quoted, by_root->id());
}

TEST_F(TreeTest, TraverseVisitsActiveTreesAndPairs) {
  class Recorder : public ITreeTraverseVisitor {
   public:
    // Each callback appends its arguments, so the vectors keep the order of the visits.
    void VisitTreePair(int local, int other) override { pairs.emplace_back(local, other); }
    void VisitTree(int local) override { trees.push_back(local); }
    void VisitNormalTree(int id, const std::string& uuid) override {
      normal.emplace_back(id, uuid);
    }
    std::vector<std::pair<int, int>> pairs;
    std::vector<int> trees;
    std::vector<std::pair<int, std::string>> normal;
  };

  int sync_a = NewSync("a");
  int sync_b = NewSync("b");
  int device = InsertDevice("peer", true);
  // Sync a has enabled local trees t1 and t2, an enabled peer tree t3, a removed tree and a
  // disabled peer tree t5. Sync b has t6 and a disabled t7.
  int t1 = InsertTreeRow(sync_a, 0, "00000000-0000-0000-0000-000000000001", "/1");
  int t2 = InsertTreeRow(sync_a, 0, "00000000-0000-0000-0000-000000000002", "/2");
  int t3 = InsertTreeRow(sync_a, device, "00000000-0000-0000-0000-000000000003", "/3");
  InsertTreeRow(sync_a, device, "00000000-0000-0000-0000-000000000004", "/4",
                TableTree::STATUS_REMOVED);
  int t5 = InsertTreeRow(sync_a, device, "00000000-0000-0000-0000-000000000005", "/5",
                         TableTree::STATUS_NORMAL, false);
  int t6 = InsertTreeRow(sync_b, 0, "00000000-0000-0000-0000-000000000006", "/6");
  int t7 = InsertTreeRow(sync_b, 0, "00000000-0000-0000-0000-000000000007", "/7",
                         TableTree::STATUS_NORMAL, false);

  Recorder recorder;
  ASSERT_TRUE(TreeTraverse(&recorder));
  // VisitTree comes only for enabled normal local trees, so t7, being disabled, is left out.
  EXPECT_EQ((std::vector<int>{t1, t2, t6}), recorder.trees);
  // Each enabled local tree is paired with every other enabled normal tree of its sync, local or
  // not. t6 has no partner, because t7 is disabled.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{t1, t2}, {t1, t3}, {t2, t1}, {t2, t3}}),
            recorder.pairs);
  // Disabled ones too, of every device; removed ones not.
  std::sort(recorder.normal.begin(), recorder.normal.end());
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{
                {t1, "00000000-0000-0000-0000-000000000001"},
                {t2, "00000000-0000-0000-0000-000000000002"},
                {t3, "00000000-0000-0000-0000-000000000003"},
                {t5, "00000000-0000-0000-0000-000000000005"},
                {t6, "00000000-0000-0000-0000-000000000006"},
                {t7, "00000000-0000-0000-0000-000000000007"}}),
            recorder.normal);
}

TEST_F(TreeTest, DeleteTreesWhereStopsOnlyNormalLocalTrees) {
  int sync_id = NewSync("s");
  int device = InsertDevice("peer", true);
  SyncTree local;
  std::string root = MakeDir("L");
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, root));
  int remote = InsertTreeRow(sync_id, device, kRemoteUuid, "/r");
  // An old removed tree of the sync whose root a live tree of another sync
  // uses now: its watch must stay.
  std::string shared_root = MakeDir("Shared");
  // A removed row of the same sync at another root. DeleteTreesWhere neither counts it nor
  // unwatches its root.
  InsertTreeRow(sync_id, 0, kOtherUuid, shared_root, TableTree::STATUS_REMOVED);

  // Two rows of the sync are normal, the local one and the peer's, and both are marked removed.
  // Only the local root has a watch to stop.
  EXPECT_EQ(2, DeleteTreesWhere(Selection("%s = %d", "sync_id", sync_id)));
  EXPECT_EQ(std::vector<std::string>{root}, watcher_.removed);
  EXPECT_EQ(TableTree::STATUS_REMOVED, TreeStatus(local.id()));
  EXPECT_EQ(TableTree::STATUS_REMOVED, TreeStatus(remote));
  EXPECT_EQ(ERR_TREE_NOENT, AddSyncListPath(local.id(), "/"));

  // The same through a batch.
  int sync2 = NewSync("t");
  SyncTree second;
  std::string root2 = MakeDir("M");
  ASSERT_EQ(ERR_SUCCESS, second.Create(sync2, root2));
  OperationList list;
  // The batch form does the same work when the batch is applied; its root is appended after the
  // first one.
  AppendDeleteTreesOperation(&list, Selection("%s = %d", "sync_id", sync2));
  EXPECT_EQ(1, GetContentResolver()->ApplyBatch(kContentProviderAuthority, list));
  EXPECT_EQ(TableTree::STATUS_REMOVED, TreeStatus(second.id()));
  EXPECT_EQ((std::vector<std::string>{root, root2}), watcher_.removed);
}

TEST_F(TreeTest, TreesLearnedFromPeers) {
  int sync_id = NewSync("s");
  int device = InsertDevice("peer", true);

  MsgTree bad;
  bad.set_uuid("../Mirabel.Secure");
  bad.set_root("/x");
  bad.set_is_normal(true);
  OperationList list;
  // A uuid that reaches outside the database directory is refused before anything is appended.
  EXPECT_FALSE(AppendTreeInsertOperation(&list, bad, sync_id, device, 0));
  EXPECT_EQ(0, list.GetCount());

  MsgTree msg;
  msg.set_uuid(kRemoteUuid);
  msg.set_root("/peer/root");
  msg.set_is_normal(true);
  ASSERT_TRUE(AppendTreeInsertOperation(&list, msg, sync_id, device, 0));
  // The peer's tree is stored with the sending device and its root as given, and it gets its own
  // provider.
  EXPECT_EQ(1, GetContentResolver()->ApplyBatch(kContentProviderAuthority, list));
  std::unique_ptr<Tree> stored(Tree::GetByUuid(kRemoteUuid));
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(device, stored->device_id());
  EXPECT_EQ("/peer/root", stored->root());
  EXPECT_TRUE(HasProvider(kRemoteUuid));
  // The stored row matches the message it came from, so no update is needed.
  EXPECT_FALSE(stored->DiffersFromMsgTree(msg));

  // A peer reports one of our local trees removed, somewhere else: it stays
  // ours (device 0) where it was, is marked removed and loses its watch and
  // list.
  SyncTree local;
  std::string root = MakeDir("Mine");
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, root));
  std::unique_ptr<Tree> stored_local(Tree::GetById(local.id()));
  MsgTree removed;
  removed.set_uuid(local.uuid());
  removed.set_root("/etc");
  removed.set_is_normal(false);
  // The removal and the other root both count as differences.
  EXPECT_TRUE(stored_local->DiffersFromMsgTree(removed));
  list.Clear();
  // Even after applying the update, a tree of this device keeps device 0 and its own root; only
  // the status follows the message.
  ASSERT_TRUE(AppendTreeUpdateOperation(stored_local.get(), &list, removed, device, 0));
  EXPECT_EQ(1, GetContentResolver()->ApplyBatch(kContentProviderAuthority, list));
  std::unique_ptr<Tree> after(Tree::GetByUuidAnyStatus(local.uuid()));
  EXPECT_EQ(0, after->device_id());
  EXPECT_EQ(root, after->root());
  EXPECT_EQ(TableTree::STATUS_REMOVED, after->status());
  EXPECT_EQ(std::vector<std::string>{root}, watcher_.removed);
  EXPECT_EQ(ERR_TREE_NOENT, AddSyncListPath(local.id(), "/"));
}

TEST_F(TreeTest, GoneRootDisablesTheTreeAtStart) {
  int sync_id = NewSync("s");
  std::string gone = MakeDir("Gone");
  std::string kept = MakeDir("Kept");
  SyncTree first;
  SyncTree second;
  ASSERT_EQ(ERR_SUCCESS, first.Create(sync_id, gone));
  ASSERT_EQ(ERR_SUCCESS, second.Create(sync_id, kept));
  ASSERT_EQ(0, OsDeleteDirectory(gone));
  // Clears the watches from Create, so only the start-time AddWatch calls are counted.
  watcher_.added.clear();

  // A missing root does not fail the start. That tree gets no watch and is disabled with
  // ROOT_STATUS_GONE.
  EXPECT_EQ(ERR_SUCCESS, InitAllTreesModules());
  EXPECT_EQ(std::vector<std::string>{kept}, watcher_.added);
  std::unique_ptr<Tree> disabled(Tree::GetById(first.id()));
  EXPECT_FALSE(disabled->is_enabled());
  EXPECT_EQ(TableTree::ROOT_STATUS_GONE, disabled->root_status());
  // The API shows the moved root as 1, the tree in place as 0.
  TreeInfo moved;
  ASSERT_EQ(ERR_SUCCESS, disabled->ToTreeInfo(&moved));
  EXPECT_EQ(1, moved.is_root_moved);
  TreeInfo in_place;
  // Preset to 7 to show that ToTreeInfo writes the 0 itself rather than leaving the field
  // untouched.
  in_place.is_root_moved = 7;
  std::unique_ptr<Tree> stored(Tree::GetById(second.id()));
  ASSERT_NE(nullptr, stored);
  ASSERT_EQ(ERR_SUCCESS, stored->ToTreeInfo(&in_place));
  EXPECT_EQ(0, in_place.is_root_moved);
}

// A root that cannot be watched no longer stops the start: its tree waits,
// shown as a root that is not there, and every other tree starts.
TEST_F(TreeTest, RootThatCannotBeWatchedLeavesOnlyItsTreeWaitingAtStart) {
  int sync_id = NewSync("s");
  int other_sync_id = NewSync("t");
  std::string refused = MakeDir("Refused");
  std::string kept = MakeDir("Kept");
  SyncTree first;
  SyncTree second;
  ASSERT_EQ(ERR_SUCCESS, first.Create(sync_id, refused));
  ASSERT_EQ(ERR_SUCCESS, second.Create(other_sync_id, kept));
  watcher_.added.clear();
  watcher_.refused.insert(refused);

  EXPECT_EQ(ERR_SUCCESS, InitAllTreesModules());
  // The refused root is still tried, before the kept one; only its tree is disabled.
  EXPECT_EQ((std::vector<std::string>{refused, kept}), watcher_.added);
  std::unique_ptr<Tree> waiting(Tree::GetById(first.id()));
  EXPECT_FALSE(waiting->is_enabled());
  EXPECT_EQ(TableTree::ROOT_STATUS_GONE, waiting->root_status());
  TreeInfo shown;
  ASSERT_EQ(ERR_SUCCESS, waiting->ToTreeInfo(&shown));
  EXPECT_EQ(1, shown.is_root_moved);
  std::unique_ptr<Tree> started(Tree::GetById(second.id()));
  EXPECT_TRUE(started->is_enabled());
  EXPECT_EQ(TableTree::ROOT_STATUS_PRESENT, started->root_status());
}

TEST_F(TreeTest, RootThatComesBackGetsItsModulesAgain) {
  int sync_id = NewSync("s");
  std::string root = MakeDir("Back");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(tree.id(), "/"));

  // The root goes while the kernel runs, and comes back.
  ASSERT_EQ(0, OsDeleteDirectory(root));
  std::unique_ptr<Tree> stored(Tree::GetById(tree.id()));
  // With the root gone, InitTreeModules fails with ERR_TREE_ROOT_MOVED and adds no watch.
  EXPECT_EQ(ERR_TREE_ROOT_MOVED, InitTreeModules(stored.get()));
  ASSERT_EQ(0, OsCreateDirectory(root, false));
  ContentValues enabled;
  enabled.PutInt("is_enabled", 1);
  enabled.PutInt("root_status", TableTree::ROOT_STATUS_PRESENT);
  // The row is re-enabled directly, the way a returning root would be marked.
  ASSERT_EQ(1, GetContentResolver()->Update(kTreeUri, enabled, "%s = %d", "id", tree.id()));

  EXPECT_EQ(ERR_SUCCESS, InitTreeProviderAndModules(stored.get()));
  // Two watches in total: one from Create and one from the restart of the modules.
  EXPECT_EQ((std::vector<std::string>{root, root}), watcher_.added);
  // The "/" entry added before the root went still applies after the restart.
  EXPECT_TRUE(SyncListNeedSync(tree.id(), "/a"));
  // Clears the recorded requests, so only the one caused by the insert below is counted.
  issuer_.Clear();
  ASSERT_GT(InsertFileRow(tree.uuid(), "/a"), 0);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{sync_id, tree.id()}}), issuer_.local_tree_syncs);
}

TEST_F(TreeTest, DatabaseThatCannotBeOpenedStartsNoModules) {
  int sync_id = NewSync("s");
  std::string root = MakeDir("Broken");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  // The provider is dropped first, so the file can be overwritten and reopened.
  ASSERT_TRUE(GetContentResolver()->DelProvider(GenTreeProviderAuthority(tree.uuid()), false));
  // The file is no database any more.
  FILE* file = fopen((Config::database_dir() + "/" + tree.uuid() + ".db").c_str(), "w");
  ASSERT_NE(nullptr, file);
  // 4096 bytes of 'x' replace the file's contents, so it no longer opens as a database.
  fputs(std::string(4096, 'x').c_str(), file);
  fclose(file);
  watcher_.added.clear();

  std::unique_ptr<Tree> stored(Tree::GetById(tree.id()));
  ASSERT_NE(nullptr, stored);
  EXPECT_NE(ERR_SUCCESS, InitTreeProviderAndModules(stored.get()));
  EXPECT_FALSE(HasProvider(tree.uuid()));
  // With no database, no watch is started either.
  EXPECT_TRUE(watcher_.added.empty());
}

TEST_F(TreeTest, SetRootMovesOnlyTheRow) {
  int sync_a = NewSync("a");
  int sync_b = NewSync("b");
  std::string old_root = MakeDir("Old");
  MakeDir("Old/Inner");
  MakeDir("New");
  std::string taken = MakeDir("Taken");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_a, old_root));
  ASSERT_GT(CreateTree(sync_b, taken), 0);
  watcher_.added.clear();

  // Each case must fail with its error and leave the stored root as it was.
  struct Case {
    std::string root;
    err_t expected;
  } cases[] = {
      {home_ + "/Missing", ERR_DIR_NOENT},
      {old_root + "/Inner", ERR_NESTED_TREE},  // inside its own current root
      {home_, ERR_NESTED_TREE},                // above it
      {taken, ERR_TREE_EXIST},                 // another sync's tree is there
  };
  for (const Case& c : cases) {
    // Read afresh for each case, so no state from an earlier failed SetRoot carries over.
    std::unique_ptr<Tree> stored(Tree::GetById(tree.id()));
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(c.expected, stored->SetRoot(c.root)) << c.root;
    std::unique_ptr<Tree> after(Tree::GetById(tree.id()));
    EXPECT_EQ(old_root, after->root()) << c.root;
  }

  std::unique_ptr<Tree> stored(Tree::GetById(tree.id()));
  // A valid move updates the row only; starting and stopping watches is left to the caller.
  EXPECT_EQ(ERR_SUCCESS, stored->SetRoot(home_ + "/New"));
  std::unique_ptr<Tree> moved(Tree::GetById(tree.id()));
  EXPECT_EQ(home_ + "/New", moved->root());
  // The watch is left to the caller.
  EXPECT_TRUE(watcher_.added.empty());
  EXPECT_TRUE(watcher_.removed.empty());
}

}  // namespace
}  // namespace qn

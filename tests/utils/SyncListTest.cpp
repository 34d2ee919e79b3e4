/*
 * Tests the per-tree sync lists: folders whose paths are stored in the sync list table and also
 * held in a live list for each tree. CreateSyncList builds a tree's live list, and reads existing
 * rows back in when they exist. AddSyncListPath and DelSyncListPath change both the table and the
 * live list. GetSyncListPathType and SyncListNeedSync answer from the live list. TreeStoreTest
 * supplies the temporary store. The last test runs a batch that drops a list alongside an edit of
 * that list, to check that the two cannot deadlock.
 */
#include "kernel/utils/SyncList.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/PathPrefixTree.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

using test::TreeStoreTest;

class SyncListTest : public TreeStoreTest {
 protected:
  // Listed returns the paths as the API reports them, without a trailing slash. StoredRows returns
  // the raw table rows, sorted by path, which carry a trailing '/'.
  std::vector<std::string> Listed(int tree_id) {
    std::vector<std::string> out;
    EXPECT_EQ(ERR_SUCCESS, ListSyncListPaths(tree_id, &out));
    return out;
  }

  std::vector<std::string> StoredRows(int tree_id) {
    std::vector<std::string> out;
    const char* projection[] = {"path"};
    Selection where("%s = %d", "tree_id", tree_id);
    ICursor2* cursor =
        GetContentResolver()->QueryWithSelection(kSyncListUri, projection, 1, &where, "path");
    while (cursor->MoveToNext()) out.push_back(cursor->GetString(0));
    // The cursor from QueryWithSelection belongs to the caller and is deleted here.
    delete cursor;
    return out;
  }

  // The relations that the live list gives agree with those of a list read
  // back from the table.
  void ExpectTableAndTreeAgree(int tree_id, const std::vector<std::string>& probes) {
    std::vector<int> live;
    // The answers are recorded before CreateSyncList runs again on the existing list, so the
    // second pass shows what a list read back from the table would answer.
    for (const std::string& path : probes) live.push_back(GetSyncListPathType(tree_id, path));
    CreateSyncList(tree_id, false);
    for (size_t i = 0; i < probes.size(); ++i) {
      EXPECT_EQ(live[i], GetSyncListPathType(tree_id, probes[i])) << probes[i];
    }
  }
};

TEST_F(SyncListTest, WithoutAListNothingIsSynced) {
  std::vector<std::string> out;
  // Tree 7 never got a list, so every edit returns ERR_TREE_NOENT and every path counts as not
  // synced.
  EXPECT_EQ(ERR_TREE_NOENT, AddSyncListPath(7, "/"));
  EXPECT_EQ(ERR_TREE_NOENT, DelSyncListPath(7, "/"));
  EXPECT_EQ(ERR_TREE_NOENT, ListSyncListPaths(7, &out));
  EXPECT_EQ(kPathNone, GetSyncListPathType(7, "/a"));
  EXPECT_FALSE(SyncListNeedSync(7, "/a"));
}

TEST_F(SyncListTest, WhiteListRelations) {
  // An empty white list syncs nothing, not even the root.
  CreateSyncList(1, false);
  EXPECT_EQ(kPathNone, GetSyncListPathType(1, "/"));
  EXPECT_FALSE(SyncListNeedSync(1, "/x"));

  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/Photos"));
  struct Case {
    const char* path;
    int relation;
    bool synced;
  } cases[] = {
      {"/", kPathAncestor, true},
      {"/Photos", kPathListed, true},
      {"/Photos/2014/a.jpg", kPathInside, true},
      {"/Photo", kPathNone, false},
      {"/Photos2", kPathNone, false},
      {"/photos", kPathNone, false},
      {"/Music/y", kPathNone, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.relation, GetSyncListPathType(1, c.path)) << c.path;
    EXPECT_EQ(c.synced, SyncListNeedSync(1, c.path)) << c.path;
  }
  EXPECT_EQ(std::vector<std::string>{"/Photos"}, Listed(1));
  EXPECT_EQ(std::vector<std::string>{"/Photos/"}, StoredRows(1));

  // A listed folder, or a path inside one, cannot be added again. A path that is only inside a
  // listed folder cannot be deleted, since it has no row of its own.
  EXPECT_EQ(ERR_SYNC_LIST_EXIST, AddSyncListPath(1, "/Photos"));
  EXPECT_EQ(ERR_SYNC_LIST_EXIST, AddSyncListPath(1, "/Photos/2014"));
  EXPECT_EQ(ERR_SYNC_LIST_NOENT, DelSyncListPath(1, "/Photos/2014"));
  EXPECT_EQ(ERR_SUCCESS, DelSyncListPath(1, "/Photos"));
  EXPECT_EQ(kPathNone, GetSyncListPathType(1, "/Photos"));
  EXPECT_TRUE(StoredRows(1).empty());
}

TEST_F(SyncListTest, WholeTreeListed) {
  CreateSyncList(1, false);
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/"));
  EXPECT_EQ(kPathListed, GetSyncListPathType(1, "/"));
  EXPECT_EQ(kPathInside, GetSyncListPathType(1, "/any/thing"));
  EXPECT_EQ(ERR_SYNC_LIST_EXIST, AddSyncListPath(1, "/"));
  EXPECT_EQ(ERR_SYNC_LIST_EXIST, AddSyncListPath(1, "/a"));
  EXPECT_EQ(std::vector<std::string>{"/"}, Listed(1));
}

TEST_F(SyncListTest, AddingAFolderDropsWhatItHoldsInTableAndTree) {
  CreateSyncList(1, false);
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/A/B"));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/A/C/d"));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/a/B"));    // another folder here
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/AB"));     // not under /A
  // Adding "/A" removes the rows of "/A/B" and "/A/C/d" beneath it. It keeps "/a/B", which differs
  // in case, and "/AB", which only shares a prefix.
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/A"));
  // Rows sort by bytes: "/A/" comes before "/AB/" because '/' sorts before 'B', and both come
  // before "/a/B/" because upper case sorts before lower case.
  EXPECT_EQ((std::vector<std::string>{"/A/", "/AB/", "/a/B/"}), StoredRows(1));
  EXPECT_EQ(kPathListed, GetSyncListPathType(1, "/A"));
  EXPECT_EQ(kPathInside, GetSyncListPathType(1, "/A/B"));
  EXPECT_EQ(kPathListed, GetSyncListPathType(1, "/a/B"));
  EXPECT_EQ(ERR_SYNC_LIST_EXIST, AddSyncListPath(1, "/A/B"));
  ExpectTableAndTreeAgree(1, {"/", "/A", "/A/B", "/A/C/d", "/a", "/a/B", "/AB", "/ABC"});
}

TEST_F(SyncListTest, PathsAreTakenLiterally) {
  CreateSyncList(1, false);
  // Quotes, '%' and '_' are stored and matched as plain characters.
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/it's 100%_done"));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/x_y"));
  // "_" and "%" are no wildcards: /xay is not under /x_y and stays apart.
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/xay"));
  EXPECT_EQ(kPathListed, GetSyncListPathType(1, "/it's 100%_done"));
  EXPECT_EQ(kPathNone, GetSyncListPathType(1, "/it's 100%xdone"));
  EXPECT_EQ((std::vector<std::string>{"/it's 100%_done/", "/x_y/", "/xay/"}), StoredRows(1));
  EXPECT_EQ(ERR_SUCCESS, DelSyncListPath(1, "/x_y"));
  EXPECT_EQ(kPathListed, GetSyncListPathType(1, "/xay"));
}

TEST_F(SyncListTest, ListIsRebuiltFromTheTableAndDroppedWithIt) {
  CreateSyncList(1, false);
  CreateSyncList(2, false);
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/ab/x"));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(1, "/ac/y"));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(2, "/"));

  // ClearAllSyncLists drops only the live lists, and the table rows stay. CreateSyncList then
  // rebuilds tree 1's list from those rows.
  ClearAllSyncLists();
  EXPECT_EQ(kPathNone, GetSyncListPathType(1, "/ab/x"));
  CreateSyncList(1, false);
  EXPECT_EQ(kPathListed, GetSyncListPathType(1, "/ab/x"));
  EXPECT_EQ(kPathListed, GetSyncListPathType(1, "/ac/y"));
  ASSERT_EQ(ERR_SUCCESS, DelSyncListPath(1, "/ac/y"));
  EXPECT_EQ(kPathListed, GetSyncListPathType(1, "/ab/x"));

  // DelSyncList removes both the live list and the rows of tree 1, and leaves tree 2's row in
  // place.
  DelSyncList(1);
  EXPECT_EQ(ERR_TREE_NOENT, AddSyncListPath(1, "/"));
  EXPECT_TRUE(StoredRows(1).empty());
  EXPECT_EQ(std::vector<std::string>{"/"}, StoredRows(2));
}

TEST_F(SyncListTest, NullListTakesEverything) {
  // A list created with true takes every path. Edits return success but store nothing, and the
  // relation reported for any path is 0.
  CreateSyncList(3, true);
  EXPECT_EQ(ERR_SUCCESS, AddSyncListPath(3, "/a"));
  EXPECT_TRUE(StoredRows(3).empty());
  EXPECT_EQ(0, GetSyncListPathType(3, "/a"));
  EXPECT_TRUE(SyncListNeedSync(3, "/anything/at/all"));
  EXPECT_EQ(ERR_SUCCESS, DelSyncListPath(3, "/a"));
}

// A batch that removes a tree drops its list while it holds the main
// database; an edit of the list that began at that moment waits for the
// database. Neither may wait for the other.
TEST_F(SyncListTest, ListDroppedInsideABatchWhileAnEditWaits) {
  CreateSyncList(5, false);
  std::promise<void> in_batch;
  class DropInBatch : public OperationCondition {
   public:
    explicit DropInBatch(std::promise<void>* in_batch) : in_batch_(in_batch) {}
    // Evaluate runs inside ApplyBatch. It signals the promise first, then sleeps 200 ms so the
    // edit starts while the batch holds the database, and then applies the real condition that
    // deletes tree 5 and drops its list.
    bool Evaluate(ContentOperation* operation) override {
      in_batch_->set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return SingleLocalTreeDeleteCondition("/nowhere", 5).Evaluate(operation);
    }

   private:
    std::promise<void>* in_batch_;
  };
  OperationList list;
  list.NewUpdate(kTreeUri, "%s = %d", "id", 5)
      ->SetCondition(std::make_unique<DropInBatch>(&in_batch));
  auto batch = std::async(std::launch::async, [&]() {
    return GetContentResolver()->ApplyBatch(kContentProviderAuthority, list);
  });
  in_batch.get_future().wait();
  auto edit = std::async(std::launch::async, []() { return AddSyncListPath(5, "/x"); });
  // Each future gets 10 s. If either is not ready, the test aborts, because threads blocked on
  // each other could not be joined and the run would hang.
  if (batch.wait_for(std::chrono::seconds(10)) != std::future_status::ready ||
      edit.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock";
    abort();
  }
  batch.get();
  (void)edit.get();  // the edit may land before or after the drop; the end state is checked
  // If the edit came first, the drop removed its path. If it came later, the list was gone and the
  // edit failed. Either way "/x" is no longer listed.
  EXPECT_EQ(kPathNone, GetSyncListPathType(5, "/x"));
}

}  // namespace
}  // namespace qn

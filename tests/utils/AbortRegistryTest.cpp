/*
 * Tests the abort registry: a process-wide abort flag, plus the sets of active local trees and of
 * active (local, remote) tree pairs. The registry recomputes these sets whenever it sees a change
 * to the Tree table after AbortInit. A new tree leads to a refresh request and a new pair leads to
 * a sync request; TreeStoreTest's issuer_ records both. When a tree drops out, its transfers are
 * cancelled through canceller_ and, if it was removed, its database file is deleted. The later
 * tests check recomputation from several threads at once, and from inside a batch that holds the
 * main database.
 */
#include "kernel/utils/AbortRegistry.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Tree.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

using test::TreeStoreTest;

class AbortRegistryTest : public TreeStoreTest {
 protected:
  // The number becomes the last group, zero-padded to twelve digits; for example, 1 gives
  // "00000000-0000-0000-0000-000000000001".
  std::string Uuid(int n) { return StringPrintf("00000000-0000-0000-0000-%012d", n); }
};

TEST_F(AbortRegistryTest, InitClearsTheAbortFlag) {
  AbortAll();
  ASSERT_TRUE(IsAborted());
  // AbortInit returns true and clears the flag that AbortAll set before it.
  EXPECT_TRUE(AbortInit());
  EXPECT_FALSE(IsAborted());
}

TEST_F(AbortRegistryTest, NewTreesAndPairsGetScansAndSyncs) {
  int sync_id = NewSync("s");
  int device = InsertDevice("peer", true);
  ASSERT_TRUE(AbortInit());
  // A sync with no trees yields no sync requests at init.
  EXPECT_TRUE(issuer_.syncs.empty());

  SyncTree local;
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, MakeDir("L")));
  // A new local tree only gets a refresh, because it has no remote partner yet.
  EXPECT_EQ(std::vector<int>{local.id()}, issuer_.refreshes);
  EXPECT_TRUE(issuer_.syncs.empty());
  EXPECT_FALSE(IsTreeAborted(local.id()));

  issuer_.Clear();
  int remote = InsertTreeRow(sync_id, device, Uuid(1), "/r");
  // A peer's tree in the same sync forms the pair (local, remote) and gets a sync request, but no
  // refresh.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{local.id(), remote}}), issuer_.syncs);
  EXPECT_TRUE(issuer_.refreshes.empty());
  EXPECT_FALSE(IsTreePairAborted(local.id(), remote));
  // IsTreePairAborted treats pairs as ordered, and IsTreeAborted counts only local trees as
  // active.
  EXPECT_TRUE(IsTreePairAborted(remote, local.id()));  // the order of a pair matters
  EXPECT_TRUE(IsTreeAborted(remote));                  // not a local tree

  issuer_.Clear();
  int third = InsertTreeRow(sync_id, device, Uuid(2), "/r2");
  EXPECT_EQ((std::vector<std::pair<int, int>>{{local.id(), third}}), issuer_.syncs);

  // A pair taken out by hand comes back with the next change of the table.
  AbortDisableTreePair(local.id(), remote);
  EXPECT_TRUE(IsTreePairAborted(local.id(), remote));
  issuer_.Clear();
  InsertTreeRow(NewSync("other"), device, Uuid(3), "/o");
  EXPECT_FALSE(IsTreePairAborted(local.id(), remote));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{local.id(), remote}}), issuer_.syncs);
}

TEST_F(AbortRegistryTest, RemovedTreeLosesItsDatabaseAndTransfers) {
  int sync_id = NewSync("s");
  int device = InsertDevice("peer", true);
  ASSERT_TRUE(AbortInit());
  SyncTree local;
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, MakeDir("L")));
  int remote = InsertTreeRow(sync_id, device, Uuid(1), "/r");
  std::string db_file = Config::database_dir() + "/" + local.uuid() + ".db";
  ASSERT_TRUE(OsFileExists(db_file));

  issuer_.Clear();
  // Deleting the tree takes it and its pair out of the sets, cancels its transfers once, issues no
  // sync and deletes its database file.
  ASSERT_EQ(ERR_SUCCESS, Tree::DeleteById(local.id()));
  EXPECT_TRUE(IsTreeAborted(local.id()));
  EXPECT_TRUE(IsTreePairAborted(local.id(), remote));
  EXPECT_TRUE(issuer_.syncs.empty());
  EXPECT_EQ(std::vector<int>{local.id()}, canceller_.cancelled);
  EXPECT_FALSE(OsFileExists(db_file));
}

// A tree of another device that stops being normal, whatever removed it,
// has its transfers ended and its database closed and deleted at once, not
// at the next start; the same tree can then be added back by a record.
TEST_F(AbortRegistryTest, RemovedTreeOfAnotherDeviceReleasesItsDatabase) {
  // Each case pairs a name, used for SCOPED_TRACE, with an action that removes the other device's
  // tree, given the sync id, the device id and the tree.
  struct Case {
    const char* name;
    std::function<void(int sync_id, int device, const Tree& tree)> remove;
  };
  const Case cases[] = {
      {"its device's record marks it removed",
       [](int, int device, const Tree& tree) {
         MsgTree msg;
         msg.set_uuid(tree.uuid());
         msg.set_root(tree.root());
         // A record with is_normal false, applied as an update, marks the existing tree as no
         // longer normal.
         msg.set_is_normal(false);
         OperationList list;
         ASSERT_TRUE(
             AppendTreeUpdateOperation(&tree, &list, msg, device, TableTree::BACKUP_TYPE_NONE));
         ASSERT_EQ(1, GetContentResolver()->ApplyBatch(kContentProviderAuthority, list));
       }},
      {"the creator ends the device's share",
       [](int sync_id, int device, const Tree&) {
         // The selection matches the one remote tree of this sync and device.
         EXPECT_EQ(1, DeleteTreesWhere(Selection("%s = %d AND %s = %d", "sync_id", sync_id,
                                                 "device_id", device)));
       }},
      {"the creator hears that the device left",
       [](int sync_id, int device, const Tree&) {
         // The condition is evaluated directly, with no operation attached.
         DisconnectShareSyncInCreatorCondition(sync_id, device).Evaluate(nullptr);
       }},
      {"the creator ends this device's share",
       [](int sync_id, int, const Tree&) {
         DisconnectShareSyncInNotCreatorCondition(sync_id).Evaluate(nullptr);
       }},
      {"this device leaves the sync",
       [](int sync_id, int, const Tree&) { EXPECT_EQ(ERR_SUCCESS, Sync::DeleteById(sync_id)); }},
      {"the bound drops the device with its rows",
       [](int, int device, const Tree&) {
         // The delete is by device_id alone, and exactly one tree row carries this case's new
         // device.
         EXPECT_EQ(1, GetContentResolver()->Delete(kTreeUri, "%s = %d", "device_id", device));
       }},
  };
  ASSERT_TRUE(AbortInit());
  // serial gives each case its own directory and tree uuid, so the cases do not collide.
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sync_id = NewSync(c.name);
    int device = InsertDevice("peer", true);
    SyncTree local;
    ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, MakeDir(StringPrintf("L%d", ++serial))));
    // The other device's tree arrives as its record brings it.
    MsgTree msg;
    msg.set_uuid(Uuid(serial));
    msg.set_root("/r");
    msg.set_is_normal(true);
    {
      OperationList list;
      ASSERT_TRUE(
          AppendTreeInsertOperation(&list, msg, sync_id, device, TableTree::BACKUP_TYPE_NONE));
      ASSERT_EQ(1, GetContentResolver()->ApplyBatch(kContentProviderAuthority, list));
    }
    std::unique_ptr<Tree> remote(Tree::GetByUuid(msg.uuid()));
    ASSERT_NE(nullptr, remote);
    const std::string db_file = Config::database_dir() + "/" + msg.uuid() + ".db";
    ASSERT_TRUE(OsFileExists(db_file));
    ASSERT_FALSE(IsTreePairAborted(local.id(), remote->id()));

    // Clearing the list first means the count below sees only this removal, which must cancel the
    // tree exactly once.
    canceller_.cancelled.clear();
    c.remove(sync_id, device, *remote);
    EXPECT_TRUE(IsTreePairAborted(local.id(), remote->id()));
    // The remote tree's status must no longer be STATUS_NORMAL after the removal.
    EXPECT_NE(TableTree::STATUS_NORMAL, TreeStatus(remote->id()));
    EXPECT_FALSE(OsFileExists(db_file));
    EXPECT_EQ(1, std::count(canceller_.cancelled.begin(), canceller_.cancelled.end(),
                            remote->id()));

    // Its next record brings it back, with a database of its own.
    OperationList list;
    // Some removals leave the row with another status, and some delete it. An update is applied
    // when the row exists and an insert when it does not.
    std::unique_ptr<Tree> stored(Tree::GetByUuidAnyStatus(msg.uuid()));
    if (stored != nullptr) {
      ASSERT_TRUE(AppendTreeUpdateOperation(stored.get(), &list, msg, device,
                                            TableTree::BACKUP_TYPE_NONE));
    } else {
      ASSERT_TRUE(
          AppendTreeInsertOperation(&list, msg, sync_id, device, TableTree::BACKUP_TYPE_NONE));
    }
    EXPECT_EQ(1, GetContentResolver()->ApplyBatch(kContentProviderAuthority, list));
    std::unique_ptr<Tree> back(Tree::GetByUuid(msg.uuid()));
    ASSERT_NE(nullptr, back);
    EXPECT_TRUE(OsFileExists(db_file));
    // Inserting a file row and counting it through the tree's file URI shows that the recreated
    // database is usable.
    EXPECT_EQ(1, InsertFileRow(msg.uuid(), "/a"));
    EXPECT_EQ(1, GetContentResolver()->QueryInt(GenTreeProviderFileUri(msg.uuid()), "COUNT(*)",
                                                -1, nullptr));
  }
}

TEST_F(AbortRegistryTest, DisabledTreeKeepsItsDatabase) {
  int sync_id = NewSync("s");
  ASSERT_TRUE(AbortInit());
  SyncTree local;
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, MakeDir("L")));
  std::string db_file = Config::database_dir() + "/" + local.uuid() + ".db";

  ContentValues values;
  // Disabling a tree only aborts it and cancels its transfers; unlike a deletion, its database
  // file stays.
  values.PutInt("is_enabled", 0);
  ASSERT_EQ(1, GetContentResolver()->Update(kTreeUri, values, "%s = %d", "id", local.id()));
  EXPECT_TRUE(IsTreeAborted(local.id()));
  EXPECT_EQ(std::vector<int>{local.id()}, canceller_.cancelled);
  EXPECT_TRUE(OsFileExists(db_file));
}

TEST_F(AbortRegistryTest, UninitEmptiesTheSets) {
  int sync_id = NewSync("s");
  ASSERT_TRUE(AbortInit());
  SyncTree local;
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, MakeDir("L")));
  // After AbortUninit the sets are empty, so every tree counts as aborted.
  AbortUninit();
  EXPECT_TRUE(IsTreeAborted(local.id()));
  // No observer any more: a change of the table is not seen.
  InsertTreeRow(sync_id, 0, Uuid(9), "/x");
  EXPECT_TRUE(IsTreeAborted(local.id()));
}

// Recomputations that run on several threads at once, each after its own
// change of the table: the sets left behind are those of the table as it
// ends, never an older picture.
TEST_F(AbortRegistryTest, ConcurrentRecomputationsEndWithTheLastTable) {
  const int kThreads = 4;
  const int kRounds = 40;
  int sync_id = NewSync("s");
  std::vector<int> trees;
  // The trees are inserted before AbortInit, so init builds the first sets from them.
  for (int i = 0; i < kThreads; ++i) trees.push_back(InsertTreeRow(sync_id, 0, Uuid(i + 1), "/t"));
  ASSERT_TRUE(AbortInit());

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t]() {
      for (int round = 0; round < kRounds; ++round) {
        ContentValues values;
        // round % 2 alternates 0 and 1, and the last round, 39, leaves each tree enabled.
        values.PutInt("is_enabled", round % 2);
        GetContentResolver()->Update(kTreeUri, values, "%s = %d", "id", trees[t]);
      }
    });
  }
  // Once every thread has joined, the sets must match the final table: every tree and every
  // ordered pair of distinct trees is active.
  for (std::thread& thread : threads) thread.join();
  // Every thread ends with is_enabled 1 (the last round is odd).
  for (int tree_id : trees) EXPECT_FALSE(IsTreeAborted(tree_id)) << tree_id;
  for (int a : trees) {
    for (int b : trees) {
      if (a != b) {
        EXPECT_FALSE(IsTreePairAborted(a, b)) << a << "," << b;
      }
    }
  }
}

// A batch whose condition changes the Tree table runs the recomputation on
// its own thread while it holds the main database; a recomputation that
// another thread began at that moment waits for the database. Neither may
// wait for the other.
TEST_F(AbortRegistryTest, RecomputationInsideABatchDoesNotWaitForAnother) {
  int sync_id = NewSync("s");
  int tree = InsertTreeRow(sync_id, 0, Uuid(1), "/t");
  ASSERT_TRUE(AbortInit());
  ASSERT_FALSE(IsTreeAborted(tree));

  std::promise<void> in_batch;
  // The condition signals that the batch is running, then sleeps 200 ms so the other recomputation
  // can start. It then disables the tree from inside the batch, which starts a recomputation on
  // the batch's thread while that thread holds the main database.
  class DisableInBatch : public OperationCondition {
   public:
    DisableInBatch(int tree_id, std::promise<void>* in_batch)
        : tree_id_(tree_id), in_batch_(in_batch) {}
    bool Evaluate(ContentOperation* /*operation*/) override {
      in_batch_->set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ContentValues values;
      values.PutInt("is_enabled", 0);
      GetContentResolver()->Update(kTreeUri, values, "%s = %d", "id", tree_id_);
      return true;
    }

   private:
    int tree_id_;
    std::promise<void>* in_batch_;
  };
  OperationList list;
  UpdateOperation* op = list.NewUpdate(kTreeUri, "%s = %d", "id", tree);
  // The last_find update gives the batch an operation for the condition to guard.
  op->GetContentValues()->PutInt64("last_find", 5);
  op->SetCondition(std::make_unique<DisableInBatch>(tree, &in_batch));

  auto batch = std::async(std::launch::async, [&]() {
    return GetContentResolver()->ApplyBatch(kContentProviderAuthority, list);
  });
  in_batch.get_future().wait();
  // This recomputation starts while the batch holds the database, so it has to wait for it.
  auto other = std::async(std::launch::async, []() { RecomputeActiveTreeSets(); });
  // If either future is not ready within 10 s, the test calls abort. Otherwise the destructors of
  // the std::async futures would block forever on the deadlocked tasks.
  if (batch.wait_for(std::chrono::seconds(10)) != std::future_status::ready ||
      other.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock";
    abort();
  }
  // The batch applies its one operation, and the disable done inside it takes effect in the sets.
  EXPECT_EQ(1, batch.get());
  EXPECT_TRUE(IsTreeAborted(tree));
}

}  // namespace
}  // namespace qn

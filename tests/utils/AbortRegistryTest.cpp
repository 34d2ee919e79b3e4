#include "kernel/utils/AbortRegistry.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/OperationList.h"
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
  std::string Uuid(int n) { return StringPrintf("00000000-0000-0000-0000-%012d", n); }
};

TEST_F(AbortRegistryTest, InitClearsTheAbortFlag) {
  AbortAll();
  ASSERT_TRUE(IsAborted());
  EXPECT_TRUE(AbortInit());
  EXPECT_FALSE(IsAborted());
}

TEST_F(AbortRegistryTest, NewTreesAndPairsGetScansAndSyncs) {
  int sync_id = NewSync("s");
  int device = InsertDevice("peer", true);
  ASSERT_TRUE(AbortInit());
  EXPECT_TRUE(issuer_.syncs.empty());

  SyncTree local;
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, MakeDir("L")));
  EXPECT_EQ(std::vector<int>{local.id()}, issuer_.refreshes);
  EXPECT_TRUE(issuer_.syncs.empty());
  EXPECT_FALSE(IsTreeAborted(local.id()));

  issuer_.Clear();
  int remote = InsertTreeRow(sync_id, device, Uuid(1), "/r");
  EXPECT_EQ((std::vector<std::pair<int, int>>{{local.id(), remote}}), issuer_.syncs);
  EXPECT_TRUE(issuer_.refreshes.empty());
  EXPECT_FALSE(IsTreePairAborted(local.id(), remote));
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
  ASSERT_EQ(ERR_SUCCESS, Tree::DeleteById(local.id()));
  EXPECT_TRUE(IsTreeAborted(local.id()));
  EXPECT_TRUE(IsTreePairAborted(local.id(), remote));
  EXPECT_TRUE(issuer_.syncs.empty());
  EXPECT_EQ(std::vector<int>{local.id()}, canceller_.cancelled);
  EXPECT_FALSE(OsFileExists(db_file));
}

TEST_F(AbortRegistryTest, DisabledTreeKeepsItsDatabase) {
  int sync_id = NewSync("s");
  ASSERT_TRUE(AbortInit());
  SyncTree local;
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, MakeDir("L")));
  std::string db_file = Config::database_dir() + "/" + local.uuid() + ".db";

  ContentValues values;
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
  for (int i = 0; i < kThreads; ++i) trees.push_back(InsertTreeRow(sync_id, 0, Uuid(i + 1), "/t"));
  ASSERT_TRUE(AbortInit());

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t]() {
      for (int round = 0; round < kRounds; ++round) {
        ContentValues values;
        values.PutInt("is_enabled", round % 2);
        GetContentResolver()->Update(kTreeUri, values, "%s = %d", "id", trees[t]);
      }
    });
  }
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
  op->GetContentValues()->PutInt64("last_find", 5);
  op->SetCondition(std::make_unique<DisableInBatch>(tree, &in_batch));

  auto batch = std::async(std::launch::async, [&]() {
    return GetContentResolver()->ApplyBatch(kContentProviderAuthority, list);
  });
  in_batch.get_future().wait();
  auto other = std::async(std::launch::async, []() { RecomputeActiveTreeSets(); });
  if (batch.wait_for(std::chrono::seconds(10)) != std::future_status::ready ||
      other.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock";
    abort();
  }
  EXPECT_EQ(1, batch.get());
  EXPECT_TRUE(IsTreeAborted(tree));
}

}  // namespace
}  // namespace qn

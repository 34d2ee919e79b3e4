// One sync of a tree pair: the peer's rows fetched page by page from a
// stand-in peer on 127.0.0.1, the pair's lock, and what a failure leaves.
#include "kernel/worker/SyncWorker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/PeerStoreFixture.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/MsgErrorMap.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TreePairLock.h"
#include "utils/FakeFindPeer.h"

namespace qn {
namespace test {
namespace {

constexpr char kOtherLocal[] = "dddddddd-0000-4000-8000-00000000000d";

class SyncWorkerTest : public PeerStoreTest {
 protected:
  void SetUp() override {
    PeerStoreTest::SetUp();
    InitGlobalContext();
    mate_ = AddDevice(kMate, "mate", true);
    sync_id_ = AddSyncRow(kSyncUuid, 1, 0, 3, -1);
    local_ = InsertTreeRow(sync_id_, 0, kTreeA, MakeDir("mine"));
    remote_ = InsertTreeRow(sync_id_, mate_, kTreeB, "/mate");
    OpenTreeDb(kTreeA);
    OpenTreeDb(kTreeB);
    CreateSyncList(local_, false);
    ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local_, "/"));
    // Files move only on a manual request: these tests look at the exchange.
    ASSERT_EQ(ERR_SUCCESS, SetSyncMode(local_, remote_, TableSyncMode::SYNC_MODE_MANUAL, -1));
  }
  void TearDown() override {
    CleanupGlobalContext();
    PeerStoreTest::TearDown();
  }

  void SetMate(const char* column, int value) {
    ContentValues values;
    values.PutInt(column, value);
    GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", mate_);
  }

  int64_t LastSync() {
    return GetContentResolver()->QueryInt64(kSyncUri, "last_sync", -99, "%s = %d", "id", sync_id_);
  }
  int RemoteRows() {
    return GetContentResolver()->QueryInt(GenTreeProviderFileUri(kTreeB), "COUNT(*)", -1, nullptr);
  }

  static std::vector<Row> Rows(int count) {
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({"/f" + std::to_string(i), i, 1, 1});
    return rows;
  }

  int mate_ = 0;
  int sync_id_ = 0;
  int local_ = 0;
  int remote_ = 0;
};

// Later pages go only to the address that answered; the loop ends with an
// empty page; the copy and the sync are stamped and the pair is free again.
TEST_F(SyncWorkerTest, PagesComeFromTheAddressThatAnswered) {
  FakeFindPeer peer("127.0.0.1", 0, Rows(25), 10);
  ASSERT_TRUE(peer.bound());
  SetMate("route_port", peer.port());
  AddIp(mate_, "127.0.0.2", -1);  // nobody listens there
  AddIp(mate_, "127.0.0.1", -1);
  SyncPairUpdater updater(local_, remote_, false);
  updater.Run();
  EXPECT_EQ(ERR_SUCCESS, updater.result());
  EXPECT_EQ("127.0.0.1", updater.host());
  EXPECT_EQ((std::vector<int64_t>{0, 10, 20, 25}), peer.sinces());
  EXPECT_EQ(25, RemoteRows());
  EXPECT_NE(-1, TreeInt(kTreeB, "last_find"));
  EXPECT_NE(-1, LastSync());
  ASSERT_TRUE(TryLock(local_, remote_));
  Unlock(local_, remote_);
  // The next sync asks only for what is newer than what is stored.
  SyncPairUpdater again(local_, remote_, false);
  again.Run();
  EXPECT_EQ(25, peer.sinces().back());
}

TEST_F(SyncWorkerTest, FailuresEndTheSyncWithoutStampingIt) {
  // No address: no answer, at once.
  SyncPairUpdater silent(local_, remote_, false);
  silent.Run();
  EXPECT_EQ(ERR_TIMEOUT, silent.result());
  EXPECT_EQ(-1, LastSync());

  FakeFindPeer refusing("127.0.0.1", 0, {}, 10, ERR_TREE_NOENT);
  ASSERT_TRUE(refusing.bound());
  SetMate("route_port", refusing.port());
  AddIp(mate_, "127.0.0.1", -1);
  SyncPairUpdater refused(local_, remote_, false);
  refused.Run();
  EXPECT_EQ(MsgErrorCodeToErr(ErrToMsgErrorCode(ERR_TREE_NOENT)), refused.result());
  EXPECT_EQ(-1, LastSync());

  // A busy pair: nothing asked, result ERR_GENERAL.
  ASSERT_TRUE(TryLock(local_, remote_));
  SyncPairUpdater busy(local_, remote_, false);
  busy.Run();
  EXPECT_EQ(ERR_GENERAL, busy.result());
  EXPECT_EQ(1u, refusing.sinces().size());
  Unlock(local_, remote_);

  // An offline peer: nothing done, the lock untouched.
  SetMate("status", 2);
  ASSERT_TRUE(TryLock(local_, remote_));
  SyncPairUpdater offline(local_, remote_, false);
  offline.Run();
  EXPECT_EQ(ERR_SUCCESS, offline.result());
  EXPECT_EQ("", offline.host());
  Unlock(local_, remote_);
  EXPECT_EQ(1u, refusing.sinces().size());
  EXPECT_EQ(-1, LastSync());
}

// Two trees of this device: no request, the copy is the tree's own table.
TEST_F(SyncWorkerTest, PairOnThisDeviceSendsNoFind) {
  int other = InsertTreeRow(sync_id_, 0, kOtherLocal, MakeDir("other"));
  OpenTreeDb(kOtherLocal);
  ASSERT_EQ(ERR_SUCCESS, SetSyncMode(local_, other, TableSyncMode::SYNC_MODE_MANUAL, -1));
  SyncPairUpdater updater(local_, other, false);
  updater.Run();
  EXPECT_EQ(ERR_SUCCESS, updater.result());
  EXPECT_EQ("127.0.0.1", updater.host());
  EXPECT_NE(-1, LastSync());
}

TEST_F(SyncWorkerTest, FilesMoveByThemselvesOnlyInAutomaticModeAndNeverIntoABackup) {
  struct Case {
    int mode;
    int backup_type;
    bool expected;
  } cases[] = {
      {TableSyncMode::SYNC_MODE_AUTO, TableTree::BACKUP_TYPE_NONE, true},
      {TableSyncMode::SYNC_MODE_MANUAL, TableTree::BACKUP_TYPE_NONE, false},
      {TableSyncMode::SYNC_MODE_TIMER, TableTree::BACKUP_TYPE_NONE, false},
      {TableSyncMode::SYNC_MODE_AUTO, TableTree::BACKUP_TYPE_DST, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ERR_SUCCESS, SetSyncMode(local_, remote_, c.mode, -1));
    ContentValues values;
    values.PutInt("backup_type", c.backup_type);
    GetContentResolver()->Update(kTreeUri, values, "%s = %d", "id", local_);
    SyncPairUpdater updater(local_, remote_, false);
    ASSERT_TRUE(updater.Initialize());
    EXPECT_EQ(c.expected, updater.IsAutoSync()) << c.mode << " " << c.backup_type;
  }
}

}  // namespace
}  // namespace test
}  // namespace qn

// One sync of a tree pair: the peer's rows fetched page by page from a
// stand-in peer on 127.0.0.1, the pair's lock, and what a failure leaves.
#include "kernel/worker/SyncWorker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "database/PeerStoreFixture.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/MsgErrorMap.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TreePairLock.h"
#include "utils/FakeFindPeer.h"
#include "utils/ScriptedPeer.h"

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

// Sync requests that the pair lock set kept and issued, recorded in place
// of the router.
class KeptSyncWorkerTest : public SyncWorkerTest {
 protected:
  void SetUp() override {
    SyncWorkerTest::SetUp();
    AbortEnableTreePair(local_, remote_);  // the pair's walks go on
    SetKeptSyncIssuer([this](const KeptSync& sync) {
      std::lock_guard<std::mutex> lock(mutex_);
      issued_.push_back(sync);
    });
  }
  void TearDown() override {
    SetKeptSyncIssuer(nullptr);
    SyncWorkerTest::TearDown();
  }
  std::vector<KeptSync> Issued() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<KeptSync> issued;
    issued.swap(issued_);
    return issued;
  }

  std::mutex mutex_;
  std::vector<KeptSync> issued_;
};

// The peer's push holds the pair: the sync that a change asked for meanwhile
// is not dropped but runs once the push lets the pair go, as the most
// manual of the requests that met it.
TEST_F(KeptSyncWorkerTest, ARequestThatFindsThePairBusyRunsWhenThePairIsLetGo) {
  FakeFindPeer peer("127.0.0.1", 0, {}, 10);
  ASSERT_TRUE(peer.bound());
  SetMate("route_port", peer.port());
  AddIp(mate_, "127.0.0.1", -1);
  ASSERT_TRUE(TryLock(local_, remote_));
  for (bool manual : {false, true, false}) {
    SyncPairUpdater busy(local_, remote_, manual);
    busy.Run();
    EXPECT_EQ(ERR_GENERAL, busy.result());
  }
  EXPECT_TRUE(Issued().empty());
  EXPECT_TRUE(peer.sinces().empty());
  Unlock(local_, remote_);
  EXPECT_EQ((std::vector<KeptSync>{{local_, remote_, true}}), Issued());

  // A pass that gets the pair keeps nothing for later.
  SyncPairUpdater free_pair(local_, remote_, false);
  free_pair.Run();
  EXPECT_EQ(ERR_SUCCESS, free_pair.result());
  EXPECT_TRUE(Issued().empty());
}

// A push of another peer is being written into the local tree: the pass
// skips its pulls, and a next pass is issued as soon as the tree is free.
TEST_F(KeptSyncWorkerTest, PullsSkippedForAnotherWriterRunWhenTheTreeIsFree) {
  FakeFindPeer peer("127.0.0.1", 0, {{"/d1", 1, 2, 0}}, 10);
  ASSERT_TRUE(peer.bound());
  SetMate("route_port", peer.port());
  AddIp(mate_, "127.0.0.1", -1);
  const std::string root = TreeText(kTreeA, "root");
  ASSERT_TRUE(TryLock(local_, local_));
  SyncPairUpdater skipped(local_, remote_, true);
  skipped.Run();
  EXPECT_FALSE(std::filesystem::exists(root + "/d1"));
  EXPECT_TRUE(Issued().empty());
  Unlock(local_, local_);
  EXPECT_EQ((std::vector<KeptSync>{{local_, remote_, true}}), Issued());

  SyncPairUpdater next(local_, remote_, true);
  next.Run();
  EXPECT_EQ(ERR_SUCCESS, next.result());
  EXPECT_TRUE(std::filesystem::is_directory(root + "/d1"));
  EXPECT_TRUE(Issued().empty());
}

// The peer adds a folder while the pass runs: the pass's last exchange
// plans its pull, and the next pass is issued at once to fetch it. That
// pass fetches nothing new and hands nothing on.
TEST_F(KeptSyncWorkerTest, PullsOfRowsThePeerChangedDuringThePassGoToTheNextPassAtOnce) {
  int finds = 0;
  auto answer = [&](const ScriptedPeer::Received& received) {
    MsgFindRequest request;
    received.Body(&request);
    // The third request is the first page of the pass's last exchange.
    const int rows = ++finds >= 3 ? 2 : 1;
    MsgFindResponse response;
    MsgRemoteMeta* meta = response.mutable_remote_meta();
    meta->add_uuids(request.remote_tree_uuid());
    for (int usn = request.since() + 1; usn <= rows; ++usn) {
      MsgStat* stat = meta->add_stats();
      stat->set_path("/d" + std::to_string(usn));
      stat->set_type(FT_DIR);
      stat->set_status(FS_NORMAL);
      stat->set_mtime(1000 + usn);
      stat->set_length(0);
      stat->set_usn(usn);
      stat->set_sha1("");
      stat->set_win_attr(0);
      stat->set_unix_attr(0755);
      stat->set_android_attr(0);
      stat->add_vclock(1);
      stat->set_modifier("");
      stat->set_time_stamp(0);
    }
    return ScriptedPeer::Reply(MC_FIND_RESPONSE, Config::device_uuid(), response);
  };
  ScriptedPeer peer(answer);
  ASSERT_TRUE(peer.bound());
  SetMate("route_port", peer.port());
  AddIp(mate_, "127.0.0.1", -1);
  const std::string root = TreeText(kTreeA, "root");

  SyncPairUpdater first(local_, remote_, true);
  first.Run();
  EXPECT_EQ(ERR_SUCCESS, first.result());
  EXPECT_TRUE(std::filesystem::is_directory(root + "/d1"));
  EXPECT_FALSE(std::filesystem::exists(root + "/d2"));
  EXPECT_EQ((std::vector<KeptSync>{{local_, remote_, true}}), Issued());

  SyncPairUpdater next(local_, remote_, true);
  next.Run();
  EXPECT_EQ(ERR_SUCCESS, next.result());
  EXPECT_TRUE(std::filesystem::is_directory(root + "/d2"));
  EXPECT_TRUE(Issued().empty());
}

// The peer's rows before and after it changes during the first pass; the
// pull of /f1 always fails (the transfer server of this process does not
// run, so every GET ends at once). A row whose path is not valid here is
// never stored, and no pass hands on for it.
struct StuckPullCase {
  const char* name;
  std::vector<Row> added;  // by the peer while the first pass runs
  bool first_hands_on;
};

void PrintTo(const StuckPullCase& c, std::ostream* os) { *os << c.name; }

class StuckPullSyncWorkerTest : public KeptSyncWorkerTest,
                                public ::testing::WithParamInterface<StuckPullCase> {};

TEST_P(StuckPullSyncWorkerTest, OnlyStoredNewRowsHandTheFailedPullOn) {
  const StuckPullCase& c = GetParam();
  std::vector<Row> rows = {{"/f1", 1, 1, 4}};
  int finds = 0;
  auto answer = [&](const ScriptedPeer::Received& received) {
    MsgFindRequest request;
    received.Body(&request);
    // The third request is the first page of the first pass's last exchange.
    if (++finds == 3) rows.insert(rows.end(), c.added.begin(), c.added.end());
    MsgFindResponse response;
    MsgRemoteMeta* meta = response.mutable_remote_meta();
    meta->add_uuids(request.remote_tree_uuid());
    for (const Row& row : rows) {
      if (row.usn > request.since()) AddRowStat(row, meta);
    }
    return ScriptedPeer::Reply(MC_FIND_RESPONSE, Config::device_uuid(), response);
  };
  ScriptedPeer peer(answer);
  ASSERT_TRUE(peer.bound());
  SetMate("route_port", peer.port());
  AddIp(mate_, "127.0.0.1", -1);
  const std::string root = TreeText(kTreeA, "root");
  const std::vector<KeptSync> handed_on = {{local_, remote_, true}};

  SyncPairUpdater first(local_, remote_, true);
  first.Run();
  EXPECT_EQ(ERR_GENERAL, first.result());
  EXPECT_FALSE(std::filesystem::exists(root + "/f1"));
  EXPECT_EQ(c.first_hands_on ? handed_on : std::vector<KeptSync>(), Issued());

  // Nothing changes on the peer: the pull fails again, and the invalid
  // newest row, fetched again, hands nothing on.
  SyncPairUpdater next(local_, remote_, true);
  next.Run();
  EXPECT_EQ(ERR_GENERAL, next.result());
  EXPECT_TRUE(Issued().empty());
  EXPECT_EQ(c.first_hands_on ? 2 : 1, RemoteRows());
}

INSTANTIATE_TEST_SUITE_P(
    KeptSyncWorkerTest, StuckPullSyncWorkerTest,
    ::testing::Values(
        StuckPullCase{"InvalidNewestRow", {{"/Icon\r", 2, 1, 4}}, false},
        StuckPullCase{"ValidRowBelowAnInvalidNewestRow",
                      {{"/f2", 2, 1, 4}, {"/Icon\r", 3, 1, 4}}, true}),
    [](const ::testing::TestParamInfo<StuckPullCase>& info) { return info.param.name; });

}  // namespace
}  // namespace test
}  // namespace qn

// A peer's requests about devices and the account, sent over TCP to an
// outer worker: each acts only for the device in its head, and what must
// come from the account must arrive encrypted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/database/DeviceStore.h"
#include "kernel/database/SyncStore.h"
#include "kernel/libevent/DeviceMetaMessages.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/worker/DeviceRequestHandlers.h"
#include "worker/OuterWorkerFixture.h"

namespace qn {
namespace test {
namespace {

constexpr char kShared[] = "99999999-0000-4000-8000-000000000009";
constexpr char kBackup[] = "aaaaaaaa-0000-4000-8000-00000000000a";
constexpr char kSourceTree[] = "bbbbbbbb-0000-4000-8000-00000000000b";

class DeviceRequestsTest : public OuterWorkerTest {
 protected:
  void SetUp() override {
    OuterWorkerTest::SetUp();
    mate_ = AddDevice(kMate, "mate", true);
    stranger_ = AddDevice(kStranger, "stranger", false);
    // Both speak from the address the requests come from.
    BindPeerAddress(mate_, "127.0.0.1");
    BindPeerAddress(stranger_, "127.0.0.1");
  }

  err_t Push(const MsgDevice& record, const std::string& sender, MsgEncryptLevel level,
             const std::string& from = "127.0.0.1") {
    MsgPushDeviceInfoRequest request;
    *request.mutable_device() = record;
    PushDeviceInfoResponse answer;
    return Ask(MC_PUSH_DEVICE_INFO_REQUEST, &request, sender, level, &answer, from);
  }

  int mate_ = 0;
  int stranger_ = 0;
};

// A plain record never changes a device of this account, and a record is
// taken only from the device it describes.
TEST_F(DeviceRequestsTest, PushedRecordsActOnlyForTheirSender) {
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), Push(Record(kMate, "evil"), kMate, EL_NONE));
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), Push(Record(kStranger, "evil"), kMate, EL_ENCRYPT_WITH_ACCOUNT));
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), Push(Record(kSelf, "evil"), kSelf, EL_ENCRYPT_WITH_ACCOUNT));
  EXPECT_EQ("mate", DeviceName(kMate));
  EXPECT_EQ("stranger", DeviceName(kStranger));
  EXPECT_EQ("self", DeviceName(kSelf));

  EXPECT_EQ(ERR_SUCCESS, Push(Record(kMate, "mate2"), kMate, EL_ENCRYPT_WITH_ACCOUNT));
  EXPECT_EQ("mate2", DeviceName(kMate));
  EXPECT_EQ(ERR_SUCCESS, Push(Record(kMate2, "new"), kMate2, EL_NONE));
  EXPECT_EQ(0, DeviceInt(kMate2, "is_mine"));
}

TEST_F(DeviceRequestsTest, DeviceInfoNeedsTheAccountOrASharedSync) {
  int shared = AddSyncRow(kShared, 3, 0, 3, -1);
  AddSyncRow(kSyncUuid, 1, 0, 3, -1);
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(stranger_, shared, 1));
  MsgDeviceInfoRequest request;
  request.set_device_uuid(kStranger);
  DeviceInfoResponse answer;
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_DEVICE_INFO_REQUEST, &request, kStranger, EL_NONE, &answer));
  request.set_sync_uuid(kSyncUuid);  // a normal sync is not shared
  EXPECT_EQ(Wire(ERR_SYNC_NOENT),
            Ask(MC_DEVICE_INFO_REQUEST, &request, kStranger, EL_NONE, &answer));
  request.set_sync_uuid(kShared);
  ASSERT_EQ(ERR_SUCCESS, Ask(MC_DEVICE_INFO_REQUEST, &request, kStranger, EL_NONE, &answer));
  EXPECT_EQ(kSelf, answer.body.device().uuid());
  ASSERT_EQ(1, answer.body.device().syncs_size());
  EXPECT_EQ(kShared, answer.body.device().syncs(0).uuid());
  EXPECT_EQ(SP_RDONLY, answer.body.device().syncs(0).perm());
  // The asker is the sender: naming another device is refused.
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_DEVICE_INFO_REQUEST, &request, kMate2, EL_NONE, &answer));

  MsgDeviceInfoRequest account;
  account.set_device_uuid(kMate);
  ASSERT_EQ(ERR_SUCCESS,
            Ask(MC_DEVICE_INFO_REQUEST, &account, kMate, EL_ENCRYPT_WITH_ACCOUNT, &answer));
  EXPECT_EQ(kSelf, answer.body.device().uuid());
  EXPECT_GE(answer.body.device().syncs_size(), 2);
}

TEST_F(DeviceRequestsTest, ShareOfferRevivesOnlyAShareOfTheOfferingDevice) {
  constexpr char kOther[] = "cccccccc-0000-4000-8000-00000000000c";
  int own = AddSyncRow(kShared, 3, stranger_, 1, -1);
  int foreign = AddSyncRow(kOther, 3, mate_, 3, -1);
  ContentValues removed;
  removed.PutInt("status", 2);
  GetContentResolver()->Update(kSyncUri, removed, "%s IN (%d, %d)", "id", own, foreign);

  // The offer of another device's sync is refused; its own is revived.
  for (const char* uuid : {kOther, kShared}) {
    MsgShareSyncRequest request;
    *request.mutable_device() = Record(kStranger, "stranger");
    MsgDevice creator = Record(kStranger, "stranger");
    MsgSync* sync = AddSync(request.mutable_device(), uuid, ST_SHARED, &creator);
    sync->set_perm(SP_RDWR);
    ShareSyncResponse answer;
    const bool own = uuid == kShared;
    ASSERT_EQ(own ? ERR_SUCCESS : Wire(ERR_PERMISSION_DENY),
              Ask(MC_SHARE_SYNC_REQUEST, &request, kStranger, EL_NONE, &answer))
        << uuid;
    if (own) {
      EXPECT_EQ(kSelf, answer.body.device().uuid());
    }
  }
  EXPECT_EQ(2, SyncInt(kOther, "status"));
  EXPECT_EQ(1, SyncInt(kShared, "status"));

  MsgShareSyncRequest empty;
  *empty.mutable_device() = Record(kStranger, "stranger");
  ShareSyncResponse answer;
  EXPECT_EQ(Wire(ERR_INVALID_MSG), Ask(MC_SHARE_SYNC_REQUEST, &empty, kStranger, EL_NONE, &answer));
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_SHARE_SYNC_REQUEST, &empty, kMate2, EL_NONE, &answer));
}

// An offer that would store no live share of the offering device is
// refused and leaves nothing behind: no device row, no binding, no change
// to a known device's row. So a stranger who learnt the uuid of a device
// known here but bound nowhere cannot take it with an offer of nothing, and
// the device's own offer is taken afterwards.
TEST_F(DeviceRequestsTest, ShareOfferThatStoresNoLiveShareLeavesNothingBehind) {
  constexpr char kHeardOf[] = "eeeeeeee-0000-4000-8000-00000000000e";
  constexpr char kNewcomer[] = "cccccccc-0000-4000-8000-00000000000c";
  constexpr char kOffered[] = "dddddddd-0000-4000-8000-00000000000d";
  constexpr char kForeign[] = "ffffffff-0000-4000-8000-00000000000f";
  const int heard_of = AddDevice(kHeardOf, "heard of", false);
  AddSyncRow(kForeign, 3, mate_, 3, -1);
  const struct {
    const char* name;
    const char* sync;
    MsgSyncType type;
    bool normal, has_perm;
    MsgSyncPerm perm;
    const char* creator;  // null: none named
    err_t answer;
  } cases[] = {
      {"not live", kOffered, ST_SHARED, false, true, SP_RDWR, "self", ERR_INVALID_MSG},
      {"cut off", kOffered, ST_SHARED, true, true, SP_DISCONNECT, "self", ERR_INVALID_MSG},
      {"creator deleted", kOffered, ST_SHARED, true, true, SP_CREATOR_DELETE, "self",
       ERR_INVALID_MSG},
      {"no permission", kOffered, ST_SHARED, true, false, SP_RDWR, "self", ERR_INVALID_MSG},
      {"no creator", kOffered, ST_SHARED, true, true, SP_RDWR, nullptr, ERR_INVALID_MSG},
      {"another creator", kOffered, ST_SHARED, true, true, SP_RDWR, kStranger, ERR_INVALID_MSG},
      {"not shared", kOffered, ST_NORMAL, true, true, SP_RDWR, "self", ERR_INVALID_MSG},
      {"another device's sync", kForeign, ST_SHARED, true, true, SP_RDWR, "self",
       ERR_PERMISSION_DENY},
  };
  auto offer = [&](const char* uuid, const auto& c) {
    MsgShareSyncRequest request;
    *request.mutable_device() = Record(uuid, "forged");
    request.mutable_device()->set_route_port(4444);
    MsgDevice creator =
        Record(c.creator == nullptr || std::string(c.creator) == "self" ? uuid : c.creator, "c");
    MsgSync* sync =
        AddSync(request.mutable_device(), c.sync, c.type, c.creator != nullptr ? &creator : nullptr);
    sync->set_is_normal(c.normal);
    if (c.has_perm) sync->set_perm(c.perm);
    ShareSyncResponse answer;
    return Ask(MC_SHARE_SYNC_REQUEST, &request, uuid, EL_NONE, &answer, "127.0.0.9");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Wire(c.answer), offer(kHeardOf, c));
    EXPECT_EQ(Wire(c.answer), offer(kNewcomer, c));
    EXPECT_FALSE(DeviceSpeaksFrom(heard_of, "127.0.0.9"));
    EXPECT_EQ("heard of", DeviceName(kHeardOf));
    EXPECT_EQ(9527, DeviceInt(kHeardOf, "route_port"));
    EXPECT_EQ(-99, DeviceInt(kNewcomer, "id"));
    EXPECT_EQ(-99, SyncInt(kOffered, "id"));
    EXPECT_EQ(mate_, SyncInt(kForeign, "device_id"));
  }
  // The device's own live share, from its own address, is taken and binds.
  const auto& live = cases[0];
  MsgShareSyncRequest request;
  *request.mutable_device() = Record(kHeardOf, "heard of");
  MsgDevice creator = Record(kHeardOf, "heard of");
  AddSync(request.mutable_device(), live.sync, ST_SHARED, &creator)->set_perm(SP_RDWR);
  ShareSyncResponse answer;
  ASSERT_EQ(ERR_SUCCESS,
            Ask(MC_SHARE_SYNC_REQUEST, &request, kHeardOf, EL_NONE, &answer, "127.0.0.8"));
  EXPECT_TRUE(DeviceSpeaksFrom(heard_of, "127.0.0.8"));
  EXPECT_EQ(heard_of, SyncInt(kOffered, "device_id"));
}

// A plain record naming a device bound to addresses here counts only from
// one of them: from elsewhere it neither renames the device nor ends the
// grant it holds of a sync created here.
TEST_F(DeviceRequestsTest, PlainRecordOfABoundDeviceCountsOnlyFromItsAddress) {
  const int shared = AddSyncRow(kShared, 3, 0, 3, -1);
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(stranger_, shared, 3));
  MsgDevice ended = Record(kStranger, "forged");
  MsgDevice self = Record(kSelf, "self");
  AddSync(&ended, kShared, ST_SHARED, &self)->set_is_normal(false);
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), Push(ended, kStranger, EL_NONE, "127.0.0.9"));
  EXPECT_EQ("stranger", DeviceName(kStranger));
  int perm = 0;
  EXPECT_EQ(ERR_SUCCESS, GetShareSyncPerm(stranger_, shared, &perm));
  EXPECT_EQ(3, perm);
  // From its own address, its copy ending is taken.
  ended.set_name("stranger");
  EXPECT_EQ(ERR_SUCCESS, Push(ended, kStranger, EL_NONE, "127.0.0.1"));
  EXPECT_EQ(ERR_SHARE_SYNC_NOENT, GetShareSyncPerm(stranger_, shared, &perm));
}

// Exit and token announcements count only for the device that sends them.
TEST_F(DeviceRequestsTest, AnnouncementsCountOnlyForTheirSender) {
  MsgAnnounceExitRequest exit;
  exit.set_device_uuid(kMate);
  AnnounceExitResponse exit_answer;
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_ANNOUNCE_EXIT_REQUEST, &exit, kStranger, EL_NONE, &exit_answer));
  EXPECT_EQ(1, DeviceInt(kMate, "status"));
  MsgAnnounceTokenChangedRequest token;
  token.set_device_uuid(kMate);
  token.set_new_token("another");
  AnnounceTokenChangedResponse token_answer;
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_ANNOUNCE_TOKEN_CHANGED_REQUEST, &token, kStranger, EL_NONE, &token_answer));
  EXPECT_EQ(1, DeviceInt(kMate, "is_mine"));

  EXPECT_EQ(ERR_SUCCESS, Ask(MC_ANNOUNCE_EXIT_REQUEST, &exit, kMate, EL_NONE, &exit_answer));
  EXPECT_EQ(2, DeviceInt(kMate, "status"));
  exit.set_device_uuid(kMate2);
  EXPECT_EQ(Wire(ERR_DEVICE_NOENT),
            Ask(MC_ANNOUNCE_EXIT_REQUEST, &exit, kMate2, EL_NONE, &exit_answer));

  token.set_new_token(Config::token());  // the same account: nothing changes
  EXPECT_EQ(ERR_SUCCESS,
            Ask(MC_ANNOUNCE_TOKEN_CHANGED_REQUEST, &token, kMate, EL_NONE, &token_answer));
  EXPECT_EQ(1, DeviceInt(kMate, "is_mine"));
  token.set_new_token("another");
  EXPECT_EQ(ERR_SUCCESS,
            Ask(MC_ANNOUNCE_TOKEN_CHANGED_REQUEST, &token, kMate, EL_NONE, &token_answer));
  EXPECT_EQ(0, DeviceInt(kMate, "is_mine"));
}

// Announcements naming a device are taken only from an address it is bound
// to: through a request it sent under the account key, or, for a device of
// another account, the share offer it made.
TEST_F(DeviceRequestsTest, AnnouncementsFromAnotherAddressThanTheSendersAreRefused) {
  constexpr char kHostile[] = "127.0.0.2";
  MsgAnnounceExitRequest exit;
  exit.set_device_uuid(kMate);
  AnnounceExitResponse exit_answer;
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_ANNOUNCE_EXIT_REQUEST, &exit, kMate, EL_NONE, &exit_answer, kHostile));
  EXPECT_EQ(1, DeviceInt(kMate, "status"));
  MsgAnnounceTokenChangedRequest token;
  token.set_device_uuid(kMate);
  token.set_new_token("another");
  AnnounceTokenChangedResponse token_answer;
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), Ask(MC_ANNOUNCE_TOKEN_CHANGED_REQUEST, &token, kMate,
                                           EL_NONE, &token_answer, kHostile));
  EXPECT_EQ(1, DeviceInt(kMate, "is_mine"));
  // A plain record of a bound device from there is refused and binds
  // nothing.
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Push(Record(kStranger, "stranger"), kStranger, EL_NONE, kHostile));
  EXPECT_FALSE(DeviceSpeaksFrom(stranger_, kHostile));

  // The device moved: its record under the account key binds the address.
  constexpr char kMoved[] = "127.0.0.3";
  ASSERT_EQ(ERR_SUCCESS, Push(Record(kMate, "mate"), kMate, EL_ENCRYPT_WITH_ACCOUNT, kMoved));
  EXPECT_TRUE(DeviceSpeaksFrom(mate_, kMoved));
  EXPECT_EQ(ERR_SUCCESS,
            Ask(MC_ANNOUNCE_EXIT_REQUEST, &exit, kMate, EL_NONE, &exit_answer, kMoved));
  EXPECT_EQ(2, DeviceInt(kMate, "status"));
}

// A share offer from a device new here binds it to where the offer came
// from. A device known here keeps its addresses: an offer in its name from
// anywhere else (a stranger who asked it for its uuid) is refused and
// changes nothing, so the stranger never speaks for it. A device of another
// account known only from a plain record, bound nowhere, is bound by its
// first offer as a new device is, and keeps that address from then on.
TEST_F(DeviceRequestsTest, ShareOfferBindsANewDeviceButNeverMovesAKnownOne) {
  constexpr char kNewcomer[] = "cccccccc-0000-4000-8000-00000000000c";
  constexpr char kOther[] = "dddddddd-0000-4000-8000-00000000000d";
  auto offer = [&](const char* uuid, const char* name, const char* sync, const char* from) {
    MsgShareSyncRequest request;
    *request.mutable_device() = Record(uuid, name);
    request.mutable_device()->set_route_port(4444);
    MsgDevice creator = Record(uuid, name);
    AddSync(request.mutable_device(), sync, ST_SHARED, &creator)->set_perm(SP_RDWR);
    ShareSyncResponse answer;
    return Ask(MC_SHARE_SYNC_REQUEST, &request, uuid, EL_NONE, &answer, from);
  };

  ASSERT_EQ(ERR_SUCCESS, offer(kNewcomer, "newcomer", kShared, "127.0.0.4"));
  const int newcomer = DeviceInt(kNewcomer, "id");
  EXPECT_TRUE(DeviceSpeaksFrom(newcomer, "127.0.0.4"));
  // It is reached there at once, before discovery asks it who it is.
  EXPECT_EQ(std::vector<std::string>({"127.0.0.4"}), GetDeviceIps(newcomer));
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), offer(kNewcomer, "moved", kShared, "127.0.0.5"));
  EXPECT_FALSE(DeviceSpeaksFrom(newcomer, "127.0.0.5"));
  EXPECT_EQ(std::vector<std::string>({"127.0.0.4"}), GetDeviceIps(newcomer));
  EXPECT_EQ("newcomer", DeviceName(kNewcomer));
  EXPECT_EQ(ERR_SUCCESS, offer(kNewcomer, "newcomer", kShared, "127.0.0.4"));

  // The known device of another account, bound to 127.0.0.1.
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), offer(kStranger, "forged", kOther, "127.0.0.6"));
  EXPECT_FALSE(DeviceSpeaksFrom(stranger_, "127.0.0.6"));
  EXPECT_EQ("stranger", DeviceName(kStranger));
  EXPECT_EQ(9527, DeviceInt(kStranger, "route_port"));
  EXPECT_EQ(-99, SyncInt(kOther, "id"));
  // A device of the account is no more taken from elsewhere.
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), offer(kMate, "forged", kOther, "127.0.0.6"));
  EXPECT_FALSE(DeviceSpeaksFrom(mate_, "127.0.0.6"));

  // From its own address its offer is taken as before.
  ASSERT_EQ(ERR_SUCCESS, offer(kStranger, "stranger", kOther, "127.0.0.1"));
  EXPECT_EQ(stranger_, SyncInt(kOther, "device_id"));

  // Heard of through the stranger's sync: its plain record binds no address,
  // and its tree of that sync, which the stranger created, is not kept.
  constexpr char kHeardOf[] = "eeeeeeee-0000-4000-8000-00000000000e";
  constexpr char kItsOwn[] = "ffffffff-0000-4000-8000-00000000000f";
  MsgDevice heard = Record(kHeardOf, "heard of");
  MsgDevice creator = Record(kStranger, "stranger");
  AddTreeTo(AddSync(&heard, kOther, ST_SHARED, &creator), kSourceTree, "/photos");
  ASSERT_EQ(ERR_SUCCESS, Push(heard, kHeardOf, EL_NONE, "127.0.0.7"));
  const int heard_id = DeviceInt(kHeardOf, "id");
  ASSERT_GT(heard_id, 0);
  EXPECT_EQ(-99, TreeInt(kSourceTree, "device_id"));
  ASSERT_FALSE(DeviceSpeaksFrom(heard_id, "127.0.0.7"));
  ASSERT_EQ(ERR_SUCCESS, offer(kHeardOf, "heard of", kItsOwn, "127.0.0.7"));
  EXPECT_TRUE(DeviceSpeaksFrom(heard_id, "127.0.0.7"));
  EXPECT_EQ(heard_id, SyncInt(kItsOwn, "device_id"));
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), offer(kHeardOf, "moved", kItsOwn, "127.0.0.8"));
  EXPECT_FALSE(DeviceSpeaksFrom(heard_id, "127.0.0.8"));
  EXPECT_EQ("heard of", DeviceName(kHeardOf));
}

// Plain records make new devices of other accounts only at the rate one
// address may: past it, a further address still may.
TEST_F(DeviceRequestsTest, NewDevicesFromPlainRecordsCountAgainstTheirAddress) {
  SetStrangerDeviceLimits({100, 2, 60});
  struct Restore {
    ~Restore() { SetStrangerDeviceLimits(kStrangerDeviceLimits); }
  } restore;
  const char* made_up[] = {"f0000001-0000-4000-8000-000000000001",
                           "f0000002-0000-4000-8000-000000000002",
                           "f0000003-0000-4000-8000-000000000003"};
  EXPECT_EQ(ERR_SUCCESS, Push(Record(made_up[0], "one"), made_up[0], EL_NONE, "127.0.0.5"));
  EXPECT_EQ(ERR_SUCCESS, Push(Record(made_up[1], "two"), made_up[1], EL_NONE, "127.0.0.5"));
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Push(Record(made_up[2], "three"), made_up[2], EL_NONE, "127.0.0.5"));
  EXPECT_EQ(ERR_SUCCESS, Push(Record(made_up[2], "three"), made_up[2], EL_NONE, "127.0.0.6"));
}

// The answer goes to anyone who asks, in the clear: it names the device but
// not the account's token.
TEST_F(DeviceRequestsTest, DeviceMetaNeverCarriesTheToken) {
  ASSERT_FALSE(Config::token().empty());
  DeviceMetaResponse answer;
  ASSERT_EQ(ERR_SUCCESS, Ask(MC_DEVICE_META_REQUEST, nullptr, kStranger, EL_NONE, &answer));
  EXPECT_EQ(kSelf, answer.body.device().uuid());
  EXPECT_EQ("", answer.body.token());
}

TEST(ConfineBackupRootTest, OnlyStrictlyBelowTheBackupRoot) {
  struct Case {
    const char* backup_root;
    const char* root;
    const char* expected;  // null: refused
  } cases[] = {
      {"/b", "/b/x", "/b/x"},
      {"/b/", "/b/x/./y/", "/b/x/y"},
      {"/b", "/b", nullptr},
      {"/b", "/b/x/../..", nullptr},
      {"/b", "/bb/x", nullptr},
      {"/b", "/B/x", nullptr},
      {"/b", "/etc", nullptr},
      {"/b", "x", nullptr},
      {"", "/b/x", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = ConfineBackupRoot(c.backup_root, c.root, &out);
    EXPECT_EQ(c.expected != nullptr, ok) << c.backup_root << " " << c.root;
    if (ok) {
      EXPECT_EQ(c.expected, out);
    }
  }
}

TEST_F(DeviceRequestsTest, BackupInfoOnlyFromTheAccountAndBelowTheBackupRoot) {
  std::string backups = MakeDir("backups");
  Config::set_backup_root(backups);
  MsgPushBackupInfoRequest request;
  *request.mutable_device() = Record(kMate, "mate");
  MsgDevice creator = Record(kMate, "mate");
  MsgSync* sync = AddSync(request.mutable_device(), kBackup, ST_BACKUP, &creator);
  AddTreeTo(sync, kSourceTree, "/home/mate/docs");
  PushBackupInfoResponse answer;
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_PUSH_BACKUP_INFO_REQUEST, &request, kMate, EL_NONE, &answer));
  request.set_root(home_);
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_PUSH_BACKUP_INFO_REQUEST, &request, kMate, EL_ENCRYPT_WITH_ACCOUNT, &answer));
  EXPECT_EQ(-99, SyncInt(kBackup, "id"));

  request.set_root(backups + "/docs");
  ASSERT_EQ(ERR_SUCCESS,
            Ask(MC_PUSH_BACKUP_INFO_REQUEST, &request, kMate, EL_ENCRYPT_WITH_ACCOUNT, &answer));
  ASSERT_EQ(1, answer.body.device().syncs_size());
  ASSERT_EQ(1, answer.body.device().syncs(0).trees_size());
  EXPECT_EQ(backups + "/docs", answer.body.device().syncs(0).trees(0).root());
  EXPECT_TRUE(OsDirExists(backups + "/docs"));
}

}  // namespace
}  // namespace test
}  // namespace qn

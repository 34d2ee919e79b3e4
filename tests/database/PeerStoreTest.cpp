// What peers tell us, stored: device records with their syncs and trees,
// address liveness, and the records this device sends.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "database/PeerStoreFixture.h"
#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/DeviceRecord.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/FindResponseStore.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/database/TreeProvider.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/Tree.h"
#include "libevent/LogCapture.h"

namespace qn {
namespace {

using namespace test;  // NOLINT: the fixture and its records

TEST_F(PeerStoreTest, RecordWithThisDevicesUuidWritesNothing) {
  MsgDevice record = Record(kSelf, "impostor");
  EXPECT_EQ(0, StoreDeviceIntoDatabase(record, record.uuid(), "198.51.100.1", true, false, false));
  EXPECT_EQ("self", DeviceName(kSelf));
  EXPECT_EQ(0, Count(kDeviceIPUri));
}

TEST_F(PeerStoreTest, RecordOfAnotherDeviceThanTheSenderWritesNothing) {
  int mate = AddDevice(kMate, "mate", true);
  MsgDevice record = Record(kMate, "renamed");
  // Sent under the account key, but by kMate2 about kMate.
  EXPECT_EQ(0, StoreDeviceIntoDatabase(record, kMate2, "198.51.100.1", true, false, false));
  EXPECT_EQ("mate", DeviceName(kMate));
  EXPECT_EQ(-2, IpOwner("198.51.100.1"));
  EXPECT_EQ(-99, DeviceInt(kMate2, "id"));
  (void)mate;
}

TEST_F(PeerStoreTest, PlainRecordNeverSpeaksForADeviceOfThisAccount) {
  int mate = AddDevice(kMate, "mate", true);
  AddIp(mate, "198.51.100.7", -1);

  // Claiming the mate's uuid: refused, nothing changes, not even the address.
  MsgDevice claim = Record(kMate, "evil");
  EXPECT_EQ(0, StoreDeviceIntoDatabase(claim, claim.uuid(), "203.0.113.9", false, false, true));
  EXPECT_EQ("mate", DeviceName(kMate));
  EXPECT_EQ(-2, IpOwner("203.0.113.9"));

  // A device of another account reached at the mate's address does not take
  // the address over.
  MsgDevice stranger = Record(kStranger, "stranger");
  int id = StoreDeviceIntoDatabase(stranger, stranger.uuid(), "198.51.100.7", false, false, false);
  EXPECT_GT(id, 0);
  EXPECT_EQ(mate, IpOwner("198.51.100.7"));
  EXPECT_EQ(0, DeviceInt(kStranger, "is_mine"));

  // The same record under the account key speaks for the mate.
  MsgDevice encrypted = Record(kMate, "mate renamed");
  EXPECT_EQ(mate,
            StoreDeviceIntoDatabase(encrypted, kMate, "203.0.113.9", true, false, false));
  EXPECT_EQ("mate renamed", DeviceName(kMate));
  EXPECT_EQ(mate, IpOwner("203.0.113.9"));
}

TEST_F(PeerStoreTest, AccountDeviceWithSyncCreatorAndTree) {
  MsgDevice creator = Record(kMate2, "creator");
  MsgDevice record = Record(kMate, "mate");
  record.set_version(25);
  MsgSync* sync = AddSync(&record, kSyncUuid, ST_NORMAL, &creator);
  sync->set_perm(SP_RDWR);
  AddTreeTo(sync, kTreeA, "/home/mate/photos");

  int mate = StoreDeviceIntoDatabase(record, record.uuid(), "198.51.100.7", true, false, false);
  ASSERT_GT(mate, 0);
  EXPECT_EQ(1, DeviceInt(kMate, "is_mine"));
  EXPECT_EQ(1, DeviceInt(kMate, "status"));
  EXPECT_EQ(25, DeviceInt(kMate, "version"));
  EXPECT_EQ(mate, IpOwner("198.51.100.7"));
  // The creator is known now, offline until it speaks itself.
  EXPECT_EQ(2, DeviceInt(kMate2, "status"));
  EXPECT_EQ(DeviceInt(kMate2, "id"), SyncInt(kSyncUuid, "device_id"));
  EXPECT_EQ(3, SyncInt(kSyncUuid, "permission"));
  EXPECT_EQ(5, SyncInt(kSyncUuid, "restore_share_perm"));
  EXPECT_EQ(mate, TreeInt(kTreeA, "device_id"));
  EXPECT_EQ("/home/mate/photos", TreeText(kTreeA, "root"));

  // The same record again, its device offline meanwhile: back online, and a
  // plain copy of it is refused.
  ContentValues offline;
  offline.PutInt("status", 2);
  GetContentResolver()->Update(kDeviceUri, offline, "%s = %d", "id", mate);
  EXPECT_EQ(mate, StoreDeviceIntoDatabase(record, record.uuid(), nullptr, true, false, false));
  EXPECT_EQ(1, DeviceInt(kMate, "status"));
  EXPECT_EQ(0, StoreDeviceIntoDatabase(record, record.uuid(), nullptr, false, false, false));
}

// Fields a record leaves out: no version stores 0, no backup root keeps the
// stored one; an address known for another device moves to the sender.
TEST_F(PeerStoreTest, RecordWithoutOptionalFieldsAndAMovedAddress) {
  int old_owner = AddDevice(kStranger, "previous holder", false);
  AddIp(old_owner, "198.51.100.9", 1000);
  MsgDevice full = Record(kMate, "mate");
  full.set_version(25);
  full.set_backup_root("/backups");
  int mate = StoreDeviceIntoDatabase(full, kMate, "198.51.100.9", true, false, false);
  ASSERT_GT(mate, 0);
  EXPECT_EQ(mate, IpOwner("198.51.100.9"));
  EXPECT_EQ(1, GetContentResolver()->QueryInt(kDeviceIPUri, "COUNT(*)", -1, "%s = %d AND %s = %d",
                                              "device_id", mate, "earliest_no_response_time",
                                              -1));

  MsgDevice bare = Record(kMate, "mate renamed");
  EXPECT_EQ(mate, StoreDeviceIntoDatabase(bare, kMate, nullptr, true, false, false));
  EXPECT_EQ("mate renamed", DeviceName(kMate));
  EXPECT_EQ(0, DeviceInt(kMate, "version"));
  Selection where("%s = %d", "id", mate);
  std::string root;
  GetContentResolver()->QueryStringWithSelection(kDeviceUri, "backup_dst_root", &root, &where);
  EXPECT_EQ("/backups", root);
}

TEST_F(PeerStoreTest, PlainRecordCannotAddTreesToAnAccountSync) {
  int sync_id = AddSyncRow(kSyncUuid, 1, 0, 3, -1);
  MsgDevice record = Record(kStranger, "stranger");
  MsgSync* sync = AddSync(&record, kSyncUuid, ST_NORMAL, nullptr);
  AddTreeTo(sync, kTreeA, "/x");
  EXPECT_GT(StoreDeviceIntoDatabase(record, record.uuid(), nullptr, false, false, false), 0);
  EXPECT_EQ(-99, TreeInt(kTreeA, "id"));
  EXPECT_EQ(1, SyncInt(kSyncUuid, "type"));
  (void)sync_id;
}

TEST_F(PeerStoreTest, StoredTreeChangesOnlyThroughItsHolder) {
  int holder = AddDevice(kMate, "holder", true);
  AddDevice(kMate2, "other", true);
  int sync_id = AddSyncRow(kSyncUuid, 1, holder, 3, 5);
  InsertTreeRow(sync_id, holder, kTreeA, "/old");
  // A tree known only from a clock: a placeholder row of this sync.
  ContentValues placeholder;
  placeholder.PutString("uuid", kTreeB, false);
  placeholder.PutInt("sync_id", sync_id);
  placeholder.PutInt("status", 3);
  placeholder.PutInt64("last_find", -1);
  ASSERT_GT(GetContentResolver()->Insert(kTreeUri, placeholder, kConflictNone), 0);

  MsgDevice other = Record(kMate2, "other");
  MsgSync* sync = AddSync(&other, kSyncUuid, ST_NORMAL, nullptr);
  AddTreeTo(sync, kTreeA, "/hijacked");
  AddTreeTo(sync, kTreeB, "/filled");
  int other_id = StoreDeviceIntoDatabase(other, other.uuid(), nullptr, true, false, false);
  EXPECT_EQ("/old", TreeText(kTreeA, "root"));
  EXPECT_EQ(holder, TreeInt(kTreeA, "device_id"));
  EXPECT_EQ("/filled", TreeText(kTreeB, "root"));
  EXPECT_EQ(1, TreeInt(kTreeB, "status"));
  EXPECT_EQ(other_id, TreeInt(kTreeB, "device_id"));

  MsgDevice own = Record(kMate, "holder");
  sync = AddSync(&own, kSyncUuid, ST_NORMAL, nullptr);
  AddTreeTo(sync, kTreeA, "/new");
  EXPECT_EQ(holder, StoreDeviceIntoDatabase(own, own.uuid(), nullptr, true, false, false));
  EXPECT_EQ("/new", TreeText(kTreeA, "root"));
}

TEST_F(PeerStoreTest, ShareRequestInsertsTheGrantedPermissionOnly) {
  MsgDevice sharer = Record(kStranger, "friend");
  MsgSync* sync = AddSync(&sharer, kSyncUuid, ST_SHARED, &sharer);
  sync->set_perm(SP_WRONLY);
  AddTreeTo(sync, kTreeA, "/friend/photos");
  int id = StoreDeviceIntoDatabase(sharer, sharer.uuid(), "198.51.100.3", false, false, true);
  ASSERT_GT(id, 0);
  EXPECT_EQ(2, SyncInt(kSyncUuid, "permission"));
  EXPECT_EQ(-1, SyncInt(kSyncUuid, "restore_share_perm"));
  EXPECT_EQ(3, SyncInt(kSyncUuid, "type"));
  EXPECT_EQ(id, SyncInt(kSyncUuid, "device_id"));
  EXPECT_EQ(id, TreeInt(kTreeA, "device_id"));

  // Without a permission the share inserts nothing.
  MsgDevice bare = Record(kMate, "x");
  AddSync(&bare, "88888888-0000-4000-8000-000000000008", ST_SHARED, &bare);
  StoreDeviceIntoDatabase(bare, bare.uuid(), nullptr, false, false, true);
  EXPECT_EQ(-99, SyncInt("88888888-0000-4000-8000-000000000008", "id"));
}

// A device of another account adds its tree to a sync shared from here only
// while it holds a live grant of it.
TEST_F(PeerStoreTest, TreesOfASyncSharedFromHereNeedALiveGrant) {
  struct Case {
    const char* name;
    int grant;  // -1: no ShareSync row
    bool stored;
  } cases[] = {
      {"no grant", -1, false},
      {"disconnected grant", 6, false},
      {"read-only grant", 1, true},
      {"read-write grant", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    int friend_id = AddDevice(kStranger, "friend", false);
    int shared = AddSyncRow(kSyncUuid, 3, 0, 3, -1);
    InsertTreeRow(shared, 0, kTreeA, home_);
    if (c.grant != -1) {
      ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(friend_id, shared, c.grant));
    }

    MsgDevice record = Record(kStranger, "friend");
    MsgSync* sync = AddSync(&record, kSyncUuid, ST_SHARED, nullptr);
    sync->set_perm(SP_RDWR);
    AddTreeTo(sync, kTreeB, "/friend/photos");
    EXPECT_EQ(friend_id,
              StoreDeviceIntoDatabase(record, record.uuid(), nullptr, false, false, false));
    EXPECT_EQ(c.stored ? friend_id : -99, TreeInt(kTreeB, "device_id"));
    EXPECT_EQ(3, SyncInt(kSyncUuid, "permission"));
  }
}

// A device cut off from one shared sync cannot revive its tree there by
// listing it under another sync whose grant it still holds.
TEST_F(PeerStoreTest, TreeChangesOnlyThroughItsOwnSync) {
  const char kLiveSync[] = "a0000000-0000-4000-8000-000000000001";
  int friend_id = AddDevice(kStranger, "friend", false);
  int cut = AddSyncRow(kSyncUuid, 3, 0, 3, -1);
  int live = AddSyncRow(kLiveSync, 3, 0, 3, -1);
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(friend_id, cut, 6));
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(friend_id, live, 3));
  int removed = InsertTreeRow(cut, friend_id, kTreeB, "/friend/photos", 2);

  MsgDevice record = Record(kStranger, "friend");
  MsgSync* sync = AddSync(&record, kLiveSync, ST_SHARED, nullptr);
  sync->set_perm(SP_RDWR);
  AddTreeTo(sync, kTreeB, "/friend/photos");
  EXPECT_EQ(friend_id,
            StoreDeviceIntoDatabase(record, record.uuid(), nullptr, false, false, false));
  EXPECT_EQ(2, TreeStatus(removed));
  EXPECT_EQ(cut, TreeInt(kTreeB, "sync_id"));
}

// The rescan asked for when a sync leaves read-only must read the new
// permission: it is issued once the row is written.
class PermissionReadingIssuer : public test::RecordingIssuer {
 public:
  void IssueRefresh(int tree_id) override {
    seen_perm = Sync::GetPermById(sync_id);
    test::RecordingIssuer::IssueRefresh(tree_id);
  }
  int sync_id = -1;
  int seen_perm = -1;
};

TEST_F(PeerStoreTest, RescanAfterLeavingReadOnlySeesTheNewPermission) {
  PermissionReadingIssuer issuer;
  SetSyncIssuer(&issuer);
  int creator = AddDevice(kStranger, "friend", false);
  issuer.sync_id = AddSyncRow(kSyncUuid, 3, creator, 1, -1);
  int local = InsertTreeRow(issuer.sync_id, 0, kTreeA, home_);

  MsgDevice record = Record(kStranger, "friend");
  MsgSync* sync = AddSync(&record, kSyncUuid, ST_SHARED, nullptr);
  sync->set_perm(SP_RDWR);
  EXPECT_EQ(creator, StoreDeviceIntoDatabase(record, record.uuid(), nullptr, false, false, false));
  EXPECT_EQ(3, SyncInt(kSyncUuid, "permission"));
  ASSERT_EQ(std::vector<int>{local}, issuer.refreshes);
  EXPECT_EQ(3, issuer.seen_perm);
  SetSyncIssuer(&issuer_);
}

// ---------------------------------------------------------------------------
// Backups, as the destination device sees the records of the source device.

const char kBackupUuid[] = "b0000000-0000-4000-8000-00000000000b";

MsgDevice BackupRecord(const char* source_tree, bool source_normal) {
  MsgDevice record = Record(kMate, "source");
  MsgSync* backup = AddSync(&record, kBackupUuid, ST_BACKUP, nullptr);
  AddTreeTo(backup, source_tree, "/src");
  backup->mutable_trees(0)->set_is_normal(source_normal);
  return record;
}

TEST_F(PeerStoreTest, BackupFromTheSourceDeviceWithModesAndRemovedTarget) {
  MsgDevice record = BackupRecord(kTreeA, true);
  int source = StoreDeviceIntoDatabase(record, kMate, "198.51.100.1", true, false, false);
  ASSERT_GT(source, 0);
  // No creator named: the sender is the creator, and its tree the source.
  EXPECT_EQ(source, SyncInt(kBackupUuid, "device_id"));
  EXPECT_EQ(2, SyncInt(kBackupUuid, "type"));
  EXPECT_EQ(1, TreeInt(kTreeA, "backup_type"));
  int backup_id = SyncInt(kBackupUuid, "id");
  int dst = InsertTreeRow(backup_id, 0, kTreeB, home_, 1, true, 2);
  int src = TreeInt(kTreeA, "id");

  // The source tells the mode of the pair (its source, our destination).
  MsgDevice modes = BackupRecord(kTreeA, true);
  MsgBackupSyncMode* mode = modes.mutable_syncs(0)->add_sync_mode();
  mode->set_uuid(kTreeB);
  mode->set_mode(SM_TIMER);
  mode->set_sync_time(3600);
  StoreDeviceIntoDatabase(modes, kMate, nullptr, true, false, false);
  int sync_mode = -1;
  int sync_time = -1;
  GetSyncMode(dst, 2, src, &sync_mode, &sync_time);
  EXPECT_EQ(2, sync_mode);
  EXPECT_EQ(3600, sync_time);

  // Another device of the account cannot set the modes or remove the target.
  MsgDevice other = modes;
  other.set_uuid(kMate2);
  other.mutable_syncs(0)->mutable_sync_mode(0)->set_mode(SM_AUTO);
  AddTreeTo(other.mutable_syncs(0), kTreeB, home_.c_str());
  other.mutable_syncs(0)->mutable_trees(1)->set_is_normal(false);
  StoreDeviceIntoDatabase(other, kMate2, nullptr, true, false, false);
  GetSyncMode(dst, 2, src, &sync_mode, nullptr);
  EXPECT_EQ(2, sync_mode);
  EXPECT_EQ(1, TreeStatus(dst));

  // The source removes our destination: it goes, and stays a destination.
  MsgDevice removal = BackupRecord(kTreeA, true);
  AddTreeTo(removal.mutable_syncs(0), kTreeB, home_.c_str());
  removal.mutable_syncs(0)->mutable_trees(1)->set_is_normal(false);
  StoreDeviceIntoDatabase(removal, kMate, nullptr, true, false, false);
  EXPECT_EQ(2, TreeStatus(dst));
  EXPECT_EQ(2, TreeInt(kTreeB, "backup_type"));
}

TEST_F(PeerStoreTest, BackupsComeOnlyFromDevicesOfTheAccount) {
  MsgDevice record = BackupRecord(kTreeA, true);
  record.set_uuid(kStranger);
  EXPECT_GT(StoreDeviceIntoDatabase(record, kStranger, nullptr, false, false, true), 0);
  EXPECT_EQ(-99, SyncInt(kBackupUuid, "id"));
  EXPECT_EQ(-99, TreeInt(kTreeA, "id"));
}

TEST_F(PeerStoreTest, BackupCreatedHereChangesOnlyByItsOwnRecord) {
  AddDevice(kMate, "target", true);
  int here = AddSyncRow(kBackupUuid, 2, 0, 3, -1);
  MsgDevice renamed = Record(kMate, "target");
  MsgSync* sync = AddSync(&renamed, kBackupUuid, ST_BACKUP, nullptr);
  sync->set_name("new name");
  StoreDeviceIntoDatabase(renamed, kMate, nullptr, true, false, false);
  std::string name;
  GetContentResolver()->QueryString(kSyncUri, "name", &name, "%s = %d", "id", here);
  EXPECT_EQ("new name", name);

  int elsewhere_creator = AddDevice(kMate2, "creator", true);
  AddSyncRow("b0000000-0000-4000-8000-0000000000cc", 2, elsewhere_creator, 3, -1);
  MsgDevice other = Record(kMate, "target");
  sync = AddSync(&other, "b0000000-0000-4000-8000-0000000000cc", ST_BACKUP, nullptr);
  sync->set_name("changed");
  sync->set_is_normal(false);
  StoreDeviceIntoDatabase(other, kMate, nullptr, true, false, false);
  EXPECT_EQ(1, SyncInt("b0000000-0000-4000-8000-0000000000cc", "status"));
}

TEST_F(PeerStoreTest, BackupRecordForOnePeer) {
  int target = AddDevice(kMate, "target", true);
  int backup = AddSyncRow(kBackupUuid, 2, 0, 3, -1);
  int src = InsertTreeRow(backup, 0, kTreeA, home_, 1, true, 1);
  int live = InsertTreeRow(backup, target, kTreeB, "/dst", 1, true, 2);
  InsertTreeRow(backup, target, kTreeNew, "/gone", 2, true, 2);
  ASSERT_EQ(ERR_SUCCESS, SetSyncMode(src, live, 2, 7200));

  MsgDevice record;
  SetLocalDeviceInMsgDevice(&record);
  SetBackupsInMsgDevice(&record, target);
  ASSERT_EQ(1, record.syncs_size());
  const MsgSync& sync = record.syncs(0);
  EXPECT_EQ(ST_BACKUP, sync.type());
  EXPECT_FALSE(sync.has_perm());
  // The live source and the live target are not listed; the removed target
  // is, and the live pair's mode with its time.
  ASSERT_EQ(1, sync.trees_size());
  EXPECT_EQ(kTreeNew, sync.trees(0).uuid());
  EXPECT_FALSE(sync.trees(0).is_normal());
  ASSERT_EQ(1, sync.sync_mode_size());
  EXPECT_EQ(kTreeB, sync.sync_mode(0).uuid());
  EXPECT_EQ(SM_TIMER, sync.sync_mode(0).mode());
  EXPECT_EQ(7200, sync.sync_mode(0).sync_time());

  // A peer without trees of the backup learns nothing but a removed source.
  MsgDevice other;
  SetBackupsInMsgDevice(&other, target + 100);
  ASSERT_EQ(1, other.syncs_size());
  EXPECT_EQ(0, other.syncs(0).trees_size());
  EXPECT_EQ(0, other.syncs(0).sync_mode_size());
}

TEST_F(PeerStoreTest, SharedSyncsForADeviceOfAnotherAccount) {
  int friend_id = AddDevice(kStranger, "friend", false);
  int shared = AddSyncRow(kSyncUuid, 3, 0, 3, -1);
  InsertTreeRow(shared, 0, kTreeA, home_);
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(friend_id, shared, 1));
  int theirs = AddSyncRow("c0000000-0000-4000-8000-00000000000c", 3, friend_id, 2, -1);

  MsgDevice record;
  SetLocalDeviceInMsgDevice(&record);
  SetShareSyncsInMsgDevice(&record, friend_id);
  ASSERT_EQ(2, record.syncs_size());
  EXPECT_EQ(kSyncUuid, record.syncs(0).uuid());
  EXPECT_EQ(SP_RDONLY, record.syncs(0).perm());  // the grant, not our own PERM_RDWR
  ASSERT_EQ(1, record.syncs(0).trees_size());
  EXPECT_EQ(SP_WRONLY, record.syncs(1).perm());
  EXPECT_TRUE(record.IsInitialized());
  (void)theirs;
}

TEST_F(PeerStoreTest, ModesPermissionsAndPortsWithoutRows) {
  int mode = -1;
  int time = 55;
  GetSyncMode(1, 2, 2, &mode, &time);
  EXPECT_EQ(1, mode);
  EXPECT_EQ(55, time);
  GetSyncMode(1, 0, 2, &mode, &time);
  EXPECT_EQ(0, mode);

  int sync_id = AddSyncRow(kSyncUuid, 1, 0, 2, -1);
  int perm = 0;
  EXPECT_EQ(ERR_SUCCESS, GetShareSyncPerm(0, sync_id, &perm));
  EXPECT_EQ(2, perm);
  EXPECT_EQ(ERR_SHARE_SYNC_NOENT, GetShareSyncPerm(5, sync_id, &perm));
  ContentValues removed;
  removed.PutInt("status", 2);
  GetContentResolver()->Update(kSyncUri, removed, "%s = %d", "id", sync_id);
  EXPECT_EQ(ERR_SYNC_NOENT, GetShareSyncPerm(0, sync_id, &perm));

  int online = AddDevice(kMate, "online", true);
  int offline = AddDevice(kMate2, "offline", true, false);
  int phone = AddDevice(kStranger, "phone", true);
  ContentValues android;
  android.PutInt("type", 4);
  GetContentResolver()->Update(kDeviceUri, android, "%s = %d", "id", phone);
  int port = 0;
  EXPECT_TRUE(GetDeviceRoutePort(online, &port));
  EXPECT_EQ(9527, port);
  EXPECT_FALSE(GetDeviceRoutePort(offline, &port));
  EXPECT_FALSE(GetDeviceRoutePort(phone, &port));
  EXPECT_FALSE(GetDeviceRoutePort(0, &port));
}

// ---------------------------------------------------------------------------
// Device and address liveness.

TEST_F(PeerStoreTest, AddressExpiresOneSecondAfterItsLimit) {
  const int64_t now = 1800000000;
  int kept = AddDevice(kMate, "kept", true);
  int expired = AddDevice(kMate2, "expired", true);
  int bare = AddDevice(kStranger, "no address", false);
  AddIp(kept, "198.51.100.1", now - kDeviceIpExpirySeconds);
  AddIp(kept, "198.51.100.2", -1);
  AddIp(expired, "198.51.100.3", now - kDeviceIpExpirySeconds - 1);

  ExpireDeviceIps(now);
  EXPECT_EQ(kept, IpOwner("198.51.100.1"));
  EXPECT_EQ(kept, IpOwner("198.51.100.2"));
  EXPECT_EQ(-2, IpOwner("198.51.100.3"));
  EXPECT_EQ(1, DeviceInt(kMate, "status"));
  EXPECT_EQ(2, DeviceInt(kMate2, "status"));
  EXPECT_EQ(2, DeviceInt(kStranger, "status"));
  EXPECT_EQ(1, DeviceInt(kSelf, "status"));
  (void)bare;

  // A new start: every other device offline, every mark cleared.
  ResetDevicesStatusAtStartup();
  EXPECT_EQ(2, DeviceInt(kMate, "status"));
  EXPECT_EQ(1, DeviceInt(kSelf, "status"));
  EXPECT_EQ(0, GetContentResolver()->QueryInt(kDeviceIPUri, "COUNT(*)", -1,
                                              "%s != %d", "earliest_no_response_time", -1));
}

TEST_F(PeerStoreTest, NoResponseTimeKeepsTheFirstFailure) {
  int mate = AddDevice(kMate, "mate", true);
  AddIp(mate, "198.51.100.1", -1);
  SetDeviceIpNoRespTime(mate, "198.51.100.1", 100);
  SetDeviceIpNoRespTime(mate, "198.51.100.1", 200);
  Selection where("%s = ?", "ip");
  where.BindString("198.51.100.1");
  EXPECT_EQ(100, GetContentResolver()->QueryInt64WithSelection(
                     kDeviceIPUri, "earliest_no_response_time", -2, &where));
  // Another device's request names the address: no mark.
  SetDeviceIpNoRespTime(mate + 1, "198.51.100.1", 50);
  EXPECT_EQ(100, GetContentResolver()->QueryInt64WithSelection(
                     kDeviceIPUri, "earliest_no_response_time", -2, &where));
  SetDeviceIpNoRespTime(mate + 1, "198.51.100.1", -1);
  EXPECT_EQ(-1, GetContentResolver()->QueryInt64WithSelection(
                    kDeviceIPUri, "earliest_no_response_time", -2, &where));
}

TEST_F(PeerStoreTest, DeviceLeavingTheAccountTakesItsSyncsAlong) {
  int mate = AddDevice(kMate, "mate", true);
  int sync_id = AddSyncRow(kSyncUuid, 1, mate, 3, 5);
  int remote = InsertTreeRow(sync_id, mate, kTreeA, "/r");
  int local = InsertTreeRow(sync_id, 0, kTreeB, home_);

  OnDeviceTokenChanged(0, 9527);
  OnDeviceTokenChanged(-1, 9527);
  EXPECT_EQ(1, DeviceInt(kMate, "is_mine"));

  OnDeviceTokenChanged(mate, 9527);
  EXPECT_EQ(0, DeviceInt(kMate, "is_mine"));
  EXPECT_EQ(5, SyncInt(kSyncUuid, "permission"));
  EXPECT_EQ(3, SyncInt(kSyncUuid, "restore_share_perm"));
  EXPECT_EQ(2, TreeStatus(remote));
  EXPECT_EQ(0, TreeInt(kTreeB, "is_enabled"));
  EXPECT_EQ(1, TreeStatus(local));
}

// ---------------------------------------------------------------------------
// The records this device sends.

TEST_F(PeerStoreTest, SyncListForTheAccountLeavesOutCutOffSyncs) {
  int mate = AddDevice(kMate, "mate", true);
  int foreign = AddDevice(kStranger, "friend", false);
  int live = AddSyncRow("a0000000-0000-4000-8000-000000000001", 1, 0, 3, -1);
  InsertTreeRow(live, 0, kTreeA, home_);
  InsertTreeRow(live, mate, kTreeB, "/r");  // not ours: not listed
  AddSyncRow("a0000000-0000-4000-8000-000000000002", 1, mate, 5, 3);
  AddSyncRow("a0000000-0000-4000-8000-000000000003", 3, foreign, 1, -1);
  AddSyncRow("a0000000-0000-4000-8000-000000000004", 1, -1, 3, 5);

  MsgDevice record;
  SetSyncsInMsgDevice(&record);
  EXPECT_EQ(kSelf, record.uuid());
  ASSERT_EQ(3, record.syncs_size());
  EXPECT_TRUE(record.syncs(0).is_normal());
  ASSERT_EQ(1, record.syncs(0).trees_size());
  EXPECT_EQ(kTreeA, record.syncs(0).trees(0).uuid());
  EXPECT_EQ(kSelf, record.syncs(0).creator().uuid());
  // Created by another account: sent as not normal.
  EXPECT_FALSE(record.syncs(1).is_normal());
  EXPECT_EQ(SP_RDONLY, record.syncs(1).perm());
  EXPECT_FALSE(record.syncs(2).has_creator());
  EXPECT_TRUE(record.IsInitialized());
}

// Made-up devices of other accounts: plain records create at most a few
// from one address and a bounded number in all; the oldest that holds
// nothing here makes room, a device with a share never goes, and devices of
// this account are not counted.
TEST_F(PeerStoreTest, DevicesOfOtherAccountsAreBounded) {
  struct Step {
    const char* ip;  // null: the address is not known
    bool is_mine;
    bool stored;
    const char* origin;  // the address of a plain request, not stored
  };
  struct Case {
    const char* name;
    StrangerBound::Limits limits;
    bool first_holds_a_share;
    std::vector<Step> steps;
    std::vector<int> kept;  // the steps whose devices are there at the end
  };
  const Case cases[] = {
      {"the oldest empty ones make room",
       {3, 100, 60},
       false,
       {{nullptr, false, true, nullptr}, {nullptr, false, true, nullptr}, {nullptr, false, true, nullptr},
        {nullptr, false, true, nullptr}, {nullptr, false, true, nullptr}},
       {2, 3, 4}},
      {"a device with a share is never dropped",
       {3, 100, 60},
       true,
       {{nullptr, false, true, nullptr}, {nullptr, false, true, nullptr}, {nullptr, false, true, nullptr},
        {nullptr, false, true, nullptr}},
       {0, 2, 3}},
      {"nothing to drop: the new one is refused",
       {1, 100, 60},
       true,
       {{nullptr, false, true, nullptr}, {nullptr, false, false, nullptr}},
       {0}},
      {"a few per address",
       {100, 2, 3600},
       false,
       {{"203.0.113.1", false, true, nullptr}, {"203.0.113.1", false, true, nullptr},
        {"203.0.113.1", false, false, nullptr}, {"203.0.113.2", false, true, nullptr}, {nullptr, false, true, nullptr}},
       {0, 1, 3, 4}},
      {"a few per address of plain requests",
       {100, 2, 3600},
       false,
       {{nullptr, false, true, "203.0.113.1"}, {nullptr, false, true, "203.0.113.1"},
        {nullptr, false, false, "203.0.113.1"}, {nullptr, false, true, "203.0.113.2"}},
       {0, 1, 3}},
      {"devices of this account are neither counted nor bounded",
       {1, 1, 3600},
       false,
       {{"203.0.113.1", true, true, nullptr}, {"203.0.113.1", true, true, nullptr}, {"203.0.113.1", false, true, nullptr},
        {"203.0.113.1", true, true, nullptr}},
       {0, 1, 2, 3}},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SetStrangerDeviceLimits(c.limits);
    std::vector<std::string> uuids;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      char uuid[40];
      snprintf(uuid, sizeof(uuid), "%08x-0000-4000-8000-00000000f00d", ++serial);
      uuids.push_back(uuid);
      const Step& step = c.steps[i];
      MsgDevice record = Record(uuid, "made up");
      bool share = i == 0 && c.first_holds_a_share;
      if (share) {
        char sync_uuid[40];
        snprintf(sync_uuid, sizeof(sync_uuid), "%08x-0000-4000-8000-00000000beef", serial);
        MsgSync* sync = AddSync(&record, sync_uuid, ST_SHARED, &record);
        sync->set_perm(SP_RDONLY);
      }
      int id =
          StoreDeviceIntoDatabase(record, uuid, step.ip, step.is_mine, false, share, step.origin);
      EXPECT_EQ(step.stored, id > 0) << c.name << ", step " << i;
    }
    for (size_t i = 0; i < uuids.size(); ++i) {
      bool kept = std::find(c.kept.begin(), c.kept.end(), static_cast<int>(i)) != c.kept.end();
      EXPECT_EQ(kept, DeviceInt(uuids[i].c_str(), "id") > 0) << c.name << ", step " << i;
    }
    // A plain request's address is not stored as the device's address.
    for (const Step& step : c.steps) {
      if (step.origin != nullptr) {
        EXPECT_EQ(-2, IpOwner(step.origin)) << c.name;
      }
    }
    // The next case starts from no stranger at all.
    GetContentResolver()->Delete(kDeviceIPUri, nullptr);
    GetContentResolver()->Delete(kDeviceUri, "%s > %d", "id", 0);
  }
}


// ---------------------------------------------------------------------------
// Trees that devices of other accounts announce in a sync that another
// device shared with this one.

// A uuid of the tests below: |serial| tells them apart, |tag| their kind.
std::string MadeUpUuid(int serial, int tag) {
  char uuid[40];
  snprintf(uuid, sizeof(uuid), "%08x-0000-4000-8000-%012x", serial, tag);
  return uuid;
}

constexpr int kDeviceTag = 0xd0;
constexpr int kTreeTag = 0x70;
constexpr int kSyncTag = 0x50;

std::string TreeDbPath(const std::string& tree_uuid) {
  std::string path = Config::database_dir();
  OsPathAppend(&path, tree_uuid + ".db");
  return path;
}

// Whose trees a record stores, by the kind of sync and the sender: in a
// shared sync that another device created, only the creator's and those of
// devices of this account, whatever else the sender holds here; in one
// created here, those of every granted device; in a sync or backup of the
// account, those of its devices only.
TEST_F(PeerStoreTest, WhoseTreesASyncKeeps) {
  enum SyncKind { kReceivedShare, kShareFromHere, kAccountSync, kAccountBackup };
  enum Sender {
    kTheCreator,          // created the sync
    kOfTheAccount,        // a device of this account, its record encrypted
    kUnbound,             // of another account, bound nowhere
    kBound,               // of another account, its record from its bound address
    kGrantedElsewhere,    // of another account, granted a sync created here
    kCreatorOfAnother,    // of another account, creator of another shared sync
    kGranted,             // of another account, granted this sync
  };
  struct Case {
    const char* name;
    SyncKind sync;
    Sender sender;
    bool stored;
  };
  const Case cases[] = {
      {"received share: its creator", kReceivedShare, kTheCreator, true},
      {"received share: a device of the account", kReceivedShare, kOfTheAccount, true},
      {"received share: another receiver bound nowhere", kReceivedShare, kUnbound, false},
      {"received share: another receiver bound here", kReceivedShare, kBound, false},
      {"received share: a device granted another sync", kReceivedShare, kGrantedElsewhere,
       false},
      {"received share: the creator of another sync", kReceivedShare, kCreatorOfAnother, false},
      {"share from here: a granted device", kShareFromHere, kGranted, true},
      {"share from here: a device of the account", kShareFromHere, kOfTheAccount, true},
      {"sync of the account: a device of the account", kAccountSync, kOfTheAccount, true},
      {"sync of the account: its creator of the account", kAccountSync, kTheCreator, true},
      {"sync of the account: a bound device of another account", kAccountSync, kBound, false},
      {"backup: its source device", kAccountBackup, kTheCreator, true},
  };
  const char kOtherSync[] = "c0000000-0000-4000-8000-00000000000c";
  const char kAddress[] = "198.51.100.7";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const bool account = c.sync == kAccountSync || c.sync == kAccountBackup;
    const bool sender_is_mine = c.sender == kOfTheAccount || (account && c.sender == kTheCreator);
    const int sender = AddDevice(kMate, "sender", sender_is_mine);
    // The sync's creator: the sender, this device, or a third device.
    int creator = 0;
    if (c.sender == kTheCreator) {
      creator = sender;
    } else if (c.sync != kShareFromHere) {
      creator = AddDevice(kStranger, "creator", account);
    }
    const int type = c.sync == kAccountSync ? 1 : c.sync == kAccountBackup ? 2 : 3;
    const int sync_id = AddSyncRow(kSyncUuid, type, creator, 3, account ? 5 : -1);
    if (c.sender == kGranted) {
      ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(sender, sync_id, 3));
    }
    if (c.sender == kGrantedElsewhere) {
      ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(sender, AddSyncRow(kOtherSync, 3, 0, 3, -1), 3));
    }
    if (c.sender == kCreatorOfAnother) AddSyncRow(kOtherSync, 3, sender, 3, -1);
    if (c.sender == kBound || c.sender == kTheCreator) BindPeerAddress(sender, kAddress);

    MsgDevice record = Record(kMate, "sender");
    MsgSync* sync = AddSync(&record, kSyncUuid,
                            c.sync == kAccountSync    ? ST_NORMAL
                            : c.sync == kAccountBackup ? ST_BACKUP
                                                       : ST_SHARED,
                            nullptr);
    sync->set_perm(SP_RDWR);
    AddTreeTo(sync, kTreeA, "/sender/photos");
    EXPECT_EQ(sender, StoreDeviceIntoDatabase(record, kMate, nullptr, sender_is_mine, false, false,
                                              kAddress));
    EXPECT_EQ(c.stored ? sender : -99, TreeInt(kTreeA, "device_id"));
    EXPECT_EQ(c.stored ? 1 : -99, TreeInt(kTreeA, "status"));
  }
}

// A receiver's trees that the creator's records list again and again are
// said to be left out once, and again only when what is left out changes.
TEST_F(PeerStoreTest, TreesLeftOutAreLoggedOnceUntilTheyChange) {
  const std::string receiver = MadeUpUuid(900, kDeviceTag);
  const std::string sync_uuid = MadeUpUuid(900, kSyncTag);
  const int creator = AddDevice(kStranger, "creator", false);
  AddDevice(receiver.c_str(), "receiver", false);
  AddSyncRow(sync_uuid.c_str(), 3, creator, 3, -1);
  MsgDevice record = Record(receiver.c_str(), "receiver");
  MsgSync* sync = AddSync(&record, sync_uuid.c_str(), ST_SHARED, nullptr);
  sync->set_perm(SP_RDWR);
  AddTreeTo(sync, MadeUpUuid(900, kTreeTag).c_str(), "/receiver/a");

  LogCapture log;
  const std::string line = "Trees of device(" + receiver + ") in sync(" + sync_uuid +
                           "), which another device shared, not stored";
  struct Step {
    const char* name;
    const char* added_root;  // a tree the record lists besides the others
    bool logged;
  };
  const Step steps[] = {
      {"first record", nullptr, true},
      {"the same trees again", nullptr, false},
      {"and again", nullptr, false},
      {"a tree more", "/receiver/b", true},
      {"the same trees again", nullptr, false},
  };
  int serial = 901;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.added_root != nullptr) {
      AddTreeTo(sync, MadeUpUuid(serial++, kTreeTag).c_str(), step.added_root);
    }
    log.Clear();
    ASSERT_GT(StoreDeviceIntoDatabase(record, receiver, nullptr, false, false, false), 0);
    EXPECT_EQ(step.logged, log.Has(kLogInfo, line));
    EXPECT_EQ(-99, TreeInt(MadeUpUuid(900, kTreeTag).c_str(), "device_id"));
  }
}

// The trees that other receivers of a shared sync of another creator listed
// before are removed at start-up, their transfers cancelled; the trees of
// the creator and of devices of the account stay, as do those of granted
// devices in a sync shared from here. The pairs of the local tree that are
// synced are then those with the kept trees only.
TEST_F(PeerStoreTest, TreesOfOtherReceiversStoredBeforeAreRemovedAtStartUp) {
  ASSERT_TRUE(AbortInit());  // as at the kernel's start
  const int creator = AddDevice(kStranger, "creator", false);
  const int mate = AddDevice(kMate, "mate", true);
  const int member = AddDevice(kMate2, "member", false);
  const int received = AddSyncRow(kSyncUuid, 3, creator, 3, -1);
  const int from_here = AddSyncRow("c0000000-0000-4000-8000-00000000000c", 3, 0, 3, -1);
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(member, from_here, 3));
  const int local = InsertTreeRow(received, 0, kTreeA, home_);
  const int of_creator = InsertTreeRow(received, creator, kTreeB, "/creator");
  const int of_mate = InsertTreeRow(received, mate, kTreeNew, "/mate");
  const int of_member = InsertTreeRow(received, member, MadeUpUuid(1, kTreeTag), "/member");
  OpenTreeDb(MadeUpUuid(1, kTreeTag));
  ASSERT_TRUE(OsFileExists(TreeDbPath(MadeUpUuid(1, kTreeTag))));
  const int local_here = InsertTreeRow(from_here, 0, MadeUpUuid(2, kTreeTag), home_);
  const int member_here = InsertTreeRow(from_here, member, MadeUpUuid(3, kTreeTag), "/member");

  DropTreesNotKeptInReceivedShares();

  EXPECT_EQ(2, TreeStatus(of_member));
  EXPECT_FALSE(OsFileExists(TreeDbPath(MadeUpUuid(1, kTreeTag))));  // released with its row
  for (int kept : {local, of_creator, of_mate, local_here, member_here}) {
    EXPECT_EQ(1, TreeStatus(kept)) << kept;
  }
  {
    std::lock_guard<std::mutex> lock(canceller_.mutex);
    const std::vector<int>& cancelled = canceller_.cancelled;
    EXPECT_NE(cancelled.end(), std::find(cancelled.begin(), cancelled.end(), of_member));
    for (int kept : {of_creator, of_mate, member_here}) {
      EXPECT_EQ(cancelled.end(), std::find(cancelled.begin(), cancelled.end(), kept)) << kept;
    }
  }

  struct Pairs : ITreeTraverseVisitor {
    void VisitTreePair(int local_tree, int other_tree) override {
      pairs.emplace_back(local_tree, other_tree);
    }
    void VisitTree(int) override {}
    std::vector<std::pair<int, int>> pairs;
  } visitor;
  ASSERT_TRUE(TreeTraverse(&visitor));
  std::sort(visitor.pairs.begin(), visitor.pairs.end());
  const std::vector<std::pair<int, int>> expected = {
      {local, of_creator}, {local, of_mate}, {local_here, member_here}};
  EXPECT_EQ(expected, visitor.pairs);
}

// The bound of devices of other accounts drops the oldest that holds
// nothing here even when it has trees (rows kept from a time when it held
// something, or stored before other receivers' trees of a shared sync were
// refused), and its trees go with it, databases included.
TEST_F(PeerStoreTest, TheOldestDeviceHoldingNothingGoesWithItsTrees) {
  ASSERT_TRUE(AbortInit());  // as after the kernel's start
  SetStrangerDeviceLimits({3, 100, 60});
  int creator = AddDevice(kStranger, "creator", false);
  int shared = AddSyncRow(kSyncUuid, 3, creator, 3, -1);
  std::string oldest = MadeUpUuid(1, kDeviceTag);
  int oldest_id =
      StoreDeviceIntoDatabase(Record(oldest.c_str(), "oldest"), oldest, "203.0.113.1", false,
                              false, false);
  ASSERT_GT(oldest_id, 0);
  std::vector<std::string> trees = {MadeUpUuid(100, kTreeTag), MadeUpUuid(101, kTreeTag)};
  for (const std::string& tree : trees) {
    InsertTreeRow(shared, oldest_id, tree, "/member");
    OpenTreeDb(tree);
    ASSERT_TRUE(OsFileExists(TreeDbPath(tree)));
  }
  std::string next = MadeUpUuid(2, kDeviceTag);
  ASSERT_GT(StoreDeviceIntoDatabase(Record(next.c_str(), "next"), next, nullptr, false, false,
                                    false),
            0);

  std::string newest = MadeUpUuid(3, kDeviceTag);
  EXPECT_GT(StoreDeviceIntoDatabase(Record(newest.c_str(), "newest"), newest, nullptr, false,
                                    false, false),
            0);
  EXPECT_EQ(-99, DeviceInt(oldest.c_str(), "id"));
  EXPECT_EQ(-2, IpOwner("203.0.113.1"));
  for (const std::string& tree : trees) {
    EXPECT_EQ(-99, TreeInt(tree.c_str(), "id")) << tree;
    EXPECT_FALSE(OsFileExists(TreeDbPath(tree))) << tree;
  }
  EXPECT_GT(DeviceInt(next.c_str(), "id"), 0);
  EXPECT_GT(DeviceInt(kStranger, "id"), 0);

  // Forgotten, it comes back with its next record.
  SetStrangerDeviceLimits({5, 100, 60});
  EXPECT_GT(StoreDeviceIntoDatabase(Record(oldest.c_str(), "oldest"), oldest, nullptr, false,
                                    false, false),
            0);
}

// A record adds at most 64 trees of its sender to one sync, counting those
// stored before (removed ones aside); changes of stored trees still go
// through, and other syncs have their own count.
TEST_F(PeerStoreTest, ARecordAddsABoundedNumberOfTreesToOneSync) {
  struct Case {
    const char* name;
    bool is_mine;
  } cases[] = {{"a device of the account", true}, {"the creator, of another account", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    int sender = AddDevice(kMate, "sender", c.is_mine);
    // A device of another account adds trees to the syncs it created only.
    int creator = c.is_mine ? AddDevice(kStranger, "creator", false) : sender;
    int full = AddSyncRow(kSyncUuid, 3, creator, 3, -1);
    const std::string other_uuid = MadeUpUuid(1, kSyncTag);
    AddSyncRow(other_uuid.c_str(), 3, creator, 3, -1);
    for (int i = 0; i < 63; ++i) {
      InsertTreeRow(full, sender, MadeUpUuid(i, kTreeTag), StringPrintf("/member/%d", i));
    }
    InsertTreeRow(full, sender, MadeUpUuid(500, kTreeTag), "/gone/1", 2);
    InsertTreeRow(full, sender, MadeUpUuid(501, kTreeTag), "/gone/2", 2);

    MsgDevice record = Record(kMate, "sender");
    MsgSync* sync = AddSync(&record, kSyncUuid, ST_SHARED, nullptr);
    sync->set_perm(SP_RDWR);
    AddTreeTo(sync, MadeUpUuid(0, kTreeTag).c_str(), "/moved");
    std::vector<std::string> added;
    for (int i = 100; i < 103; ++i) {
      added.push_back(MadeUpUuid(i, kTreeTag));
      AddTreeTo(sync, added.back().c_str(), "/new");
    }
    MsgSync* second = AddSync(&record, other_uuid.c_str(), ST_SHARED, nullptr);
    second->set_perm(SP_RDWR);
    std::vector<std::string> elsewhere;
    for (int i = 200; i < 203; ++i) {
      elsewhere.push_back(MadeUpUuid(i, kTreeTag));
      AddTreeTo(second, elsewhere.back().c_str(), "/other");
    }
    EXPECT_EQ(sender, StoreDeviceIntoDatabase(record, kMate, nullptr, c.is_mine, false, false));

    EXPECT_EQ("/moved", TreeText(MadeUpUuid(0, kTreeTag).c_str(), "root"));
    EXPECT_EQ(1, TreeInt(added[0].c_str(), "status"));
    EXPECT_EQ(-99, TreeInt(added[1].c_str(), "id"));
    EXPECT_EQ(-99, TreeInt(added[2].c_str(), "id"));
    for (const std::string& tree : elsewhere) EXPECT_EQ(1, TreeInt(tree.c_str(), "status"));
  }
}

}  // namespace
}  // namespace qn

// What peers tell us, stored: device records with their syncs and trees,
// address liveness, and the records this device sends.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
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

// A record of |device_uuid| that lists, in the sync |sync_uuid|, the trees
// numbered |first| to |first| + |count| - 1; their uuids go to |trees|.
MsgDevice RecordWithTrees(const std::string& device_uuid, const std::string& sync_uuid, int first,
                          int count, std::vector<std::string>* trees) {
  MsgDevice record = Record(device_uuid.c_str(), "member");
  MsgSync* sync = AddSync(&record, sync_uuid.c_str(), ST_SHARED, nullptr);
  sync->set_perm(SP_RDWR);
  for (int i = first; i < first + count; ++i) {
    std::string tree = MadeUpUuid(i, kTreeTag);
    AddTreeTo(sync, tree.c_str(), StringPrintf("/member/%d", i).c_str());
    trees->push_back(tree);
  }
  return record;
}

// The trees of devices of other accounts that hold nothing here (no sync
// they created, no grant, no bound address) are bounded in all: a record
// that brings more drops the oldest other such devices that have trees,
// with their trees and the trees' databases, and what finds no room is not
// stored. Devices of the account, creators, granted and bound devices keep
// their trees and do not count.
TEST_F(PeerStoreTest, TreesOfDevicesHoldingNothingAreBounded) {
  enum Kind { kHoldsNothing, kOfTheAccount, kCreator, kGranted, kBound };
  struct Holder {
    Kind kind;
    int trees;
  };
  struct Case {
    const char* name;
    size_t limit;
    std::vector<Holder> holders;  // stored in this order, before the record
    bool from_first_holder;       // the record comes from holders[0], else a new device
    int new_trees;                // listed by the record
    int stored;                   // of them
    std::vector<bool> kept;       // per holder: the device and its trees are there
  };
  const Case cases[] = {
      {"room left", 6, {{kHoldsNothing, 2}}, false, 3, 3, {true}},
      {"the oldest with trees makes room",
       6,
       {{kHoldsNothing, 0}, {kHoldsNothing, 2}, {kHoldsNothing, 3}},
       false, 3, 3, {true, false, true}},
      {"each tree beyond the room drops one more",
       6,
       {{kHoldsNothing, 1}, {kHoldsNothing, 1}, {kHoldsNothing, 4}},
       false, 2, 2, {false, false, true}},
      {"legitimate trees neither go nor count",
       4,
       {{kOfTheAccount, 2}, {kCreator, 2}, {kGranted, 2}, {kBound, 2}, {kHoldsNothing, 1}},
       false, 5, 4, {true, true, true, true, false}},
      {"a device never drops itself to add more",
       4,
       {{kHoldsNothing, 3}, {kHoldsNothing, 1}},
       true, 3, 1, {true, false}},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The Tree table's observer releases the dropped trees' databases, as
    // after the kernel's start.
    ASSERT_TRUE(AbortInit());
    SetStrangerTreeLimit(c.limit);
    // The shared sync, created by a device of another account.
    int creator = AddDevice(kStranger, "creator", false);
    AddSyncRow(kSyncUuid, 3, creator, 3, -1);
    int here = AddSyncRow(MadeUpUuid(++serial, kSyncTag).c_str(), 3, 0, 3, -1);

    std::vector<std::string> holder_uuids;
    std::vector<std::vector<std::string>> holder_trees(c.holders.size());
    for (size_t i = 0; i < c.holders.size(); ++i) {
      const Holder& h = c.holders[i];
      std::string uuid = MadeUpUuid(++serial, kDeviceTag);
      holder_uuids.push_back(uuid);
      if (h.kind != kHoldsNothing) {
        int id = AddDevice(uuid.c_str(), "holder", h.kind == kOfTheAccount);
        if (h.kind == kCreator) AddSyncRow(MadeUpUuid(++serial, kSyncTag).c_str(), 3, id, 3, -1);
        if (h.kind == kGranted) {
          ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(id, here, 3));
        }
      }
      // A bound device's record counts only from its address.
      const std::string address = StringPrintf("198.51.100.%zu", i + 1);
      if (h.kind == kBound) BindPeerAddress(DeviceInt(uuid.c_str(), "id"), address);
      MsgDevice record = RecordWithTrees(uuid, kSyncUuid, serial * 100, h.trees, &holder_trees[i]);
      ASSERT_GT(StoreDeviceIntoDatabase(record, uuid, nullptr, h.kind == kOfTheAccount, false,
                                        false, h.kind == kBound ? address.c_str() : nullptr),
                0);
      for (const std::string& tree : holder_trees[i]) {
        ASSERT_EQ(1, TreeInt(tree.c_str(), "status")) << tree;
        ASSERT_TRUE(OsFileExists(TreeDbPath(tree))) << tree;
      }
    }

    std::string sender = c.from_first_holder ? holder_uuids[0] : MadeUpUuid(++serial, kDeviceTag);
    std::vector<std::string> new_trees;
    MsgDevice record = RecordWithTrees(sender, kSyncUuid, ++serial * 100, c.new_trees, &new_trees);
    EXPECT_GT(StoreDeviceIntoDatabase(record, sender, nullptr, false, false, false), 0);
    int stored = 0;
    for (const std::string& tree : new_trees) stored += TreeInt(tree.c_str(), "status") == 1;
    EXPECT_EQ(c.stored, stored);

    for (size_t i = 0; i < c.holders.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.kept[i], DeviceInt(holder_uuids[i].c_str(), "id") > 0);
      for (const std::string& tree : holder_trees[i]) {
        // A dropped tree leaves no row, and its database is closed and gone.
        EXPECT_EQ(c.kept[i] ? 1 : -99, TreeInt(tree.c_str(), "status")) << tree;
        EXPECT_EQ(c.kept[i], OsFileExists(TreeDbPath(tree))) << tree;
      }
    }
    EXPECT_GT(DeviceInt(kStranger, "id"), 0);
  }
}

// The bound of devices of other accounts drops the oldest that holds
// nothing here even when it listed trees, and its trees go with it.
TEST_F(PeerStoreTest, TheOldestDeviceHoldingNothingGoesWithItsTrees) {
  ASSERT_TRUE(AbortInit());  // as after the kernel's start
  SetStrangerDeviceLimits({3, 100, 60});
  int creator = AddDevice(kStranger, "creator", false);
  AddSyncRow(kSyncUuid, 3, creator, 3, -1);
  std::vector<std::string> trees;
  std::string oldest = MadeUpUuid(1, kDeviceTag);
  MsgDevice with_trees = RecordWithTrees(oldest, kSyncUuid, 100, 2, &trees);
  int oldest_id = StoreDeviceIntoDatabase(with_trees, oldest, "203.0.113.1", false, false, false);
  ASSERT_GT(oldest_id, 0);
  ASSERT_TRUE(OsFileExists(TreeDbPath(trees[0])));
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

  // Forgotten, it comes back whole with its next record.
  trees.clear();
  MsgDevice again = RecordWithTrees(oldest, kSyncUuid, 100, 2, &trees);
  SetStrangerDeviceLimits({5, 100, 60});
  int again_id = StoreDeviceIntoDatabase(again, oldest, nullptr, false, false, false);
  ASSERT_GT(again_id, 0);
  for (const std::string& tree : trees) {
    EXPECT_EQ(again_id, TreeInt(tree.c_str(), "device_id")) << tree;
    EXPECT_EQ(1, TreeInt(tree.c_str(), "status")) << tree;
  }
}

// A record adds at most 64 trees of its sender to one sync, counting those
// stored before (removed ones aside); changes of stored trees still go
// through, and other syncs have their own count.
TEST_F(PeerStoreTest, ARecordAddsABoundedNumberOfTreesToOneSync) {
  struct Case {
    const char* name;
    bool is_mine;
  } cases[] = {{"a device of the account", true}, {"a device of another account", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    int creator = AddDevice(kStranger, "creator", false);
    int sender = AddDevice(kMate, "sender", c.is_mine);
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

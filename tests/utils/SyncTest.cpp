/*
 * Tests Sync records against a temporary store: creating a normal sync and looking it up, deleting
 * a sync along with its trees and shares, and building its user interface form (SyncInfo) and wire
 * form (MsgSync). The fixture's helpers write rows straight through the content resolver, which
 * sets up shapes that only peers would otherwise create. Those shapes include backup and shared
 * syncs, share rows, devices of other accounts and a creator with no device row. TreeStoreTest
 * supplies the store, devices, trees and the directory watcher that deletion reports to.
 */
#include "kernel/utils/Sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/utils/SyncInfo.h"
#include "kernel/utils/Tree.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

using test::TreeStoreTest;

class SyncTest : public TreeStoreTest {
 protected:
  // A Sync row as a peer's record would leave it.
  int InsertSyncRow(int type, int device_id, int permission) {
    // The static counter gives each row its own uuid, with the counter in the last 12 digits.
    // Insert's return value is used by the tests as the new sync's id.
    static int next = 0;
    ContentValues values;
    values.PutString("uuid", StringPrintf("99999999-0000-0000-0000-%012d", ++next), true);
    values.PutString("name", "row", false);
    values.PutInt64("last_sync", -1);
    values.PutInt("type", type);
    values.PutInt("status", TableSync::STATUS_NORMAL);
    values.PutInt("device_id", device_id);
    values.PutInt("permission", permission);
    return GetContentResolver()->Insert(kSyncUri, values, kConflictNone);
  }

  void InsertShare(int sync_id, int device_id, int perm) {
    ContentValues values;
    values.PutInt("sync_id", sync_id);
    values.PutInt("device_id", device_id);
    values.PutInt("sync_perm", perm);
    ASSERT_GT(GetContentResolver()->Insert(kShareSyncUri, values, kConflictNone), 0);
  }

  void SetIsMine(int device_id, bool mine) {
    ContentValues values;
    values.PutBool("is_mine", mine);
    // Exactly one device row must change, or the test fails.
    ASSERT_EQ(1, GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", device_id));
  }
};

TEST_F(SyncTest, CreateAndQueries) {
  NormalSync sync;
  // A created sync belongs to device 0 and gets read and write permission.
  ASSERT_EQ(ERR_SUCCESS, sync.Create("Music"));
  EXPECT_EQ(sync.id(), Sync::GetIdByUuid(sync.uuid()));
  std::unique_ptr<Sync> stored(Sync::GetById(sync.id()));
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ("Music", stored->name());
  EXPECT_EQ(TableSync::TYPE_NORMAL, stored->type());
  EXPECT_EQ(TableSync::PERM_RDWR, Sync::GetPermById(sync.id()));
  EXPECT_EQ(0, stored->device_id());

  int backup = InsertSyncRow(TableSync::TYPE_BACKUP, 0, TableSync::PERM_RDWR);
  // Backup syncs are hidden from GetNonBackupById and from QueryAll. QueryAll hands the Sync
  // objects to the caller, who deletes them.
  EXPECT_EQ(nullptr, Sync::GetNonBackupById(backup));
  std::vector<Sync*> all;
  Sync::QueryAll(&all);
  ASSERT_EQ(1u, all.size());  // backups are not listed
  EXPECT_EQ(sync.id(), all[0]->id());
  for (Sync* s : all) delete s;
  // A uuid made of quote characters matches no row and gives -1.
  EXPECT_EQ(-1, Sync::GetIdByUuid("' OR ''='"));
}

TEST_F(SyncTest, DeleteRemovesTreesAndDisconnectsShares) {
  int sync_id = NewSync("s");
  int device = InsertDevice("peer", true);
  std::string a = MakeDir("A");
  std::string b = MakeDir("B");
  SyncTree first;
  SyncTree second;
  ASSERT_EQ(ERR_SUCCESS, first.Create(sync_id, a));
  ASSERT_EQ(ERR_SUCCESS, second.Create(sync_id, b));
  int remote = InsertTreeRow(sync_id, device, "11111111-2222-3333-4444-555555555555", "/r");
  InsertShare(sync_id, device, TableSync::PERM_RDONLY);

  // Deleting marks both local trees and the remote tree as removed, hands both local folders to
  // the watcher, and sets the share's permission to disconnect. A second delete returns
  // ERR_SYNC_NOENT and reaches the watcher no more.
  ASSERT_EQ(ERR_SUCCESS, Sync::DeleteById(sync_id));
  EXPECT_FALSE(Sync::ExistsById(sync_id));
  for (int tree_id : {first.id(), second.id(), remote}) {
    EXPECT_EQ(TableTree::STATUS_REMOVED, TreeStatus(tree_id)) << tree_id;
  }
  EXPECT_EQ((std::vector<std::string>{a, b}), watcher_.removed);
  EXPECT_EQ(TableSync::PERM_DISCONNECT,
            GetContentResolver()->QueryInt(kShareSyncUri, "sync_perm", -1, "%s = %d", "sync_id",
                                           sync_id));
  EXPECT_EQ(ERR_SYNC_NOENT, Sync::DeleteById(sync_id));
  EXPECT_EQ(2u, watcher_.removed.size());
}

TEST_F(SyncTest, InfoForTheUserInterface) {
  int sync_id = NewSync("s");
  int other_account = InsertDevice("friend", true);
  SetIsMine(other_account, false);
  int own = InsertDevice("laptop", true);
  InsertShare(sync_id, other_account, TableSync::PERM_DISCONNECT);
  InsertShare(sync_id, own, TableSync::PERM_RDWR);
  SyncTree local;
  ASSERT_EQ(ERR_SUCCESS, local.Create(sync_id, MakeDir("L")));
  int offline = InsertDevice("offline", false);
  InsertTreeRow(sync_id, offline, "11111111-2222-3333-4444-555555555555", "/r");

  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  SyncInfo info;
  ASSERT_TRUE(sync->ToSyncInfo(&info));
  EXPECT_FALSE(info.is_share);
  // SyncInfo leaves out the trees of offline devices, and lists as share devices only those that
  // are not of this account.
  ASSERT_EQ(1u, info.trees.size());  // the tree of the offline device is left out
  EXPECT_EQ(local.id(), info.trees[0].tree_id);
  EXPECT_TRUE(info.trees[0].is_local);
  ASSERT_EQ(1u, info.share_devices.size());  // devices of this account are not listed
  EXPECT_EQ(other_account, info.share_devices[0].device.device_id);
  EXPECT_EQ(SyncInfo::kPermDisconnect, info.share_devices[0].sync_perm);
  // Filling the same record again gives the same lists, not longer ones.
  ASSERT_TRUE(sync->ToSyncInfo(&info));
  EXPECT_EQ(1u, info.trees.size());
  EXPECT_EQ(1u, info.share_devices.size());

  struct Case {
    int permission;
    int api;
  } cases[] = {{1, 1}, {3, 3}, {4, 5}, {5, 4}, {6, 5}};
  for (const Case& c : cases) {
    int id = InsertSyncRow(TableSync::TYPE_SHARED, other_account, c.permission);
    std::unique_ptr<Sync> shared(Sync::GetById(id));
    SyncInfo shared_info;
    ASSERT_TRUE(shared->ToSyncInfo(&shared_info));
    EXPECT_EQ(c.api, shared_info.sync_perm) << c.permission;
    EXPECT_TRUE(shared_info.is_share);
  }

  // Creator device 4242 has no row, so ToSyncInfo returns false.
  int orphan = InsertSyncRow(TableSync::TYPE_NORMAL, 4242, TableSync::PERM_RDWR);
  std::unique_ptr<Sync> without_creator(Sync::GetById(orphan));
  SyncInfo ignored;
  EXPECT_FALSE(without_creator->ToSyncInfo(&ignored));
}

TEST_F(SyncTest, WireRecord) {
  // A creator of NULL_DEVICE_ID leaves the message without a creator, and stored permission 5 goes
  // out as SP_DISCONNECT. A sync created here carries this device's uuid from Config as its
  // creator.
  int nobody = InsertSyncRow(TableSync::TYPE_SHARED, TableDevice::NULL_DEVICE_ID, 5);
  std::unique_ptr<Sync> sync(Sync::GetById(nobody));
  MsgSync msg;
  sync->ToMsgSync(&msg);
  EXPECT_FALSE(msg.has_creator());
  EXPECT_EQ(ST_SHARED, msg.type());
  EXPECT_EQ(SP_DISCONNECT, msg.perm());
  EXPECT_TRUE(msg.is_normal());

  NormalSync mine;
  ASSERT_EQ(ERR_SUCCESS, mine.Create("m"));
  MsgSync own;
  mine.ToMsgSync(&own);
  ASSERT_TRUE(own.has_creator());
  EXPECT_EQ(Config::device_uuid(), own.creator().uuid());
  EXPECT_EQ(SP_RDWR, own.perm());
}

}  // namespace
}  // namespace qn

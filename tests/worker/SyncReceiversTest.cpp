// The receivers of pushed, pulled and uploaded files, fed directly: what
// they take, what they refuse, and what a refusal leaves behind.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/database/TreeVClockOrder.h"
#include "kernel/platform/OsPath.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/worker/PushSender.h"
#include "kernel/worker/SyncFileChecker.h"
#include "kernel/worker/SyncGetHandler.h"
#include "kernel/worker/SyncMask.h"
#include "kernel/worker/SyncPlan.h"
#include "kernel/worker/SyncPutHandler.h"
#include "kernel/worker/SyncUploadHandler.h"
#include "worker/SyncFileFixture.h"

namespace qn {
namespace {

using test::Sha1Of;
using test::SyncFileStoreTest;

// Builds a FileStat at "/p" with the given type, status and clock, defaulting sha1 to "s" and
// length to 10; clock must hold at least one entry, since its first entry becomes local_vclock.
FileStat Stat(int type, int status, std::vector<int32_t> clock, const std::string& sha1 = "s",
              int64_t length = 10) {
  FileStat stat;
  stat.path = "/p";
  stat.type = type;
  stat.status = status;
  stat.sha1 = sha1;
  stat.length = length;
  stat.vclock = VClock(clock);
  stat.local_vclock = clock[0];
  return stat;
}

// Checks PlanSyncPair against a table of local/remote pairs. Clocks are compared entry by entry:
// file_new {2,1} beats file_old {1,1}, file_other {1,2} beats file_old, and file_new against
// file_other has neither side ahead, which the table expects as the "conflict" row.
TEST(SyncPlanTest, PairsPlanAsTheRuleSays) {
  // F and D go in the type field and N and R in the status field, so F and N both being 1 never
  // clash.
  const int F = 1, D = 2, N = 1, R = 2;
  FileStat file_new = Stat(F, N, {2, 1});
  FileStat file_old = Stat(F, N, {1, 1});
  // Differs from file_same_data only by sha1, which lets the two "remote newer" rows show how the
  // data alone changes the expected mask.
  FileStat file_other = Stat(F, N, {1, 2}, "t");
  FileStat file_same_data = Stat(F, N, {1, 2}, "s");
  FileStat removed = Stat(F, R, {1, 2});
  FileStat dir = Stat(D, N, {1, 2});
  struct Case {
    const char* name;
    const FileStat* local;
    const FileStat* remote;
    int permission;
    int local_type;
    int remote_type;
    int direction;
    int mask;
    bool consistent;
  };
  // Null local or remote means that side has no row. Permission is 3 except in the read-only (1)
  // and write-only (2) rows, and the nonzero local and remote types are the only rows where the
  // result depends on tree roles rather than clocks alone.
  const Case cases[] = {
      {"new remote file", nullptr, &file_other, 3, 0, 0, kSyncPull, 0x41, false},
      {"new local file", &file_new, nullptr, 3, 0, 0, kSyncPush, 0x41, false},
      {"equal clocks", &file_new, &file_new, 3, 0, 0, kSyncNothing, 0, true},
      {"local newer, same data", &file_new, &file_old, 3, 0, 0, kSyncPush, 0x15, false},
      {"remote newer, other data", &file_old, &file_other, 3, 0, 0, kSyncPull, 0x55, false},
      {"remote newer, same data", &file_old, &file_same_data, 3, 0, 0, kSyncPull, 0x15, false},
      {"remote removed", &file_old, &removed, 3, 0, 0, kSyncPull, 0x14, false},
      {"remote directory", &file_old, &dir, 3, 0, 0, kSyncPull, 0x17, false},
      {"conflict", &file_new, &file_other, 3, 0, 0, kSyncPull, 0x65, false},
      {"read-only never pushes", &file_new, nullptr, 1, 0, 0, kSyncNothing, 0, false},
      {"write-only never pulls", &file_old, &file_other, 2, 0, 0, kSyncNothing, 0, false},
      {"destination keeps a file removed at the source", &file_old, &removed, 3, 2, 1,
       kSyncNothing, 0, true},
      {"source takes no new file", nullptr, &file_other, 3, 1, 2, kSyncNothing, 0, false},
      {"source pushes to the destination", &file_new, nullptr, 3, 1, 2, kSyncPush, 0x41, false},
  };
  for (const Case& c : cases) {
    // Names the row in any failure, since every row runs the same three checks.
    SCOPED_TRACE(c.name);
    SyncPairPlan plan = PlanSyncPair(c.local, c.remote, c.permission, c.local_type, c.remote_type);
    EXPECT_EQ(c.direction, plan.direction);
    EXPECT_EQ(c.mask, plan.mask);
    EXPECT_EQ(c.consistent, plan.consistent);
  }
}

// Per the table, a push is allowed for this device's own tree, a device of the account, the
// creator of the sync, or a grantee holding permission 2 or 3; grants 1 and 6, unknown devices and
// other accounts without a grant are refused.
TEST(PushSenderTest, OnlyDevicesHoldingWritePermissionMayPush) {
  struct Case {
    const char* name;
    PushSenderFacts facts;
    bool allowed;
  };
  // Argument order is this-device, known, mine, creator, has-grant, grant value, matching the
  // table columns below.
  auto facts = [](bool here, bool known, bool mine, bool creator, bool grant, int perm) {
    PushSenderFacts f;
    f.is_this_device = here;
    f.known = known;
    f.is_mine = mine;
    f.is_creator = creator;
    f.has_grant = grant;
    f.grant = perm;
    return f;
  };
  const Case cases[] = {
      {"another tree here", facts(true, false, false, false, false, 0), true},
      {"unknown device", facts(false, false, false, false, false, 0), false},
      {"device of the account", facts(false, true, true, false, false, 0), true},
      {"creator of a shared sync", facts(false, true, false, true, false, 0), true},
      {"grantee read-write", facts(false, true, false, false, true, 3), true},
      {"grantee write-only", facts(false, true, false, false, true, 2), true},
      {"grantee read-only", facts(false, true, false, false, true, 1), false},
      {"grantee disconnected", facts(false, true, false, false, true, 6), false},
      {"other account without grant", facts(false, true, false, false, false, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.allowed, PushSenderMayWrite(c.facts));
  }
  // Only permissions 1 and 3 take changes; 2, 4, 5, 6 and the out-of-range -1 all return false.
  for (int perm : {1, 3}) EXPECT_TRUE(SyncCopyTakesChanges(perm));
  for (int perm : {-1, 2, 4, 5, 6}) EXPECT_FALSE(SyncCopyTakesChanges(perm));
}

// Each test starts with "/" on the local tree's sync list, and SetUp stops the test if either step
// fails.
class SyncReceiversTest : public SyncFileStoreTest {
 protected:
  void SetUp() override {
    SyncFileStoreTest::SetUp();
    ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local_->id(), "/"));
    ASSERT_TRUE(AbortInit());
  }

  // A new temporary folder of the local tree, as the transfer connection
  // makes one for a stream.
  std::string NewTmpDir() {
    std::string dir;
    // Made under root_ with the ".qntm" prefix; the tests later expect each handler to remove this
    // folder when it is destroyed, whether it succeeded or not.
    EXPECT_TRUE(OsGetTempPath(root_, ".qntm", &dir));
    return dir;
  }

  // A pushed state of a new file with |content|, clock (1) in the pusher's
  // order.
  MsgStat PushedFile(const std::string& path, const std::string& content) {
    FileStat source = Source(path, 1, 1, content, {1});
    MsgStat msg;
    // Converts the source state to the wire message that goes into the meta file.
    source.ToMsgStat(&msg, 1);
    return msg;
  }

  // Writes the meta file of a push from the peer's tree into |tmp_dir|.
  void WriteMeta(const std::string& tmp_dir, const std::vector<MsgStat>& stats,
                 const std::vector<std::string>& extra_uuids = {}) {
    // Local and remote tree uuids identify the receiving and sending trees; the handler checks
    // these against the folder and sender it was built with.
    MsgPushSyncMeta meta;
    meta.set_local_tree_uuid(local_->uuid());
    meta.set_remote_tree_uuid(remote_->uuid());
    // The sender's uuid comes first, so entry 0 of each pushed clock is the sender's counter and
    // extra uuids fill the entries after it.
    meta.mutable_remote_meta()->add_uuids(remote_->uuid());
    for (const std::string& uuid : extra_uuids) meta.mutable_remote_meta()->add_uuids(uuid);
    for (const MsgStat& stat : stats) *meta.mutable_remote_meta()->add_stats() = stat;
    // The handler looks for exactly this name; an entry that arrives before it is refused.
    test::WriteText(tmp_dir + "/.quorel.meta", meta.SerializeAsString());
  }

  // A data entry as the transfer connection writes it.
  std::string Arrive(const std::string& tmp_dir, const std::string& path,
                     const std::string& content) {
    // Creates the parent folder one level deep, for example tmp + "/b" for "/b/c.txt", then
    // returns the file's sha1, which the tests pass to OnHandleFile as the arrived data's hash.
    EXPECT_EQ(0, OsCreateDirectory(OsDirName(tmp_dir + path), false));
    test::WriteText(tmp_dir + path, content);
    return Sha1Of(tmp_dir + path);
  }

  int64_t LastSync() { return test::SyncLastSyncTime(sync_id_); }

  void SetPermission(int permission) { test::SetSyncPermission(sync_id_, permission); }

  // QueryBy hands over the Tree objects, so each one is deleted after counting; the count shows
  // whether a refused meta file left placeholder trees behind.
  int TreeRowCount() {
    std::vector<Tree*> trees;
    Tree::QueryBy(&trees, Selection("%s = %d", "sync_id", sync_id_));
    int count = static_cast<int>(trees.size());
    for (Tree* tree : trees) delete tree;
    return count;
  }
};

TEST_F(SyncReceiversTest, APushTakenWholeLandsAndStampsTheLastSyncTime) {
  std::string tmp = NewTmpDir();
  {
    SyncPutHandler handler(tmp, remote_->uuid());
    // A data entry before the meta file is refused.
    EXPECT_FALSE(handler.OnHandleFile("/a.txt", tmp + "/a.txt", "x"));
    WriteMeta(tmp, {PushedFile("/a.txt", "alpha"), PushedFile("/b/c.txt", "gamma")});
    // The meta file is read from the handler's own folder, so this call and the later ones need no
    // path in the second argument.
    ASSERT_TRUE(handler.OnHandleFile("/.quorel.meta", tmp + "/.quorel.meta", ""));
    EXPECT_TRUE(handler.OnHandleFile("/a.txt", "", Arrive(tmp, "/a.txt", "alpha")));
    EXPECT_TRUE(handler.OnHandleFile("/b/c.txt", "", Arrive(tmp, "/b/c.txt", "gamma")));
    // Complete only once every planned entry has arrived and been taken.
    EXPECT_TRUE(handler.complete());
  }
  // Checked after the handler's scope closes, by which time the data has been moved into the tree
  // and the temporary folder removed.
  EXPECT_EQ("alpha", test::ReadText(Local("/a.txt")));
  EXPECT_EQ("gamma", test::ReadText(Local("/b/c.txt")));
  EXPECT_EQ(1, ReadRow("/a.txt").status);
  EXPECT_GT(LastSync(), 0);
  EXPECT_FALSE(OsExists(tmp));
}

TEST_F(SyncReceiversTest, APushWithADroppedEntryKeepsTheLastSyncTime) {
  struct Case {
    const char* name;
    bool send_other_data;  // the data differ from the pushed state
    bool send_at_all;      // the stream ends before the data
  };
  // Both ways of dropping an entry must leave the same state: no file, no row and no last-sync
  // stamp.
  for (const Case& c : {Case{"other contents", true, true}, Case{"never arrived", false, false}}) {
    SCOPED_TRACE(c.name);
    std::string tmp = NewTmpDir();
    {
      SyncPutHandler handler(tmp, remote_->uuid());
      WriteMeta(tmp, {PushedFile("/d.txt", "planned")});
      ASSERT_TRUE(handler.OnHandleFile("/.quorel.meta", "", ""));
      if (c.send_at_all) {
        // The hash of "other" does not match the sha1 planned in the meta file, so the entry is
        // refused.
        EXPECT_FALSE(handler.OnHandleFile("/d.txt", "", Arrive(tmp, "/d.txt", "other")));
      }
      EXPECT_FALSE(handler.complete());
    }
    EXPECT_FALSE(OsExists(Local("/d.txt")));
    // An id of -1 means no row exists for the path.
    EXPECT_EQ(-1, ReadRow("/d.txt").id);
    EXPECT_EQ(-1, LastSync());
    EXPECT_FALSE(OsExists(tmp));
  }
}

TEST_F(SyncReceiversTest, RefusedMetaFilesApplyNothingAndStampNothing) {
  struct Case {
    const char* name;
    int permission;
    bool foreign_sender;
    bool wrong_tree;
    int unknown_uuids;
    err_t error;
    // When null, the handler is built with the peer's uuid, matching what WriteMeta puts in the
    // meta file.
    const char* sender = nullptr;  // the connection's tree; null: the meta file's
  };
  const Case cases[] = {
      {"write-only copy", TableSync::PERM_WRONLY, false, false, 0, ERR_SYNC_NOENT},
      {"ended share", TableSync::PERM_DISCONNECT, false, false, 0, ERR_SYNC_NOENT},
      {"sender of another account without a grant", 3, true, false, 0, ERR_PERMISSION_DENY},
      {"meta names a tree that did not receive the stream", 3, false, true, 0,
       ERR_SYNCDIR_MISMATCH},
      {"too many unknown trees", 3, false, false, kMaxPlaceholderTreesPerSync + 1, ERR_GENERAL},
      {"meta names another sender than the connection", 3, false, false, 0, ERR_PERMISSION_DENY,
       "dddddddd-0000-0000-0000-000000000004"},
      {"connection names no sender", 3, false, false, 0, ERR_PERMISSION_DENY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPermission(c.permission);
    // Marks the peer's device as not belonging to this account; with no grant, the push check then
    // refuses the sender.
    if (c.foreign_sender) {
      ContentValues values;
      values.PutBool("is_mine", false);
      ASSERT_EQ(1, GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id",
                                                remote_->device_id()));
    }
    // A folder outside the tree's root, named after the case so each run starts fresh.
    std::string tmp = c.wrong_tree ? MakeDir(std::string("elsewhere-") + c.name) + "/.qntm1"
                                   : NewTmpDir();
    if (c.wrong_tree) {
      ASSERT_EQ(0, OsCreateDirectory(tmp, false));
    }
    std::vector<std::string> extra;
    for (int i = 0; i < c.unknown_uuids; ++i) {
      // Zero-pads i to twelve digits so each extra uuid is distinct and keeps the uuid layout.
      extra.push_back(StringPrintf("eeeeeeee-0000-0000-0000-%012d", i));
    }
    // Taken before the handler runs so the test can show a refused meta file recorded no unknown
    // trees.
    int trees_before = TreeRowCount();
    {
      SyncPutHandler handler(tmp, c.sender != nullptr ? c.sender : remote_->uuid());
      WriteMeta(tmp, {PushedFile("/x.txt", "x")}, extra);
      EXPECT_FALSE(handler.OnHandleFile("/.quorel.meta", "", ""));
      EXPECT_EQ(c.error, handler.meta_error());
      // Once the meta file is refused, every later data entry is refused as well.
      EXPECT_FALSE(handler.OnHandleFile("/x.txt", "", Arrive(tmp, "/x.txt", "x")));
    }
    EXPECT_FALSE(OsExists(Local("/x.txt")));
    EXPECT_EQ(-1, LastSync());
    EXPECT_EQ(trees_before, TreeRowCount());
    EXPECT_FALSE(OsExists(tmp));
    // Restores is_mine so the next case starts from the peer being a device of the account; the
    // next SetPermission resets the permission.
    ContentValues values;
    values.PutBool("is_mine", true);
    GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", remote_->device_id());
  }
}

TEST_F(SyncReceiversTest, AnUnknownTreeOfThePushIsRecordedAndItsCounterPlaced) {
  const std::string third = "cccccccc-0000-0000-0000-000000000003";
  std::string tmp = NewTmpDir();
  MsgStat stat = PushedFile("/n.txt", "n");
  // Replaces the clock with {2, 7}, ordered like the meta file's uuid list: the sender, then the
  // third tree.
  stat.clear_vclock();
  stat.add_vclock(2);
  stat.add_vclock(7);  // the third tree's counter
  {
    SyncPutHandler handler(tmp, remote_->uuid());
    WriteMeta(tmp, {stat}, {third});
    ASSERT_TRUE(handler.OnHandleFile("/.quorel.meta", "", ""));
    EXPECT_TRUE(handler.OnHandleFile("/n.txt", "", Arrive(tmp, "/n.txt", "n")));
  }
  // The unknown tree is recorded with STATUS_VCLOCK so its counter has a place in this tree's
  // order.
  EXPECT_EQ(TableTree::STATUS_VCLOCK,
            GetContentResolver()->QueryInt(kTreeUri, "status", -1, "%s = '%s'", "uuid",
                                           third.c_str()));
  // This tree's order: itself, the peer's tree, the new one.
  FileStat row = ReadRow("/n.txt");
  // The sender's 2 and the third tree's 7 are moved to this tree's order, with 0 for this tree,
  // which the push did not name.
  EXPECT_EQ((std::vector<int32_t>{0, 2, 7}), row.vclock.ToVector());
}

TEST_F(SyncReceiversTest, ABackupDestinationIgnoresAPushedRemoval) {
  ContentValues values;
  // Marks the local tree as a backup destination, the role in which the plan test expects a
  // removal at the source to be kept.
  values.PutInt("backup_type", TableTree::BACKUP_TYPE_DST);
  ASSERT_EQ(1, GetContentResolver()->Update(kTreeUri, values, "%s = %d", "id", local_->id()));
  FileStat kept = TrackFile("/kept.txt", "kept", {1, 0});
  MsgStat removal;
  // An empty sha1 with a later clock {5} describes the peer's removal of the same path.
  FileStat removed = Source("/kept.txt", 1, 2, "", {5});
  removed.ToMsgStat(&removal, 1);
  std::string tmp = NewTmpDir();
  {
    SyncPutHandler handler(tmp, remote_->uuid());
    WriteMeta(tmp, {removal});
    ASSERT_TRUE(handler.OnHandleFile("/.quorel.meta", "", ""));
  }
  EXPECT_EQ("kept", test::ReadText(Local("/kept.txt")));
  // An unchanged usn shows the row was not rewritten, not just that the file survived.
  EXPECT_EQ(kept.usn, ReadRow("/kept.txt").usn);
}

TEST_F(SyncReceiversTest, ManyDataFilesApplyInBatchesAsTheyArrive) {
  std::vector<MsgStat> stats;
  // Zero-padded names keep each of the 501 paths distinct and of equal length.
  for (int i = 0; i < 501; ++i) stats.push_back(PushedFile(StringPrintf("/f%03d", i), "v"));
  std::string tmp = NewTmpDir();
  {
    SyncPutHandler handler(tmp, remote_->uuid());
    WriteMeta(tmp, stats);
    ASSERT_TRUE(handler.OnHandleFile("/.quorel.meta", "", ""));
    for (int i = 0; i < 501; ++i) {
      std::string path = StringPrintf("/f%03d", i);
      ASSERT_TRUE(handler.OnHandleFile(path, "", Arrive(tmp, path, "v")));
    }
    // The 501st arrival applied all of them.
    EXPECT_EQ(501, handler.applied());
    // The last file is already in the tree before the handler is destroyed, so applying does not
    // wait for destruction.
    EXPECT_TRUE(OsExists(Local("/f500")));
  }
  // The push was taken whole, so the last-sync time is stamped.
  EXPECT_GT(LastSync(), 0);
}

TEST_F(SyncReceiversTest, APulledFileLandsOnlyWithThePlannedContents) {
  std::string pull_dir = MakeDir("pull");
  // The checker owns the two trees and the sync it is built from.
  SyncFileChecker checker(std::unique_ptr<Tree>(Tree::GetById(local_->id())),
                          std::unique_ptr<Tree>(Tree::GetById(remote_->id())),
                          std::unique_ptr<Sync>(Sync::GetById(sync_id_)));
  FileStat good = Source("/good.txt", 1, 1, "planned");
  FileStat changed = Source("/changed.txt", 1, 1, "planned");
  SyncGetHandler handler(&checker, pull_dir, GenTreeProviderAuthority(local_->uuid()));
  // Both pulled files are planned with the same mask as the "new remote file" row of the plan
  // test: no local row, remote state only.
  handler.AddSyncFile(Plan(0x41, nullptr, &good));
  handler.AddSyncFile(Plan(0x41, nullptr, &changed));
  test::WriteText(pull_dir + "/good.txt", "planned");
  test::WriteText(pull_dir + "/changed.txt", "changed on the peer since");
  test::WriteText(pull_dir + "/stray.txt", "never asked for");
  // Each arrival is reported with the hash of what actually came; stray.txt was never planned.
  handler.OnHandleFile("/good.txt", Sha1Of(pull_dir + "/good.txt"));
  handler.OnHandleFile("/changed.txt", Sha1Of(pull_dir + "/changed.txt"));
  handler.OnHandleFile("/stray.txt", Sha1Of(pull_dir + "/stray.txt"));
  // Applies the queued arrivals: only good.txt matches both a plan and its planned sha1.
  handler.HandleDataTasks();
  // The two refused entries are skipped rather than counted as a failure of the whole pull.
  EXPECT_EQ(ERR_SUCCESS, handler.failure());
  EXPECT_EQ(1, handler.applied());
  EXPECT_EQ("planned", test::ReadText(Local("/good.txt")));
  EXPECT_FALSE(OsExists(Local("/changed.txt")));
  EXPECT_FALSE(OsExists(Local("/stray.txt")));
}

TEST_F(SyncReceiversTest, AnUploadNeverOverwritesNorLeavesTheTree) {
  test::WriteText(Local("/exists.txt"), "the user's file");
  std::string tmp = NewTmpDir();
  {
    SyncUploadHandler handler(local_->uuid(), tmp);
    test::WriteText(tmp + "/new.txt", "uploaded");
    // The "/sub" parent does not exist in the tree yet and is created for the upload.
    EXPECT_TRUE(handler.OnHandleFile("/sub/new.txt", tmp + "/new.txt", ""));
    test::WriteText(tmp + "/exists.txt", "uploaded over");
    // Refused because "/exists.txt" already exists in the tree; the user's contents must stay.
    EXPECT_FALSE(handler.OnHandleFile("/exists.txt", tmp + "/exists.txt", ""));
    test::WriteText(tmp + "/up.txt", "escaping");
    // A path with "..", or the root itself, would not name a new file inside the tree, so both are
    // refused.
    EXPECT_FALSE(handler.OnHandleFile("/../up.txt", tmp + "/up.txt", ""));
    EXPECT_FALSE(handler.OnHandleFile("/", tmp + "/up.txt", ""));
  }
  EXPECT_EQ("uploaded", test::ReadText(Local("/sub/new.txt")));
  EXPECT_EQ("the user's file", test::ReadText(Local("/exists.txt")));
  // The file that tried to escape did not land beside the tree either.
  EXPECT_FALSE(OsExists(home_ + "/up.txt"));
  EXPECT_FALSE(OsExists(tmp));

  // An unknown tree, and a copy that takes no changes, take no file.
  for (int case_index = 0; case_index < 2; ++case_index) {
    std::string uuid = local_->uuid();
    if (case_index == 0) {
      uuid = "99999999-0000-0000-0000-000000000009";
    } else {
      SetPermission(TableSync::PERM_WRONLY);
    }
    std::string dir = NewTmpDir();
    SyncUploadHandler handler(uuid, dir);
    test::WriteText(dir + "/n.txt", "n");
    EXPECT_FALSE(handler.OnHandleFile("/n.txt", dir + "/n.txt", ""));
    EXPECT_FALSE(OsExists(Local("/n.txt")));
  }
}

}  // namespace
}  // namespace qn

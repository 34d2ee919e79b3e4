// A peer's requests about the files of this device's trees, sent over TCP
// to an outer worker: pages of changed rows, single rows, push filters and
// deletions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/database/SyncStore.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/transfer/FindFileMessages.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/worker/FilterPushSyncMetaMessages.h"
#include "kernel/utils/SyncList.h"
#include "worker/OuterWorkerFixture.h"

namespace qn {
namespace test {
namespace {

constexpr char kStrangerTree[] = "88888888-0000-4000-8000-000000000008";

class FileRequestsTest : public OuterWorkerTest {
 protected:
  void SetUp() override {
    OuterWorkerTest::SetUp();
    mate_ = AddDevice(kMate, "mate", true);
    stranger_ = AddDevice(kStranger, "stranger", false);
    // Both speak from the address the requests come from.
    BindPeerAddress(mate_, "127.0.0.1");
    BindPeerAddress(stranger_, "127.0.0.1");
    sync_id_ = AddSyncRow(kSyncUuid, 1, 0, 3, -1);
    root_ = MakeDir("root");
    local_ = InsertTreeRow(sync_id_, 0, kTreeA, root_);
    InsertTreeRow(sync_id_, mate_, kTreeB, "/mate");
    OpenTreeDb(kTreeA);
    CreateSyncList(local_, false);
  }

  MsgFindRequest Find(int64_t since, int limit) {
    MsgFindRequest find;
    find.set_sync_uuid(kSyncUuid);
    find.set_local_tree_uuid(kTreeB);
    find.set_remote_tree_uuid(kTreeA);
    find.set_since(since);
    find.set_limit(limit);
    find.set_is_list_sync(false);
    return find;
  }

  err_t AskFind(const MsgFindRequest& find, const std::string& sender, FindResponse* answer) {
    return Ask(MC_FIND_REQUEST, &find, sender, EL_NONE, answer);
  }

  std::vector<std::string> Paths(const FindResponse& answer) {
    std::vector<std::string> out;
    for (const MsgStat& stat : answer.body.remote_meta().stats()) out.push_back(stat.path());
    return out;
  }

  err_t Remove(const std::string& sender, const std::string& path,
               RemoveRemoteFileResponse* answer, const std::string& from = "127.0.0.1") {
    MsgRemoveRemoteFileRequest request;
    request.set_sync_uuid(kSyncUuid);
    request.set_relative_path(path);
    return Ask(MC_REMOVE_REMOTE_FILE_REQUEST, &request, sender, EL_NONE, answer, from);
  }

  int mate_ = 0;
  int stranger_ = 0;
  int sync_id_ = 0;
  int local_ = 0;
  std::string root_;
};

// A page whose rows all lie outside the tree's list must not look like the
// end of the table: the answer reads on until it has rows or the table ends.
TEST_F(FileRequestsTest, FindPagesPastRowsOutsideTheList) {
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local_, "/a"));
  for (int i = 1; i <= 5; ++i) AddFileRow(kTreeA, "/b/" + std::to_string(i), i);
  AddFileRow(kTreeA, "/a", 6, 2, 0);
  AddFileRow(kTreeA, "/a/x", 7);
  AddFileRow(kTreeA, "/b/8", 8);

  FindResponse page;
  ASSERT_EQ(ERR_SUCCESS, AskFind(Find(0, 3), kMate, &page));
  EXPECT_EQ((std::vector<std::string>{"/a", "/a/x"}), Paths(page));
  ASSERT_GE(page.body.remote_meta().uuids_size(), 2);
  EXPECT_EQ(kTreeA, page.body.remote_meta().uuids(0));
  EXPECT_EQ(kTreeB, page.body.remote_meta().uuids(1));
  // The asker goes on from the last row it got; only filtered rows remain.
  FindResponse last;
  ASSERT_EQ(ERR_SUCCESS, AskFind(Find(7, 3), kMate, &last));
  EXPECT_TRUE(Paths(last).empty());
  // A full page stops at the limit.
  FindResponse full;
  ASSERT_EQ(ERR_SUCCESS, AskFind(Find(0, 1), kMate, &full));
  EXPECT_EQ((std::vector<std::string>{"/a"}), Paths(full));
}

// Who may read a tree's rows: the asker is the device in the head, and a
// tree vouches only for the device that holds it.
TEST_F(FileRequestsTest, FindAdmissionTiesTheAskerToTheSender) {
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local_, "/"));
  AddFileRow(kTreeA, "/f", 1);
  InsertTreeRow(sync_id_, stranger_, kStrangerTree, "/s");
  struct Case {
    const char* name;
    const char* sender;
    const char* asking_tree;  // null: none
    const char* device;       // null: none
    const char* sync_uuid;
    bool listing;
    err_t expected;
  };
  const Case cases[] = {
      {"own tree of the sender", kMate, kTreeB, nullptr, kSyncUuid, false, ERR_SUCCESS},
      {"account device without tree", kMate, nullptr, kMate, kSyncUuid, true, ERR_SUCCESS},
      {"stranger naming the mate's tree", kStranger, kTreeB, nullptr, kSyncUuid, false,
       ERR_DEVICE_NOENT},
      {"stranger with its tree, no grant", kStranger, kStrangerTree, nullptr, kSyncUuid, false,
       ERR_DEVICE_NOENT},
      {"body names another device", kStranger, nullptr, kMate, kSyncUuid, false,
       ERR_PERMISSION_DENY},
      {"unknown sender", kMate2, nullptr, kMate2, kSyncUuid, false, ERR_DEVICE_NOENT},
      {"no asker at all", kMate, nullptr, nullptr, kSyncUuid, false, ERR_TREE_NOENT},
      {"other sync uuid", kMate, kTreeB, nullptr, kTreeNew, false, ERR_SYNCDIR_MISMATCH},
  };
  for (const Case& c : cases) {
    MsgFindRequest find = Find(0, 10);
    find.clear_local_tree_uuid();
    if (c.asking_tree != nullptr) find.set_local_tree_uuid(c.asking_tree);
    if (c.device != nullptr) find.set_device_uuid(c.device);
    find.set_sync_uuid(c.sync_uuid);
    find.set_is_list_sync(c.listing);
    FindResponse answer;
    EXPECT_EQ(c.expected == ERR_SUCCESS ? ERR_SUCCESS : Wire(c.expected),
              AskFind(find, c.sender, &answer))
        << c.name;
  }
  // With a read-write grant the stranger may read; a read-only copy here is
  // not listed for anyone, and a single file is not given from it.
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(stranger_, sync_id_, 3));
  MsgFindRequest find = Find(0, 10);
  find.set_local_tree_uuid(kStrangerTree);
  FindResponse answer;
  EXPECT_EQ(ERR_SUCCESS, AskFind(find, kStranger, &answer));
  GetContentResolver()->Update(kSyncUri, [] {
    ContentValues v;
    v.PutInt("permission", 1);
    return v;
  }(), "%s = %d", "id", sync_id_);
  EXPECT_EQ(ERR_SUCCESS, AskFind(find, kStranger, &answer));
  find.set_is_list_sync(true);
  EXPECT_EQ(Wire(ERR_SYNC_NOENT), AskFind(find, kStranger, &answer));
  MsgFindFileRequest file;
  file.set_sync_uuid(kSyncUuid);
  file.set_local_tree_uuid(kStrangerTree);
  file.set_remote_tree_uuid(kTreeA);
  file.set_path("/f");
  FindFileResponse file_answer;
  EXPECT_EQ(Wire(ERR_SYNC_NOENT),
            Ask(MC_FIND_FILE_REQUEST, &file, kStranger, EL_NONE, &file_answer));
}

// A device's uuid travels in the clear: a request naming it is taken only
// from an address bound to that device. From anywhere else the same
// requests read and delete nothing.
TEST_F(FileRequestsTest, RequestsNamingADeviceFromAnotherAddressAreRefused) {
  constexpr char kHostile[] = "127.0.0.2";
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local_, "/"));
  WriteFileForTest(root_ + "/f.txt");
  AddFileRow(kTreeA, "/f.txt", 1);
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(stranger_, sync_id_, 3));
  const std::string stranger_tree = kStrangerTree;
  InsertTreeRow(sync_id_, stranger_, kStrangerTree, "/s");

  for (const char* sender : {kMate, kStranger}) {
    SCOPED_TRACE(sender);
    MsgFindRequest find = Find(0, 10);
    if (sender == kStranger) find.set_local_tree_uuid(stranger_tree);
    FindResponse answer;
    EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
              Ask(MC_FIND_REQUEST, &find, sender, EL_NONE, &answer, kHostile));
    EXPECT_EQ(0, answer.body.remote_meta().stats_size());
    MsgFindFileRequest file;
    file.set_sync_uuid(kSyncUuid);
    file.set_device_uuid(sender);
    file.set_remote_tree_uuid(kTreeA);
    file.set_path("/f.txt");
    FindFileResponse file_answer;
    EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
              Ask(MC_FIND_FILE_REQUEST, &file, sender, EL_NONE, &file_answer, kHostile));
    RemoveRemoteFileResponse removed;
    EXPECT_EQ(Wire(ERR_PERMISSION_DENY), Remove(sender, "/f.txt", &removed, kHostile));
    EXPECT_TRUE(OsFileExists(root_ + "/f.txt"));
  }
  // From their own address the same requests are served.
  FindResponse answer;
  ASSERT_EQ(ERR_SUCCESS, AskFind(Find(0, 10), kMate, &answer));
  EXPECT_EQ(std::vector<std::string>{"/f.txt"}, Paths(answer));
  RemoveRemoteFileResponse removed;
  ASSERT_EQ(ERR_SUCCESS, Remove(kMate, "/f.txt", &removed));
  EXPECT_FALSE(OsFileExists(root_ + "/f.txt"));
}

// A sync another account shared with this device: its creator holds no
// grant row here, yet reads and writes this copy while the share lasts; any
// other device of that account still needs a grant of its own.
TEST_F(FileRequestsTest, CreatorOfASharedSyncReachesTheCopyWhileTheShareLasts) {
  constexpr char kCreatorTree[] = "99999999-0000-4000-8000-000000000009";
  constexpr char kOtherTree[] = "aaaaaaaa-0000-4000-8000-00000000000a";
  constexpr char kShared[] = "bbbbbbbb-0000-4000-8000-00000000000b";
  const int other = AddDevice(kMate2, "creator's colleague", false);
  const int shared = AddSyncRow(kShared, 3, stranger_, 1, -1);  // a read-only copy here
  const std::string root = MakeDir("shared");
  const int local = InsertTreeRow(shared, 0, kTreeNew, root);
  InsertTreeRow(shared, stranger_, kCreatorTree, "/c");
  InsertTreeRow(shared, other, kOtherTree, "/o");
  OpenTreeDb(kTreeNew);
  CreateSyncList(local, false);
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local, "/"));
  AddFileRow(kTreeNew, "/gone.txt", 1);
  WriteFileForTest(root + "/gone.txt");

  auto find = [&](const char* sender, const char* tree) {
    MsgFindRequest body = Find(0, 10);
    body.set_sync_uuid(kShared);
    body.set_local_tree_uuid(tree);
    body.set_remote_tree_uuid(kTreeNew);
    FindResponse answer;
    return AskFind(body, sender, &answer);
  };
  auto remove = [&](const char* sender) {
    MsgRemoveRemoteFileRequest request;
    request.set_sync_uuid(kShared);
    request.set_relative_path("/gone.txt");
    RemoveRemoteFileResponse answer;
    return Ask(MC_REMOVE_REMOTE_FILE_REQUEST, &request, sender, EL_NONE, &answer);
  };
  EXPECT_EQ(ERR_SUCCESS, find(kStranger, kCreatorTree));
  EXPECT_EQ(Wire(ERR_DEVICE_NOENT), find(kMate2, kOtherTree));
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), remove(kMate2));
  EXPECT_TRUE(OsFileExists(root + "/gone.txt"));
  EXPECT_EQ(ERR_SUCCESS, remove(kStranger));
  EXPECT_FALSE(OsFileExists(root + "/gone.txt"));

  // The share ended here: the creator is refused like anyone else.
  for (int ended : {TableSync::PERM_CREATOR_DELETE, TableSync::PERM_DISCONNECT}) {
    GetContentResolver()->Update(kSyncUri, [ended] {
      ContentValues v;
      v.PutInt("permission", ended);
      return v;
    }(), "%s = %d", "id", shared);
    EXPECT_EQ(Wire(ERR_SYNC_NOENT), find(kStranger, kCreatorTree)) << ended;
    EXPECT_EQ(Wire(ERR_PERMISSION_DENY), remove(kStranger)) << ended;
  }
}

TEST_F(FileRequestsTest, FindFileAnswersTheRowWithoutClock) {
  AddFileRow(kTreeA, "/it's", 4, 1, 9, 2);
  MsgFindFileRequest file;
  file.set_sync_uuid(kSyncUuid);
  file.set_local_tree_uuid(kTreeB);
  file.set_remote_tree_uuid(kTreeA);
  file.set_path("/it's");
  FindFileResponse answer;
  ASSERT_EQ(ERR_SUCCESS, Ask(MC_FIND_FILE_REQUEST, &file, kMate, EL_NONE, &answer));
  EXPECT_EQ(9, answer.body.stat().length());
  EXPECT_EQ(FS_REMOVE, answer.body.stat().status());
  EXPECT_EQ(0, answer.body.stat().vclock_size());
  file.set_path("/none");
  EXPECT_EQ(Wire(ERR_FILE_NOENT), Ask(MC_FIND_FILE_REQUEST, &file, kMate, EL_NONE, &answer));
}

TEST_F(FileRequestsTest, FilterPushSyncMetaKeepsListedPathsAndRefusesWriteOnlyCopies) {
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local_, "/a"));
  MsgFilterPushSyncMetaRequest request;
  request.set_local_tree_uuid(kTreeA);
  for (const char* path : {"/a/1", "/b", "/a"}) {
    MsgStat* stat = request.add_stats();
    stat->set_path(path);
    stat->set_type(FT_REG);
    stat->set_status(FS_NORMAL);
    stat->set_mtime(1);
    stat->set_length(1);
    stat->set_usn(1);
    stat->set_sha1("");
    stat->set_win_attr(0);
    stat->set_unix_attr(0644);
    stat->set_android_attr(0);
    stat->set_modifier("");
    stat->set_time_stamp(0);
  }
  FilterPushSyncMetaResponse answer;
  ASSERT_EQ(ERR_SUCCESS,
            Ask(MC_FILTER_PUSH_SYNC_META_REQUEST, &request, kMate, EL_NONE, &answer));
  ASSERT_EQ(2, answer.body.stats_size());
  EXPECT_EQ("/a/1", answer.body.stats(0).path());
  EXPECT_EQ("/a", answer.body.stats(1).path());
  ContentValues perm;
  perm.PutInt("permission", 2);
  GetContentResolver()->Update(kSyncUri, perm, "%s = %d", "id", sync_id_);
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY),
            Ask(MC_FILTER_PUSH_SYNC_META_REQUEST, &request, kMate, EL_NONE, &answer));
}

// Deletion at a peer's request: only for a writer holding a tree of the
// sync, only below a local root, only what the row records; nothing deleted
// is answered as not found.
TEST_F(FileRequestsTest, RemoveRemoteFileActsOnlyForWritersOnRecordedEntries) {
  WriteFileForTest(root_ + "/f.txt");  // one byte
  AddFileRow(kTreeA, "/f.txt", 1);
  MakeDir("root/dir");
  WriteFileForTest(root_ + "/dir/in.txt");
  AddFileRow(kTreeA, "/dir", 2, 2, 0);
  WriteFileForTest(root_ + "/longer.txt");
  AddFileRow(kTreeA, "/longer.txt", 3, 1, 5);
  InsertTreeRow(sync_id_, stranger_, kStrangerTree, "/s");
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(stranger_, sync_id_, 1));

  RemoveRemoteFileResponse answer;
  // Refusals leave the file in place.
  EXPECT_EQ(Wire(ERR_PERMISSION_DENY), Remove(kStranger, "/f.txt", &answer)) << "read-only";
  EXPECT_EQ(Wire(ERR_DEVICE_NOENT), Remove(kMate2, "/f.txt", &answer)) << "unknown";
  for (const char* path : {"/", "", "/../root/f.txt", "/dir/../f.txt"}) {
    EXPECT_EQ(Wire(ERR_INVALID_PATH), Remove(kMate, path, &answer)) << path;
  }
  EXPECT_TRUE(OsFileExists(root_ + "/f.txt"));
  // A file that differs from its row is not the one the peer meant.
  ASSERT_EQ(ERR_SUCCESS, Remove(kMate, "/longer.txt", &answer));
  EXPECT_EQ(E_NOENT, answer.body.error());
  EXPECT_EQ("", answer.body.success_tree_uuid());
  EXPECT_TRUE(OsFileExists(root_ + "/longer.txt"));
  ASSERT_EQ(ERR_SUCCESS, Remove(kMate, "/missing", &answer));
  EXPECT_EQ(E_NOENT, answer.body.error());

  ASSERT_EQ(ERR_SUCCESS, Remove(kMate, "f.txt", &answer));
  EXPECT_EQ(E_NONE, answer.body.error());
  EXPECT_EQ(kTreeA, answer.body.success_tree_uuid());
  EXPECT_EQ("f.txt", answer.body.relative_path());
  EXPECT_EQ(kSelf, answer.body.device_uuid());
  EXPECT_FALSE(OsFileExists(root_ + "/f.txt"));
  // A read-write grant lets the stranger remove a whole folder.
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(stranger_, sync_id_, 3));
  ASSERT_EQ(ERR_SUCCESS, Remove(kStranger, "/dir", &answer));
  EXPECT_EQ(E_NONE, answer.body.error());
  EXPECT_FALSE(OsDirExists(root_ + "/dir"));
  EXPECT_TRUE(OsDirExists(root_));
}

}  // namespace
}  // namespace test
}  // namespace qn

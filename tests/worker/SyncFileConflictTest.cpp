/*
 * Tests conflict changes, where both sides hold a version of the same path. The fixture adds a
 * second local tree so that one test can play two devices. SwitchDevice swaps the tree, root,
 * incoming directory and content uri that the shared helpers use, and must be called in pairs to
 * get back to the first device. Other tests cover a conflict name taken between planning and
 * applying, reuse of an old row at the conflict name, merging equal files, and a file against a
 * directory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "kernel/utils/Config.h"
#include "kernel/worker/SyncFileConflict.h"
#include "kernel/worker/SyncMask.h"
#include "libevent/LogCapture.h"
#include "worker/SyncFileFixture.h"

namespace qn {
namespace test {
namespace {

class SyncFileConflictTest : public SyncFileStoreTest {
 protected:
  // Makes the second local tree the one the fixture's helpers work on, or
  // back again: the other "device" of a pair.
  void SwitchDevice() {
    // Swaps the tree, root and incoming directory, then rebuilds uri_ from the tree now current,
    // because the row helpers read and write through uri_.
    std::swap(local_, other_);
    std::swap(root_, other_root_);
    std::swap(data_dir_, other_data_dir_);
    uri_ = std::make_unique<Uri>(GenTreeProviderFileUri(local_->uuid()));
  }

  // Must run before the first SwitchDevice; otherwise other_ is empty.
  void SetUpSecondDevice() {
    other_root_ = MakeDir("second");
    other_data_dir_ = MakeDir("second-incoming");
    // A fixed uuid for the second tree.
    other_ = CreateLocalTree("22222222-0000-0000-0000-000000000002", other_root_);
    ASSERT_TRUE(other_);
  }

  std::unique_ptr<Tree> other_;
  std::string other_root_;
  std::string other_data_dir_;
};

// Both trees changed /doc.txt with different contents. Each device applies
// the conflict against the other's version: both end with the version of
// the tree with the larger uuid at the path and the other under the conflict
// name.
TEST_F(SyncFileConflictTest, BothDevicesEndWithTheSameFileAtThePath) {
  SetUpSecondDevice();
  // The name recorded as the modifier of history entries written by these conflicts.
  Config::set_device_name("desk");
  // Device 1 (uuid 1111..., the smaller).
  FileStat row1 = TrackFile("/doc.txt", "version one", {2, 1});
  SwitchDevice();
  FileStat row2 = TrackFile("/doc.txt", "version two!", {2, 1});
  SwitchDevice();

  // Device 1 pulls device 2's version.
  FileStat from2 = row2;
  // The peer's row as device 1 receives it, with its clock rewritten into device 1's slot order.
  from2.vclock = VClock(std::vector<int32_t>{1, 2});  // in device 1's order
  from2.modifier = "laptop";
  Receive("/doc.txt", "version two!");
  // Mask 0x65 between these two trees gives the move-local kind here and the move-remote kind on
  // device 2, so the path ends with the same version on both.
  std::unique_ptr<SyncFile> on1 = SyncFile::Create(*local_, *other_, 0x65);
  ASSERT_NE(nullptr, dynamic_cast<SyncFileFnFnConflictDataMvLocal*>(on1.get()));
  // The stats, root and uri are set by hand, because the remote stat comes from the other tree's
  // row.
  on1->SetLocalStat(&row1);
  on1->SetRemoteStat(&from2);
  on1->SetLocalRoot(root_);
  on1->SetContentUri(uri_.get());
  // Two counted writes: the path and the conflict copy.
  EXPECT_EQ(2, Apply(on1.get()));
  ASSERT_EQ(1u, history_.entries.size());
  EXPECT_EQ(3, history_.entries[0].code);
  EXPECT_EQ(1, history_.entries[0].error);
  EXPECT_EQ("desk", history_.entries[0].modifier);
  FileStat copy1 = ReadRow("/doc.conflict.txt");
  EXPECT_EQ(row1.sha1, copy1.sha1);
  // The conflict copy is a new row, so its counter starts at 1.
  EXPECT_EQ(1, copy1.local_vclock);
  EXPECT_EQ(row2.sha1, ReadRow("/doc.txt").sha1);

  // Device 2 pulls device 1's version.
  SwitchDevice();
  history_.entries.clear();
  FileStat from1 = row1;
  from1.vclock = VClock(std::vector<int32_t>{1, 2});  // in device 2's order
  from1.modifier = "desk";
  Receive("/doc.txt", "version one");
  std::unique_ptr<SyncFile> on2 = SyncFile::Create(*local_, *other_, 0x65);
  ASSERT_NE(nullptr, dynamic_cast<SyncFileFnFnConflictDataMvRemote*>(on2.get()));
  on2->SetLocalStat(&row2);
  on2->SetRemoteStat(&from1);
  on2->SetLocalRoot(root_);
  on2->SetContentUri(uri_.get());
  EXPECT_EQ(2, Apply(on2.get()));
  ASSERT_EQ(1u, history_.entries.size());
  EXPECT_EQ("desk", history_.entries[0].modifier);
  FileStat kept = ReadRow("/doc.txt");
  EXPECT_EQ(row2.sha1, kept.sha1);
  // The kept row merges {2, 1} with the received {1, 2} slot by slot, giving {2, 2}.
  EXPECT_EQ((std::vector<int32_t>{2, 2}), kept.vclock.ToVector());
  EXPECT_EQ(row1.sha1, ReadRow("/doc.conflict.txt").sha1);
  SwitchDevice();

  // Both roots now hold the same two files under the same names.
  for (const std::string& root : {root_, other_root_}) {
    SCOPED_TRACE(root);
    EXPECT_EQ("version two!", ReadText(root + "/doc.txt"));
    EXPECT_EQ("version one", ReadText(root + "/doc.conflict.txt"));
  }
  // The received copy got the source's time on its way in.
  OsFileStat copy;
  // The copy device 2 received keeps device 1's mtime.
  ASSERT_EQ(0, OsStat(other_root_ + "/doc.conflict.txt", &copy));
  EXPECT_EQ(row1.mtime, copy.mtime);
}

TEST_F(SyncFileConflictTest, AConflictNameTakenBeforeTheBatchVetoesTheMove) {
  FileStat target = TrackFile("/doc.txt", "mine");
  FileStat source = Source("/doc.txt", 1, 1, "theirs");
  Receive("/doc.txt", "theirs");
  std::unique_ptr<SyncFile> change = Plan(0x65, &target, &source);
  OperationList list;
  // Operations are recorded before the conflict name is taken on disk.
  ASSERT_EQ(ERR_SUCCESS, change->AppendOperation(&list, data_dir_));
  WriteText(Local("/doc.conflict.txt"), "appeared");
  LogCapture log;
  // The name taken after recording vetoes the whole list: nothing applies, both local files keep
  // their contents and the received data stays in data_dir_.
  EXPECT_EQ(0, ApplyList(&list));
  EXPECT_TRUE(log.Has(kLogInfo, "/doc.conflict.txt) expected to be noent but not."));
  EXPECT_EQ("mine", ReadText(Local("/doc.txt")));
  EXPECT_EQ("appeared", ReadText(Local("/doc.conflict.txt")));
  EXPECT_EQ("theirs", ReadText(data_dir_ + "/doc.txt"));
}

TEST_F(SyncFileConflictTest, ARowAtTheConflictNameIsReusedWithABumpedCounter) {
  // A removed row already sits at the conflict name, with counter {5}.
  FileStat old_copy = RemovedRow("/doc.conflict.txt", 1, {5});
  FileStat target = TrackFile("/doc.txt", "mine");
  FileStat source = Source("/doc.txt", 1, 1, "theirs");
  Receive("/doc.txt", "theirs");
  std::unique_ptr<SyncFile> change = Plan(0x65, &target, &source);
  // The conflict copy reuses that row's id, raises its counter from 5 to 6 and sets status 1.
  EXPECT_EQ(2, Apply(change.get()));
  FileStat copy = ReadRow("/doc.conflict.txt");
  EXPECT_EQ(old_copy.id, copy.id);
  EXPECT_EQ(6, copy.local_vclock);
  EXPECT_EQ(1, copy.status);
  EXPECT_EQ(target.sha1, copy.sha1);
  EXPECT_EQ("mine", ReadText(Local("/doc.conflict.txt")));
  EXPECT_EQ("theirs", ReadText(Local("/doc.txt")));
}

TEST_F(SyncFileConflictTest, EqualFilesMergeTheLaterTimeAndBothAttributeSets) {
  struct Case {
    int64_t target_shift;  // target mtime relative to the source's
    int64_t expected_mtime_shift;
  } cases[] = {{+5000, +5000}, {-5000, 0}, {0, 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target_shift);
    const std::string path = "/same" + std::to_string(++n);
    WriteText(Local(path), "same");
    ASSERT_EQ(0, OsSetMtime(Local(path), kSourceMtime + c.target_shift));
    ASSERT_EQ(0, OsSetFileAttributes(Local(path), 0600));
    FileStat target = TrackExisting(path);
    FileStat source = Source(path, 1, 1, "same");
    // The target's 0600 combined with the source's 0044 gives the expected 0644 on the row and on
    // disk.
    source.unix_attr = source.attr = 0044;
    std::unique_ptr<SyncFile> change = Plan(0x25, &target, &source);
    ASSERT_EQ(1, Apply(change.get()));
    FileStat row = ReadRow(path);
    EXPECT_EQ(kSourceMtime + c.expected_mtime_shift, row.mtime);
    EXPECT_EQ(0644, row.unix_attr);
    EXPECT_EQ(target.sha1, row.sha1);
    EXPECT_EQ("peer-device", row.modifier);
    OsFileStat disk;
    ASSERT_EQ(0, OsStat(Local(path), &disk));
    EXPECT_EQ(kSourceMtime + c.expected_mtime_shift, disk.mtime);
    EXPECT_EQ(0644, disk.attr);
  }
  // Equal contents write no history in any case.
  EXPECT_TRUE(history_.entries.empty());
}

TEST_F(SyncFileConflictTest, AFileAgainstADirectoryKeepsBoth) {
  Config::set_device_name("desk");
  // 0x27: the local file moves aside, the peer's directory takes the path.
  FileStat file = TrackFile("/x", "file");
  FileStat dir = Source("/x", 2, 1);
  std::unique_ptr<SyncFile> moves = Plan(0x27, &file, &dir);
  // Two counted writes and two history entries: code 5 for the peer's directory, then code 3 with
  // error 1 and modifier "desk" for the file moved aside.
  EXPECT_EQ(2, Apply(moves.get()));
  EXPECT_TRUE(OsDirExists(Local("/x")));
  EXPECT_EQ("file", ReadText(Local("/x.conflict")));
  EXPECT_EQ(2, ReadRow("/x").type);
  EXPECT_EQ(1, ReadRow("/x.conflict").type);
  ASSERT_EQ(2u, history_.entries.size());
  EXPECT_EQ(5, history_.entries[0].code);
  EXPECT_EQ(3, history_.entries[1].code);
  EXPECT_EQ(1, history_.entries[1].error);
  EXPECT_EQ("desk", history_.entries[1].modifier);

  // 0x6D: the local directory stays, the peer's file gets the conflict name.
  history_.entries.clear();
  FileStat local_dir = TrackDir("/y");
  FileStat remote_file = Source("/y", 1, 1, "theirs");
  Receive("/y", "theirs");
  std::unique_ptr<SyncFile> stays = Plan(0x6D, &local_dir, &remote_file);
  // The peer's file is written under the conflict name with its data, its 0640 mode and its SHA-1,
  // and the local directory keeps the path.
  EXPECT_EQ(2, Apply(stays.get()));
  EXPECT_TRUE(OsDirExists(Local("/y")));
  EXPECT_EQ("theirs", ReadText(Local("/y.conflict")));
  EXPECT_EQ(0640, ModeOf(Local("/y.conflict")));
  EXPECT_EQ(remote_file.sha1, ReadRow("/y.conflict").sha1);
  EXPECT_EQ(2, ReadRow("/y").type);
  ASSERT_EQ(1u, history_.entries.size());
  // Here the one history entry carries the peer's modifier, not the local device name.
  EXPECT_EQ("peer-device", history_.entries[0].modifier);
}

}  // namespace
}  // namespace test
}  // namespace qn

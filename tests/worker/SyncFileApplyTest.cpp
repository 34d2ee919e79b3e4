/*
 * Applies one planned change at a time to the fixture's store and checks the disk, the row and the
 * history together. A table gives, per mask, the local state before, what the peer holds, and the
 * disk contents, row type, row status, clock merge and history entry that should follow. Prepare
 * and SourceOf build the two sides, Plan turns them into a change and Apply runs it. Further tests
 * cover a row whose usn moved on after the plan, a directory holding an untracked file, a file
 * that is already gone, and usn order within one batch.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/worker/SyncMask.h"
#include "kernel/worker/SyncFileOps.h"
#include "libevent/LogCapture.h"
#include "worker/SyncFileFixture.h"

namespace qn {
namespace test {
namespace {

// What the local tree holds before the change.
enum LocalState {
  kNothing,          // no row, nothing on disk
  kUntrackedFile,    // no row, a file "local" on disk
  kFile,             // a normal file row, "local" on disk
  kRemovedFile,      // a removed file row, nothing on disk
  kRemovedFileDisk,  // a removed file row, yet the file "local" on disk
  kDir,              // a normal directory row and the directory
  kRemovedDir,       // a removed directory row
  kRemovedDirDisk,   // a removed directory row, yet the file "local" on disk
};

// What the peer holds.
enum SourceState { kSrcFile, kSrcSameFile, kSrcRemovedFile, kSrcDir, kSrcRemovedDir };

// What the path holds afterwards.
enum Disk { kDiskNothing, kDiskRemote, kDiskLocal, kDiskDir };

// One row of the apply table; disk, row and history are checked for every case.
struct ApplyCase {
  int mask;
  LocalState local;
  SourceState source;
  Disk disk;
  // Row type as used by Source: 1 for a file, 2 for a directory.
  int row_type;
  int row_status;
  bool clock_only;  // the row keeps its metadata, only the clock merges
  // An existing comment gives the code; history_error is compared only when the code is nonzero.
  int history;      // code, 0 for none
  int history_error;
};

// Each mask appears once, and only masks with bit 0x40 get data received first. Rows with
// clock_only keep the target's mtime and modifier. For example, 0x24 leaves the local file on disk
// with status 1 although the source is removed, and logs history code 2 with error 1.
const ApplyCase kCases[] = {
    {0x00, kNothing, kSrcRemovedFile, kDiskNothing, 1, 2, false, 0, 0},
    {0x01, kUntrackedFile, kSrcSameFile, kDiskLocal, 1, 1, false, 0, 0},
    {0x02, kNothing, kSrcRemovedDir, kDiskNothing, 2, 2, false, 0, 0},
    {0x03, kNothing, kSrcDir, kDiskDir, 2, 1, false, 5, 0},
    {0x41, kNothing, kSrcFile, kDiskRemote, 1, 1, false, 1, 0},
    {0x10, kRemovedFile, kSrcRemovedFile, kDiskNothing, 1, 2, false, 2, 0},
    {0x11, kRemovedFileDisk, kSrcSameFile, kDiskLocal, 1, 1, false, 0, 0},
    {0x12, kRemovedFile, kSrcRemovedDir, kDiskNothing, 2, 2, false, 2, 0},
    {0x13, kRemovedFile, kSrcDir, kDiskDir, 2, 1, false, 5, 0},
    {0x14, kFile, kSrcRemovedFile, kDiskNothing, 1, 2, false, 2, 0},
    {0x15, kFile, kSrcSameFile, kDiskLocal, 1, 1, false, 0, 0},
    {0x16, kFile, kSrcRemovedDir, kDiskNothing, 2, 2, false, 2, 0},
    {0x17, kFile, kSrcDir, kDiskDir, 2, 1, false, 5, 0},
    {0x18, kRemovedDir, kSrcRemovedFile, kDiskNothing, 1, 2, false, 2, 0},
    {0x19, kRemovedDirDisk, kSrcSameFile, kDiskLocal, 1, 1, false, 0, 0},
    {0x1A, kRemovedDir, kSrcRemovedDir, kDiskNothing, 2, 2, false, 2, 0},
    {0x1B, kRemovedDir, kSrcDir, kDiskDir, 2, 1, false, 5, 0},
    {0x1C, kDir, kSrcRemovedFile, kDiskNothing, 1, 2, false, 2, 0},
    {0x1E, kDir, kSrcRemovedDir, kDiskNothing, 2, 2, false, 2, 0},
    {0x1F, kDir, kSrcDir, kDiskDir, 2, 1, false, 0, 0},
    {0x51, kRemovedFile, kSrcFile, kDiskRemote, 1, 1, false, 1, 0},
    {0x55, kFile, kSrcFile, kDiskRemote, 1, 1, false, 3, 0},
    {0x59, kRemovedDir, kSrcFile, kDiskRemote, 1, 1, false, 1, 0},
    {0x5D, kDir, kSrcFile, kDiskRemote, 1, 1, false, 3, 0},
    {0x20, kRemovedFile, kSrcRemovedFile, kDiskNothing, 1, 2, true, 0, 0},
    {0x22, kRemovedFile, kSrcRemovedDir, kDiskNothing, 1, 2, true, 2, 1},
    {0x23, kRemovedFile, kSrcDir, kDiskDir, 2, 1, false, 5, 0},
    {0x24, kFile, kSrcRemovedFile, kDiskLocal, 1, 1, true, 2, 1},
    {0x26, kFile, kSrcRemovedDir, kDiskLocal, 1, 1, true, 0, 0},
    {0x28, kRemovedDir, kSrcRemovedFile, kDiskNothing, 2, 2, true, 2, 1},
    {0x2A, kRemovedDir, kSrcRemovedDir, kDiskNothing, 2, 2, true, 0, 0},
    {0x2B, kRemovedDir, kSrcDir, kDiskDir, 2, 1, false, 5, 0},
    {0x2C, kDir, kSrcRemovedFile, kDiskDir, 2, 1, true, 2, 1},
    {0x2E, kDir, kSrcRemovedDir, kDiskDir, 2, 1, true, 2, 1},
    {0x2F, kDir, kSrcDir, kDiskDir, 2, 1, true, 0, 0},
    {0x61, kRemovedFile, kSrcFile, kDiskRemote, 1, 1, false, 1, 0},
    {0x69, kRemovedDir, kSrcFile, kDiskRemote, 1, 1, false, 1, 0},
};

class SyncFileApplyTest : public SyncFileStoreTest {
 protected:
  // Sets up |state| at |path|; the target row, or none.
  std::unique_ptr<FileStat> Prepare(LocalState state, const std::string& path) {
    // TrackFile and TrackDir create both the row and the disk entry, while RemovedRow creates only
    // a row. The "Disk" states add a file, so the row and the disk disagree on purpose.
    switch (state) {
      case kNothing:
        return nullptr;
      case kUntrackedFile:
        WriteText(Local(path), "local");
        return nullptr;
      case kFile:
        return std::make_unique<FileStat>(TrackFile(path, "local"));
      case kRemovedFile:
        return std::make_unique<FileStat>(RemovedRow(path, 1));
      case kRemovedFileDisk:
        WriteText(Local(path), "local");
        return std::make_unique<FileStat>(RemovedRow(path, 1));
      case kDir:
        return std::make_unique<FileStat>(TrackDir(path));
      case kRemovedDir:
        return std::make_unique<FileStat>(RemovedRow(path, 2));
      case kRemovedDirDisk:
        WriteText(Local(path), "local");
        return std::make_unique<FileStat>(RemovedRow(path, 2));
    }
    // Not reached for any listed state.
    return nullptr;
  }

  // Source takes a type and then a status. kSrcSameFile carries "local", the contents Prepare
  // writes, so the peer's file equals the local one.
  static FileStat SourceOf(SourceState state, const std::string& path) {
    switch (state) {
      case kSrcFile: return Source(path, 1, 1, "remote data");
      case kSrcSameFile: return Source(path, 1, 1, "local");
      case kSrcRemovedFile: return Source(path, 1, 2);
      case kSrcDir: return Source(path, 2, 1);
      case kSrcRemovedDir: return Source(path, 2, 2);
    }
    return FileStat();
  }
};

TEST_F(SyncFileApplyTest, EachKindChangesDiskAndRowTogether) {
  int n = 0;
  for (const ApplyCase& c : kCases) {
    SCOPED_TRACE(SyncFileMaskName(c.mask));
    // Each case gets a fresh path, so no case sees another case's rows or files.
    const std::string path = "/case" + std::to_string(++n);
    std::unique_ptr<FileStat> target = Prepare(c.local, path);
    FileStat source = SourceOf(c.source, path);
    // Received data waits in data_dir_; the check at the bottom of the case confirms that Apply
    // moved it rather than copied it.
    if (c.mask & 0x40) Receive(path, "remote data");
    // Cleared so that only this case's history entries are counted.
    history_.entries.clear();
    // Taken before planning; every write must leave the row with a larger usn.
    const int64_t usn_before = NextUsn();

    std::unique_ptr<SyncFile> change = Plan(c.mask, target.get(), &source);
    ASSERT_TRUE(change);
    // A single change that takes effect counts as 1.
    ASSERT_EQ(1, Apply(change.get()));

    OsFileStat disk;
    int found = OsStat(Local(path), &disk);
    switch (c.disk) {
      case kDiskNothing:
        EXPECT_EQ(kOsStatNotFound, found);
        break;
      case kDiskDir:
        ASSERT_EQ(0, found);
        EXPECT_EQ(kOsTypeDirectory, disk.type);
        break;
      case kDiskRemote:
      case kDiskLocal:
        ASSERT_EQ(0, found);
        EXPECT_EQ(c.disk == kDiskRemote ? "remote data" : "local", ReadText(Local(path)));
        // Clock-only cases keep the target's metadata, so the source's mtime and mode are not
        // expected on disk.
        if (!c.clock_only) {
          // The source's time and permission bits came with it.
          EXPECT_EQ(kSourceMtime, disk.mtime);
          EXPECT_EQ(0640, ModeOf(Local(path)));
        }
        break;
    }
    if (c.mask & 0x40) {
      EXPECT_FALSE(OsExists(data_dir_ + path));  // moved, not copied
    }

    FileStat row = ReadRow(path);
    ASSERT_GE(row.id, 0);
    EXPECT_EQ(c.row_type, row.type);
    EXPECT_EQ(c.row_status, row.status);
    EXPECT_GT(row.usn, usn_before);
    // The source's clock {2, 4} merged with the target's {3, 1}.
    std::vector<int32_t> clock = target ? std::vector<int32_t>{3, 4} : std::vector<int32_t>{2, 4};
    EXPECT_EQ(clock, row.vclock.ToVector());
    if (c.clock_only) {
      EXPECT_EQ(target->mtime, row.mtime);
      EXPECT_EQ(target->modifier, row.modifier);
    } else {
      EXPECT_EQ(source.mtime, row.mtime);
      EXPECT_EQ(source.sha1, row.sha1);
      EXPECT_EQ("peer-device", row.modifier);
    }

    // A code of 0 means the case must write no history entry.
    if (c.history == 0) {
      EXPECT_TRUE(history_.entries.empty());
    } else {
      ASSERT_EQ(1u, history_.entries.size());
      const HistoryEntry& entry = history_.entries[0];
      EXPECT_EQ(c.history, entry.code);
      EXPECT_EQ(c.history_error, entry.error);
      EXPECT_EQ(Local(path), entry.path);
      EXPECT_EQ("peer-device", entry.modifier);
      EXPECT_EQ(1234, entry.time_stamp);
    }
  }
}

TEST_F(SyncFileApplyTest, AChangeWhoseRowMovedOnWritesNothing) {
  // A scan gives the row a new usn after the plan: the guarded update
  // writes nothing and the batch is one short.
  FileStat target = RemovedRow("/a", 1);
  FileStat source = Source("/a", 1, 2);
  std::unique_ptr<SyncFile> change = Plan(0x10, &target, &source);
  ContentValues bump;
  // Bumps the row's usn straight through the content resolver, as a scan would; exactly one row
  // must change.
  bump.PutInt64("usn", NextUsn());
  ASSERT_EQ(1, GetContentResolver()->Update(*uri_, bump, "%s = %d", "id", target.id));
  // The guarded write matches no row, so Apply counts 0 and the row keeps its earlier counter.
  EXPECT_EQ(0, Apply(change.get()));
  EXPECT_EQ(3, ReadRow("/a").local_vclock);
}

TEST_F(SyncFileApplyTest, RemovingADirectoryThatHoldsAnUntrackedFileFails) {
  // The directory is tracked, but the file written into it is not.
  FileStat target = TrackDir("/d");
  WriteText(Local("/d/new.txt"), "x");
  FileStat source = Source("/d", 2, 2);
  LogCapture log;
  std::unique_ptr<SyncFile> change = Plan(0x1E, &target, &source);
  // The delete fails and is logged. The untracked file survives, and the row stays at status 1
  // instead of being marked removed.
  EXPECT_EQ(0, Apply(change.get()));
  EXPECT_TRUE(log.Has(kLogError, "DeleteLocalDirectory(/d) fail."));
  EXPECT_EQ("x", ReadText(Local("/d/new.txt")));
  EXPECT_EQ(1, ReadRow("/d").status);
}

TEST_F(SyncFileApplyTest, DeletingAFileThatIsAlreadyGoneSucceeds) {
  FileStat target = TrackFile("/gone.txt", "local");
  // The file is deleted behind the row's back before the plan runs.
  ASSERT_EQ(0, OsDeleteFile(Local("/gone.txt"), false));
  FileStat source = Source("/gone.txt", 1, 2);
  std::unique_ptr<SyncFile> change = Plan(0x14, &target, &source);
  // A missing file still counts as a successful delete, and the row is marked removed.
  EXPECT_EQ(1, Apply(change.get()));
  EXPECT_EQ(2, ReadRow("/gone.txt").status);
}

TEST_F(SyncFileApplyTest, ARowWrittenLaterCarriesALargerUsn) {
  FileStat a = Source("/one", 2, 1);
  FileStat b = Source("/two", 2, 1);
  std::unique_ptr<SyncFile> first = Plan(0x03, nullptr, &a);
  std::unique_ptr<SyncFile> second = Plan(0x03, nullptr, &b);
  OperationList list;
  // Both changes go into one list, so one ApplyList call writes them in append order.
  ASSERT_EQ(ERR_SUCCESS, first->AppendOperation(&list, ""));
  ASSERT_EQ(ERR_SUCCESS, second->AppendOperation(&list, ""));
  int64_t before = NextUsn();
  ASSERT_EQ(2, ApplyList(&list));
  // Both rows get usns above the one read before, and the row written second gets the larger one.
  EXPECT_LT(before, ReadRow("/one").usn);
  EXPECT_LT(ReadRow("/one").usn, ReadRow("/two").usn);
}

}  // namespace
}  // namespace test
}  // namespace qn

/*
 * Tests the checks made just before a planned change is applied. IsFileConsistent compares what is
 * at a path with the row the plan expected, and SyncFileChecker::CheckBeforeApply gives an answer
 * that depends on the sync's permission value. MakeChecker stores that value in the sync's row and
 * only then builds a checker from freshly loaded tree and sync objects, so the value must be
 * written first. With permission 3, a path the user changed is skipped and the change left as
 * planned. With 1, the checker may move the user's edit aside, swap the change for one of another
 * mask, or drop it.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/database/ContentUris.h"
#include "kernel/utils/Sync.h"
#include "kernel/worker/SyncFileChecker.h"
#include "kernel/worker/SyncFileInsert.h"
#include "kernel/worker/SyncFileUpdate.h"
#include "kernel/worker/SyncMask.h"
#include "libevent/LogCapture.h"
#include "worker/SyncFileFixture.h"

namespace qn {
namespace test {
namespace {

class SyncFileCheckerTest : public SyncFileStoreTest {
 protected:
  // Writes the permission to exactly one sync row, then loads the trees and the sync anew for the
  // checker.
  std::unique_ptr<SyncFileChecker> MakeChecker(int permission) {
    ContentValues values;
    values.PutInt("permission", permission);
    EXPECT_EQ(1, GetContentResolver()->Update(kSyncUri, values, "%s = %d", "id", sync_id_));
    return std::make_unique<SyncFileChecker>(std::unique_ptr<Tree>(Tree::GetById(local_->id())),
                                             std::unique_ptr<Tree>(Tree::GetById(remote_->id())),
                                             std::unique_ptr<Sync>(Sync::GetById(sync_id_)));
  }
};

// Walks a table of disk entries against expected rows, then varies one field of the file row at a
// time.
TEST_F(SyncFileCheckerTest, ConsistencyComparesTypeTimeAndAttributesNotLength) {
  FileStat file = TrackFile("/f", "planned");
  FileStat dir = TrackDir("/d");
  FileStat removed = RemovedRow("/r", 1);
  // A symbolic link inside the tree that points outside it.
  ASSERT_EQ(0, symlink(outside_.c_str(), Local("/l").c_str()));
  // The link's row copies the file row, so only the kind of disk entry differs.
  FileStat link_row = file;
  link_row.path = "/l";

  struct Case {
    const char* path;
    const FileStat* expected;
    bool consistent;
  } cases[] = {
      {"/f", &file, true},
      {"/d", &dir, true},
      {"/f", &dir, false},       // a file where a directory should be
      {"/missing", &file, false},
      {"/missing", nullptr, true},
      {"/missing", &removed, true},
      {"/f", nullptr, false},    // something where nothing should be
      {"/f", &removed, false},
      {"/l", &link_row, false},  // a link is never taken for the file
      {"/l", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.consistent, IsFileConsistent(Local(c.path), c.expected));
  }

  // Time and attributes count, the length alone does not.
  FileStat other_time = file;
  // A different mtime alone makes the file inconsistent.
  other_time.mtime += 1000;
  EXPECT_FALSE(IsFileConsistent(Local("/f"), &other_time));
  FileStat other_attr = file;
  other_attr.attr = 0600;
  EXPECT_FALSE(IsFileConsistent(Local("/f"), &other_attr));
  FileStat other_length = file;
  // A different length alone still passes.
  other_length.length = 99;
  EXPECT_TRUE(IsFileConsistent(Local("/f"), &other_length));
}

TEST_F(SyncFileCheckerTest, ReadWriteSyncSkipsAPathTheUserChanged) {
  std::unique_ptr<SyncFileChecker> checker = MakeChecker(3);
  FileStat target = TrackFile("/doc.txt", "planned");
  FileStat source = Source("/doc.txt", 1, 1, "remote data");
  std::unique_ptr<SyncFile> change = Plan(0x55, &target, &source);
  // The check passes while the file is as planned, and fails once the user has edited it.
  EXPECT_TRUE(checker->CheckBeforeApply(&change));
  EditText("/doc.txt", "edited", target.mtime);
  EXPECT_FALSE(checker->CheckBeforeApply(&change));
  // Under permission 3 the change is kept with its mask and the edit is left in place.
  ASSERT_TRUE(change);
  EXPECT_EQ(0x55, change->mask());
  EXPECT_EQ("edited", ReadText(Local("/doc.txt")));
}

TEST_F(SyncFileCheckerTest, ReadOnlySyncMovesAnEditAsideAndFetchesThePeersVersion) {
  std::unique_ptr<SyncFileChecker> checker = MakeChecker(1);
  FileStat target = TrackFile("/doc.txt", "planned");
  FileStat source = Source("/doc.txt", 1, 1, "remote data");
  std::unique_ptr<SyncFile> change = Plan(0x55, &target, &source);
  EditText("/doc.txt", "edited", target.mtime);

  // The checker replaces the 0x55 change with an 0x51 data update and moves the edit to
  // /doc.conflict.txt, with the suffix placed before the extension. It also marks the caller's
  // target stat as removed through the pointer it holds.
  ASSERT_TRUE(checker->CheckBeforeApply(&change));
  ASSERT_TRUE(change);
  EXPECT_EQ(0x51, change->mask());
  EXPECT_NE(nullptr, dynamic_cast<SyncFileFrFnUpdateData*>(change.get()));
  EXPECT_EQ("edited", ReadText(Local("/doc.conflict.txt")));
  EXPECT_EQ(2, target.status);

  // The peer's data arrives only after the check; applying the replaced change puts it at the
  // path.
  Receive("/doc.txt", "remote data");
  EXPECT_EQ(1, Apply(change.get()));
  EXPECT_EQ("remote data", ReadText(Local("/doc.txt")));
}

TEST_F(SyncFileCheckerTest, ReadOnlySyncAppliesAsPlannedWhenOnlyMetadataChanged) {
  std::unique_ptr<SyncFileChecker> checker = MakeChecker(1);
  struct Case {
    const char* name;
    // Without touch, only the mode is changed to 0600.
    bool touch;  // new time, same contents: the SHA-1 tells
  } cases[] = {{"attributes", false}, {"time", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/") + c.name;
    FileStat target = TrackFile(path, "planned");
    if (c.touch) {
      ASSERT_EQ(0, OsSetMtime(Local(path), target.mtime + 7000));
    } else {
      ASSERT_EQ(0, OsSetFileAttributes(Local(path), 0600));
    }
    FileStat source = Source(path, 1, 1, "remote data");
    Receive(path, "remote data");
    std::unique_ptr<SyncFile> change = Plan(0x55, &target, &source);
    LogCapture log;
    ASSERT_TRUE(checker->CheckBeforeApply(&change));
    // Neither a new mode nor a new time with the same contents counts as an edit: the mask stays,
    // and nothing is moved aside.
    EXPECT_TRUE(log.Has(kLogInfo, "Meta change but data not change"));
    EXPECT_EQ(0x55, change->mask());
    EXPECT_EQ(1, Apply(change.get()));
    EXPECT_EQ("remote data", ReadText(Local(path)));
    // The conflict name without an extension is the path with ".conflict" appended.
    EXPECT_FALSE(OsExists(Local(path + ".conflict")));
  }
}

TEST_F(SyncFileCheckerTest, ReadOnlySyncReplansByWhatIsOnDisk) {
  std::unique_ptr<SyncFileChecker> checker = MakeChecker(1);
  struct Case {
    const char* path;
    int mask;
    bool disk_dir;  // what the user left at the path: a directory or a file
    int new_mask;   // -1: no valid kind, the path is skipped
    // Whether the user's entry ends up under the path with ".conflict" appended.
    bool moved_aside;
  } cases[] = {
      {"/a", 0x14, false, 0x10, false},  // removed source: the file stays
      {"/b", 0x17, false, 0x13, true},   // directory source over a file
      {"/c", 0x1F, true, 0x1F, false},   // directory source over a directory
      {"/d", 0x55, true, 0x11, false},   // file source over a directory
      {"/e", 0x65, true, -1, false},     // a conflict that would form 0x21
      {"/f", 0x41, false, 0x41, true},   // an insert keeps its target bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<FileStat> target;
    // A target exists only when bit 0x04 is set; bit 0x08 makes it a directory row.
    if (c.mask & 0x04) {
      target = std::make_unique<FileStat>(
          (c.mask & 0x08) ? TrackDir(c.path) : TrackFile(c.path, "planned"));
    }
    // The user's change after the plan.
    OsDeleteDirectories(Local(c.path), true);
    if (c.disk_dir) {
      ASSERT_EQ(0, OsCreateDirectory(Local(std::string(c.path) + "/inner"), false));
    } else {
      // Without a target there is no tracked mtime, so -1 is passed.
      EditText(c.path, "user file, longer than before", target ? target->mtime : -1);
    }
    const bool source_dir = (c.mask & 0x02) != 0;
    // Bit 0x02 makes the source a directory, and bit 0x01 gives it status 1 instead of 2.
    FileStat source = Source(c.path, source_dir ? 2 : 1, (c.mask & 0x01) ? 1 : 2, "remote");
    std::unique_ptr<SyncFile> change = Plan(c.mask, target.get(), &source);
    bool applies = checker->CheckBeforeApply(&change);
    // When no kind fits, the check fails and the change pointer is reset to null.
    if (c.new_mask < 0) {
      EXPECT_FALSE(applies);
      EXPECT_FALSE(change);
      continue;
    }
    ASSERT_TRUE(applies);
    ASSERT_TRUE(change);
    EXPECT_EQ(c.new_mask, change->mask());
    EXPECT_EQ(c.moved_aside, OsExists(Local(std::string(c.path) + ".conflict")));
  }
}

TEST_F(SyncFileCheckerTest, APathOutsideTheTreeIsNeverLookedAtOrMoved) {
  std::unique_ptr<SyncFileChecker> checker = MakeChecker(1);
  WriteText(outside_ + "/f", "outside");
  ASSERT_EQ(0, symlink(outside_.c_str(), Local("/link").c_str()));
  // One path climbs out with "..", one goes through the link, and one is the root itself.
  for (const char* bad : {"/../outside/f", "/link/f", "/"}) {
    SCOPED_TRACE(bad);
    FileStat source = Source(bad, 1, 1, "remote");
    std::unique_ptr<SyncFile> change = Plan(0x41, nullptr, &source);
    EXPECT_FALSE(checker->CheckBeforeApply(&change));
  }
  // The file outside the tree is untouched, and no conflict copy was made next to it.
  EXPECT_EQ("outside", ReadText(outside_ + "/f"));
  EXPECT_FALSE(OsExists(outside_ + "/f.conflict"));
}

TEST_F(SyncFileCheckerTest, ReadOnlySyncSkipsAPathThatCannotBeRead) {
  std::unique_ptr<SyncFileChecker> checker = MakeChecker(1);
  FileStat target = TrackFile("/gone", "planned");
  // The tracked file is removed, so the checker's stat call fails.
  ASSERT_EQ(0, unlink(Local("/gone").c_str()));
  FileStat source = Source("/gone", 1, 1, "remote");
  std::unique_ptr<SyncFile> change = Plan(0x55, &target, &source);
  LogCapture log;
  EXPECT_FALSE(checker->CheckBeforeApply(&change));
  // The failed stat is logged as an error, and the path is skipped.
  EXPECT_TRUE(log.Has(kLogError, "OsFileStat("));
}

}  // namespace
}  // namespace test
}  // namespace qn

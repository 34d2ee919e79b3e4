/*
 * Checks that a change planned by SyncFile from the peer tree into the local tree never harms what
 * is on disk. Most tests plan a change with the fixture's Plan and queue it with AppendOperation.
 * They then alter the disk or the row before ApplyList runs the batch, so the veto must happen at
 * apply time, not at planning. Each checks that no row was written and that the file, its row and
 * any received data stayed as they were. The rest feed hostile paths, planted links and
 * out-of-range mode bits.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/worker/SyncFileOps.h"
#include "kernel/worker/SyncMask.h"
#include "libevent/LogCapture.h"
#include "worker/SyncFileFixture.h"

namespace qn {
namespace test {
namespace {

using SyncFileSafetyTest = SyncFileStoreTest;

// The user edits the file after the plan was made and before the batch
// reaches it: every step that would replace, delete, move or re-time it is
// vetoed, the edit stays and the row is left for the next scan.
TEST_F(SyncFileSafetyTest, AnEditAfterThePlanSurvivesEveryStepOnTheFile) {
  // One step to try: the mask under test, and whether the user's edit keeps the file's length and
  // time.
  struct Case {
    int mask;
    bool same_size_and_time;  // only the SHA-1 tells the edit
  } cases[] = {
      {0x14, false}, {0x14, true}, {0x16, false}, {0x16, true}, {0x17, false}, {0x17, true},
      {0x55, false}, {0x55, true}, {0x65, false}, {0x65, true}, {0x27, false}, {0x27, true},
      // Metadata steps compare length and time only.
      {0x15, false}, {0x25, false},
  };
  // A counter that gives each case its own file, so no case sees another's row or data.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SyncFileMaskName(c.mask)) + (c.same_size_and_time ? " same" : ""));
    const std::string path = "/edit" + std::to_string(++n) + ".txt";
    FileStat target = TrackFile(path, "planned");
    // The peer state is built to fit each mask: 0x16, 0x17 and 0x27 take a directory from the
    // peer, and 0x14 and 0x16 a removed state.
    const bool source_dir = c.mask == 0x16 || c.mask == 0x17 || c.mask == 0x27;
    const bool source_removed = c.mask == 0x14 || c.mask == 0x16;
    // 0x15 and 0x25 carry only metadata, so the peer's content equals the tracked "planned" text.
    const bool same_data = c.mask == 0x15 || c.mask == 0x25;
    FileStat source = Source(path, source_dir ? 2 : 1, source_removed ? 2 : 1,
                             same_data ? "planned" : "remote data");
    // Masks with bit 0x40 carry data, so the received copy must sit in the data directory before
    // the change is queued.
    if (c.mask & 0x40) Receive(path, "remote data");
    std::unique_ptr<SyncFile> change = Plan(c.mask, &target, &source);
    ASSERT_TRUE(change);
    OperationList list;
    ASSERT_EQ(ERR_SUCCESS,
              change->AppendOperation(&list, (c.mask & 0x40) ? data_dir_ : std::string()));

    // "PLANNED" has the same 7 bytes as "planned". With the time reset to the row's below, only
    // the SHA-1 can reveal the edit.
    const std::string edited = c.same_size_and_time ? "PLANNED" : "the user's new text";
    WriteText(Local(path), edited);
    if (c.same_size_and_time) {
      ASSERT_EQ(0, OsSetMtime(Local(path), target.mtime));
    }

    // Zero rows written: every queued step on the file was vetoed.
    EXPECT_EQ(0, ApplyList(&list));
    EXPECT_EQ(edited, ReadText(Local(path)));
    // The unchanged usn shows the row itself was left for the next scan to pick up the edit.
    EXPECT_EQ(target.usn, ReadRow(path).usn);
    if (c.mask & 0x40) {
      // The received data is not consumed or moved when the step is refused.
      EXPECT_EQ("remote data", ReadText(data_dir_ + path));
    }
  }
}

TEST_F(SyncFileSafetyTest, ARowRewrittenAfterThePlanKeepsItsFile) {
  FileStat target = TrackFile("/keep.txt", "planned");
  FileStat source = Source("/keep.txt", 1, 2);
  std::unique_ptr<SyncFile> change = Plan(0x14, &target, &source);
  OperationList list;
  ASSERT_EQ(ERR_SUCCESS, change->AppendOperation(&list, ""));
  // A scan (or another change) writes the row meanwhile.
  ContentValues bump;
  // Only the row changes here; the disk still matches the plan, so the usn alone must trigger the
  // veto.
  bump.PutInt64("usn", NextUsn());
  ASSERT_EQ(1, GetContentResolver()->Update(*uri_, bump, "%s = %d", "id", target.id));
  EXPECT_EQ(0, ApplyList(&list));
  EXPECT_EQ("planned", ReadText(Local("/keep.txt")));
}

// 0x41 with a null target plans a new file. A file that appears at the path after queuing must not
// be overwritten.
TEST_F(SyncFileSafetyTest, ANewFileNeverReplacesOneThatAppearedAtItsPath) {
  FileStat source = Source("/new.txt", 1, 1, "remote data");
  Receive("/new.txt", "remote data");
  std::unique_ptr<SyncFile> change = Plan(0x41, nullptr, &source);
  OperationList list;
  ASSERT_EQ(ERR_SUCCESS, change->AppendOperation(&list, data_dir_));
  WriteText(Local("/new.txt"), "made by the user meanwhile");
  EXPECT_EQ(0, ApplyList(&list));
  EXPECT_EQ("made by the user meanwhile", ReadText(Local("/new.txt")));

  // The same where the row says removed (0x51).
  FileStat removed = RemovedRow("/back.txt", 1);
  FileStat back = Source("/back.txt", 1, 1, "remote data");
  Receive("/back.txt", "remote data");
  // Unlike the first half, the user's file exists before the change is even planned.
  WriteText(Local("/back.txt"), "mine");
  std::unique_ptr<SyncFile> restore = Plan(0x51, &removed, &back);
  EXPECT_EQ(0, Apply(restore.get()));
  EXPECT_EQ("mine", ReadText(Local("/back.txt")));
}

TEST_F(SyncFileSafetyTest, AFailedReplaceLeavesTheOldFileWhole) {
  FileStat target = TrackFile("/doc.txt", "old contents");
  FileStat source = Source("/doc.txt", 1, 1, "remote data");
  // The received file is not there (a directory stands in its place).
  ASSERT_EQ(0, OsCreateDirectory(data_dir_ + "/doc.txt", false));
  // Records log lines while it lives, for the check that the rename was the step that failed.
  LogCapture log;
  std::unique_ptr<SyncFile> change = Plan(0x55, &target, &source);
  // The temp file cannot be renamed over the target, so nothing is written and the old contents
  // remain.
  EXPECT_EQ(0, Apply(change.get()));
  EXPECT_EQ("old contents", ReadText(Local("/doc.txt")));
  EXPECT_TRUE(log.Has(kLogError, "RenameTempFile("));
}

TEST_F(SyncFileSafetyTest, PathsFromAPeerStayInsideTheTreeAndNeverNameTheRoot) {
  WriteText(outside_ + "/x", "outside");
  const char* bad_paths[] = {"/", "/../outside/x", "/a/../../outside/y", "relative",
                             "/a//b", "/./c", "/d\n"};
  for (const char* bad : bad_paths) {
    SCOPED_TRACE(bad);
    Receive("/payload", "remote data");
    FileStat file = Source(bad, 1, 1, "remote data");
    std::unique_ptr<SyncFile> create = Plan(0x41, nullptr, &file);
    // The data is taken from a fixed payload, so the received file need not sit at the bad path.
    // That is why no data directory is passed below.
    create->SetTempPath(data_dir_ + "/payload");
    OperationList list;
    ASSERT_EQ(ERR_SUCCESS, create->AppendOperation(&list, ""));
    EXPECT_EQ(0, ApplyList(&list));

    // The same bad paths offered as a directory to create.
    FileStat dir = Source(bad, 2, 1);
    std::unique_ptr<SyncFile> mkdir = Plan(0x03, nullptr, &dir);
    EXPECT_EQ(0, Apply(mkdir.get()));
  }
  // The root as a directory to remove, tracked under "/".
  FileStat root_row = TrackDir("/sub");
  // The row is written for "/sub", then renamed in memory to "/", so the plan names the tree root
  // itself.
  root_row.path = "/";
  FileStat gone = Source("/", 2, 2);
  std::unique_ptr<SyncFile> remove_root = Plan(0x1E, &root_row, &gone);
  EXPECT_EQ(0, Apply(remove_root.get()));

  EXPECT_TRUE(OsDirExists(root_));
  EXPECT_EQ("outside", ReadText(outside_ + "/x"));
  EXPECT_FALSE(OsExists(outside_ + "/y"));
  // An escape by "..": nothing may be created in the test's home directory either.
  EXPECT_FALSE(OsExists(home_ + "/y"));
}

TEST_F(SyncFileSafetyTest, ALinkPlantedInThePathIsNeverFollowed) {
  // "/link" inside the tree points at the outside folder.
  ASSERT_EQ(0, symlink(outside_.c_str(), Local("/link").c_str()));
  WriteText(outside_ + "/keep.txt", "outside");

  // Through a linked directory: nothing is created or removed outside.
  FileStat file = Source("/link/new.txt", 1, 1, "remote data");
  Receive("/link/new.txt", "remote data");
  std::unique_ptr<SyncFile> create = Plan(0x41, nullptr, &file);
  EXPECT_EQ(0, Apply(create.get()));
  FileStat dir = Source("/link/sub", 2, 1);
  std::unique_ptr<SyncFile> mkdir = Plan(0x03, nullptr, &dir);
  EXPECT_EQ(0, Apply(mkdir.get()));
  EXPECT_FALSE(OsExists(outside_ + "/new.txt"));
  EXPECT_FALSE(OsExists(outside_ + "/sub"));

  // A link where the row says a file: it is neither deleted through nor
  // replaced.
  FileStat target = TrackFile("/victim.txt", "outside");
  // After its row was taken, the tracked file is swapped for a link to a file outside, so the row
  // says file while the disk holds a link.
  ASSERT_EQ(0, unlink(Local("/victim.txt").c_str()));
  ASSERT_EQ(0, symlink((outside_ + "/keep.txt").c_str(), Local("/victim.txt").c_str()));
  FileStat removal = Source("/victim.txt", 1, 2);
  std::unique_ptr<SyncFile> remove = Plan(0x14, &target, &removal);
  EXPECT_EQ(0, Apply(remove.get()));
  FileStat update = Source("/victim.txt", 1, 1, "remote data");
  Receive("/victim.txt", "remote data");
  std::unique_ptr<SyncFile> replace = Plan(0x55, &target, &update);
  EXPECT_EQ(0, Apply(replace.get()));
  EXPECT_TRUE(IsLink(Local("/victim.txt")));
  EXPECT_EQ("outside", ReadText(outside_ + "/keep.txt"));
  // The outside file's mode bits show that no chmod went through the link.
  EXPECT_EQ(0644, ModeOf(outside_ + "/keep.txt") & 0777);
}

TEST_F(SyncFileSafetyTest, PermissionBitsFromAPeerAreMaskedWith0777) {
  FileStat source = Source("/tool", 1, 1, "#!/bin/sh\n");
  // The peer's mode includes the setuid and setgid bits (06000).
  source.unix_attr = 06777;
  source.attr = 06777;
  Receive("/tool", "#!/bin/sh\n");
  std::unique_ptr<SyncFile> change = Plan(0x41, nullptr, &source);
  ASSERT_EQ(1, Apply(change.get()));
  // ModeOf reads all 07777 bits, so 0777 proves the high bits were dropped on disk; the next line
  // checks the row.
  EXPECT_EQ(0777, ModeOf(Local("/tool")));
  EXPECT_EQ(0777, ReadRow("/tool").unix_attr);
}

}  // namespace
}  // namespace test
}  // namespace qn

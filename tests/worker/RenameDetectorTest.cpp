/*
 * Tests the rename detector, which takes removals and arrivals one at a time through Add and, on
 * Flush, hands a handler matched pairs as renames and everything else as plain removals or
 * insertions. A recording handler logs what Flush delivers, so the first test can check which
 * changes Add accepts, how they pair by SHA-1 and in what order they come out. The second test
 * feeds the same four changes to the pull and the push handler and checks where each lands. The
 * last tests build a SyncFileRename from a detected pair, then apply it, apply it after an edit,
 * or ask the checker about it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/worker/PullRenameHandler.h"
#include "kernel/worker/PushRenameHandler.h"
#include "kernel/worker/RenameDetector.h"
#include "kernel/worker/SyncFileChecker.h"
#include "kernel/worker/SyncFileRename.h"
#include "kernel/worker/SyncFileUpdate.h"
#include "kernel/worker/SyncMask.h"
#include "libevent/LogCapture.h"
#include "worker/SyncFileFixture.h"

namespace qn {
namespace test {
namespace {

// Writes down what the detector hands out, in order, and keeps it.
class RecordingRenameHandler : public RenameHandler {
 public:
  // Logs the old path from the removal's local stat and the new path from the arrival's remote
  // stat. It then checks that the removal half arrived as the rename-from kind, and keeps both
  // halves so PlanMove can build a SyncFileRename from them.
  void Rename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to) override {
    log.push_back("rename " + from->local_stat()->path + " -> " + to->remote_stat()->path);
    EXPECT_NE(nullptr, dynamic_cast<SyncFileFnFrUpdateRenameFrom*>(from.get()));
    renames.emplace_back(std::move(from), std::move(to));
  }
  // Unpaired changes are logged by their local path and kept, so the objects outlive the Flush
  // call.
  void Removal(std::unique_ptr<SyncFile> change) override {
    log.push_back("removal " + change->local_stat()->path);
    kept.push_back(std::move(change));
  }
  // Unpaired arrivals have no local stat, so the log uses the remote path.
  void Insertion(std::unique_ptr<SyncFile> change) override {
    log.push_back("insertion " + change->remote_stat()->path);
    kept.push_back(std::move(change));
  }

  // One line per handler call, in call order; the first test compares the whole vector.
  std::vector<std::string> log;
  // Each pair is moved in as delivered; PlanMove takes only the first pair.
  std::vector<std::pair<std::unique_ptr<SyncFile>, std::unique_ptr<SyncFile>>> renames;
  std::vector<std::unique_ptr<SyncFile>> kept;
};

// Adds a helper that builds changes from a mask, a path and a SHA-1 without touching the disk.
class RenameDetectorTest : public SyncFileStoreTest {
 protected:
  // A planned change of |mask| at |path| whose contents have SHA-1 |sha1|.
  std::unique_ptr<SyncFile> Change(int mask, const std::string& path, const std::string& sha1) {
    // Every call adds two stats to stats_, so the raw pointers handed to Plan stay valid for the
    // whole test; the first is the target and always carries the given SHA-1.
    stats_.push_back(std::make_unique<FileStat>(Source(path, 1, 1, "x")));
    FileStat* target = stats_.back().get();
    target->sha1 = sha1;
    // Bit 0x01 decides the source: with it set, the source has status 1 and the same SHA-1;
    // without it, status 2 and an empty SHA-1.
    stats_.push_back(std::make_unique<FileStat>(Source(path, 1, (mask & 0x01) ? 1 : 2, "x")));
    FileStat* source = stats_.back().get();
    source->sha1 = (mask & 0x01) ? sha1 : "";
    // The target is passed only when bit 0x04 is set. For example, 0x41 gives no target and a
    // source with the SHA-1, while 0x14 gives a target with the SHA-1 and a source of status 2
    // with none.
    return Plan(mask, (mask & 0x04) ? target : nullptr, source);
  }

  std::vector<std::unique_ptr<FileStat>> stats_;
};

// Steps marked taken must be accepted by Add; the rest must be handed back. The log order then
// shows how Flush pairs the changes and in what order it reports them.
TEST_F(RenameDetectorTest, PairsRemovalsAndArrivalsBySha1Only) {
  RenameDetector detector;
  struct Step {
    int mask;
    const char* path;
    const char* sha1;
    // Whether Add should accept the change and take it out of the caller's pointer.
    bool taken;
  } steps[] = {
      {0x14, "/old/a.txt", "aaaa", true},
      {0x41, "/new/b.txt", "bbbb", true},
      {0x41, "/new/a.txt", "aaaa", true},   // pairs with /old/a.txt
      {0x51, "/back/b.txt", "bbbb", true},  // another arrival of bbbb
      {0x14, "/old/b.txt", "bbbb", true},   // pairs with the last one added
      {0x14, "/old/c.txt", "cccc", true},   // no partner: stays a removal
      {0x55, "/edited.txt", "aaaa", false}, // new contents over a file: never a rename
      {0x03, "/dir", "", false},
      {0x41, "/unknown.txt", "", false},    // no SHA-1, nothing to compare
  };
  // Refused changes are kept alive to the end of the test, because they point at stats_.
  std::vector<std::unique_ptr<SyncFile>> refused;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    std::unique_ptr<SyncFile> change = Change(s.mask, s.path, s.sha1);
    // Add takes the pointer by reference: an accepted change is moved out and leaves it null,
    // while a refused one stays with the caller, as the next check confirms.
    EXPECT_EQ(s.taken, detector.Add(change));
    EXPECT_EQ(!s.taken, static_cast<bool>(change));
    if (change) refused.push_back(std::move(change));
  }
  RecordingRenameHandler handler;
  // Expected order: the unpaired removal, then the unpaired arrival, then the renames in the order
  // their removals were added. Of the two bbbb arrivals, /back/b.txt pairs with /old/b.txt, so
  // /new/b.txt is left as an insertion.
  detector.Flush(&handler);
  EXPECT_EQ((std::vector<std::string>{
                "removal /old/c.txt",
                "insertion /new/b.txt",
                "rename /old/a.txt -> /new/a.txt",
                "rename /old/b.txt -> /back/b.txt",
            }),
            handler.log);
  // Flushing empties the detector.
  RecordingRenameHandler again;
  // A second Flush on the same detector must deliver nothing.
  detector.Flush(&again);
  EXPECT_TRUE(again.log.empty());
}

// One removal with a partner, one without, one arrival without: how the
// pull and the push file them.
TEST_F(RenameDetectorTest, PullAndPushHandlersFileTheResultsForTheirTask) {
  // Builds one pair with SHA-1 aaaa, a lone removal and a lone arrival, and makes sure Add takes
  // all four. An ASSERT here returns only from the lambda.
  auto fill = [this](RenameDetector* detector) {
    for (auto step : {std::make_tuple(0x14, "/moved/from", "aaaa"),
                      std::make_tuple(0x41, "/moved/to", "aaaa"),
                      std::make_tuple(0x14, "/deleted", "dddd"),
                      std::make_tuple(0x51, "/arrived", "eeee")}) {
      std::unique_ptr<SyncFile> change =
          Change(std::get<0>(step), std::get<1>(step), std::get<2>(step));
      ASSERT_TRUE(detector->Add(change));
    }
  };
  // Captures the log for both flushes, so the pull and push lines can both be checked afterwards.
  LogCapture log;
  RenameDetector pull;
  fill(&pull);
  std::vector<std::unique_ptr<SyncFileRename>> renames;
  std::vector<std::unique_ptr<SyncFile>> removals;
  std::vector<std::unique_ptr<SyncFile>> data;
  // The pull handler sorts results into renames, removals and data changes, and gives each rename
  // root_ as its local root.
  PullRenameHandler pull_handler(root_, &renames, &removals, &data);
  pull.Flush(&pull_handler);
  ASSERT_EQ(1u, renames.size());
  EXPECT_EQ(root_, renames[0]->local_root());
  EXPECT_EQ("/moved/to", renames[0]->to()->path());
  ASSERT_EQ(1u, removals.size());
  EXPECT_EQ("/deleted", removals[0]->path());
  ASSERT_EQ(1u, data.size());
  EXPECT_EQ("/arrived", data[0]->path());
  // Each pull result is also logged as a task in pull mode; the strings are matched as logged.
  EXPECT_TRUE(log.Has(kLogInfo, "Add SyncTaskRename(path_from = (/moved/from), "
                                "path_to = (/moved/to), sync_mode = SYNC_FILE_TASK_MODE_PULL"));
  EXPECT_TRUE(log.Has(kLogInfo, "Add SyncTask(path = (/deleted), sync_mask = "
                                "SYNC_FILE_FN_FR_UPDATE_META, sync_mode = SYNC_FILE_TASK_MODE_PULL"));
  EXPECT_TRUE(log.Has(kLogInfo, "Add SyncTask(path = (/arrived), sync_mask = "
                                "SYNC_FILE_FR_FN_UPDATE_DATA, sync_mode = SYNC_FILE_TASK_MODE_PULL"));

  RenameDetector push;
  fill(&push);
  std::vector<std::unique_ptr<SyncFile>> meta;
  std::vector<std::unique_ptr<SyncFile>> with_data;
  // The push handler has no rename list: it splits a rename back into its two halves and files
  // them, with the removal, in meta.
  PushRenameHandler push_handler(&meta, &with_data);
  push.Flush(&push_handler);
  // The removal first (flush order), then both halves of the rename.
  ASSERT_EQ(3u, meta.size());
  EXPECT_EQ("/deleted", meta[0]->path());
  EXPECT_NE(nullptr, dynamic_cast<SyncFileFnFrUpdateRenameFrom*>(meta[1].get()));
  EXPECT_EQ("/moved/to", meta[2]->path());
  ASSERT_EQ(1u, with_data.size());
  EXPECT_EQ("/arrived", with_data[0]->path());
  // For push, only the mode in the log is checked.
  EXPECT_TRUE(log.Has(kLogInfo, "sync_mode = SYNC_FILE_TASK_MODE_PUSH"));
}

// Adds PlanMove, which runs a real removal and arrival through the detector and wraps the
// resulting pair in a SyncFileRename.
class SyncFileRenameTest : public SyncFileStoreTest {
 protected:
  // The local file /a/old.txt moved on the peer to /b/new.txt.
  std::unique_ptr<SyncFileRename> PlanMove() {
    // The old file's directory must exist before TrackFile writes into it.
    EXPECT_EQ(0, OsCreateDirectory(Local("/a"), false));
    // The tracked file and the new source share the contents "moved contents", so their SHA-1
    // values match and the detector can pair them; the old source has status 2.
    old_row_ = TrackFile("/a/old.txt", "moved contents");
    old_source_ = Source("/a/old.txt", 1, 2);
    new_source_ = Source("/b/new.txt", 1, 1, "moved contents");
    RenameDetector detector;
    // The removal gets the tracked row as its target; the arrival gets none.
    std::unique_ptr<SyncFile> removal = Plan(0x14, &old_row_, &old_source_);
    std::unique_ptr<SyncFile> arrival = Plan(0x41, nullptr, &new_source_);
    EXPECT_TRUE(detector.Add(removal));
    EXPECT_TRUE(detector.Add(arrival));
    RecordingRenameHandler handler;
    detector.Flush(&handler);
    // Returns null if the detector did not pair them; callers ASSERT on the result.
    if (handler.renames.size() != 1) return nullptr;
    auto rename = std::make_unique<SyncFileRename>(std::move(handler.renames[0].first),
                                                   std::move(handler.renames[0].second));
    // The rename needs the local root before it can act on disk.
    rename->SetLocalRoot(root_);
    return rename;
  }

  // Kept as members because the planned changes hold pointers to these stats.
  FileStat old_row_;
  FileStat old_source_;
  FileStat new_source_;
};

TEST_F(SyncFileRenameTest, AMovedFileIsRenamedWithoutData) {
  std::unique_ptr<SyncFileRename> rename = PlanMove();
  ASSERT_TRUE(rename);
  // The combined change reports its own mask, not the mask of either half.
  EXPECT_EQ(0x30, rename->mask());
  // Apply counts two for the one rename, matching the two rows checked below: the old row ends
  // with status 2 and the new row carries the source's SHA-1.
  EXPECT_EQ(2, Apply(rename.get()));
  EXPECT_FALSE(OsExists(Local("/a/old.txt")));
  EXPECT_EQ("moved contents", ReadText(Local("/b/new.txt")));
  OsFileStat moved;
  ASSERT_EQ(0, OsStat(Local("/b/new.txt"), &moved));
  // The moved file takes the source's mtime, although no data was transferred.
  EXPECT_EQ(kSourceMtime, moved.mtime);
  EXPECT_EQ(2, ReadRow("/a/old.txt").status);
  EXPECT_EQ(new_source_.sha1, ReadRow("/b/new.txt").sha1);
  // One rename entry, none from the quiet halves.
  ASSERT_EQ(1u, history_.entries.size());
  EXPECT_EQ(4, history_.entries[0].code);
  EXPECT_EQ(Local("/a/old.txt"), history_.entries[0].path);
  EXPECT_EQ(Local("/b/new.txt"), history_.entries[0].second_path);
  EXPECT_EQ("peer-device", history_.entries[0].modifier);
}

TEST_F(SyncFileRenameTest, AnEditAtTheOldPlaceIsNeitherMovedNorLost) {
  std::unique_ptr<SyncFileRename> rename = PlanMove();
  ASSERT_TRUE(rename);
  OperationList list;
  // Records the rename's operations with an empty data directory, then edits the old file before
  // the list runs.
  ASSERT_EQ(ERR_SUCCESS, rename->AppendOperation(&list, ""));
  WriteText(Local("/a/old.txt"), "edited after the plan");
  // The edit makes the batch apply nothing: the file keeps the edit, no new file appears, the old
  // row stays at status 1 and no row exists for the new path (id -1).
  EXPECT_EQ(0, ApplyList(&list));
  EXPECT_EQ("edited after the plan", ReadText(Local("/a/old.txt")));
  EXPECT_FALSE(OsExists(Local("/b/new.txt")));
  EXPECT_EQ(1, ReadRow("/a/old.txt").status);
  EXPECT_EQ(-1, ReadRow("/b/new.txt").id);
}

TEST_F(SyncFileRenameTest, TheCheckerRefusesARenameWhoseOldFileChanged) {
  SyncFileChecker checker(std::unique_ptr<Tree>(Tree::GetById(local_->id())),
                          std::unique_ptr<Tree>(Tree::GetById(remote_->id())),
                          std::unique_ptr<Sync>(Sync::GetById(sync_id_)));
  std::unique_ptr<SyncFileRename> rename = PlanMove();
  ASSERT_TRUE(rename);
  // Before any change on disk, the check passes.
  EXPECT_TRUE(checker.CheckRenameBeforeApply(rename.get()));
  // Changes the old file's contents and passes the row's mtime.
  EditText("/a/old.txt", "edited", old_row_.mtime);
  EXPECT_FALSE(checker.CheckRenameBeforeApply(rename.get()));
  // Something new at the target path refuses it too.
  WriteText(Local("/a/old.txt"), "moved contents");
  ASSERT_EQ(0, OsSetMtime(Local("/a/old.txt"), old_row_.mtime));
  ASSERT_EQ(0, OsCreateDirectory(Local("/b"), false));
  WriteText(Local("/b/new.txt"), "there first");
  EXPECT_FALSE(checker.CheckRenameBeforeApply(rename.get()));
}

}  // namespace
}  // namespace test
}  // namespace qn

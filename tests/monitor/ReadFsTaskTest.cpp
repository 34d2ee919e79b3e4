/*
 * Tests a scan task that compares a tree on disk with its stored file rows. ScanTask walks the
 * root with FsVisitor through OsFsTraverser, sorts what it found by path, then merges it into the
 * table through an IndexMonitor tied to a TreeManager. The fixture creates one sync tree per test,
 * writes files under its root, runs scans, and reads every row back keyed by path.
 * RecordingHistory collects the history lines of the latest scan. The last case also routes change
 * reports through a Monitor that ReportCatcher reads.
 */
#include "kernel/monitor/ReadFsTask.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <errno.h>
#include <sys/un.h>
#include <unistd.h>
#include <zmq.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/TreeManager.h"
#include "kernel/TreeStat.h"
#include "kernel/database/ICursor2.h"
#include "kernel/libevent/IHistoryManager.h"
#include "kernel/monitor/FsMonitor.h"
#include "kernel/monitor/FsVisitor.h"
#include "kernel/monitor/Monitor.h"
#include "kernel/monitor/MonitorReportEventRequest.h"
#include "kernel/platform/FileSha1.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/transfer/IndexMonitor.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "libevent/LogCapture.h"
#include "monitor/RecordingHistory.h"
#include "platform/NoFileAccessOverride.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

using test::HistoryLine;
using test::RecordingHistory;

// A full scan as the refresh worker runs it.
class ScanTask : public ReadFsTask {
 public:
  using ReadFsTask::ReadFsTask;
  // Sorting comes before the merge, so rows are merged in path order; the large-scan test relies
  // on this when it expects usn numbers to rise with the path.
  err_t Run() override {
    FsVisitor visitor(root(), tree_id());
    OsFsTraverser(root(), &visitor).Traverse();
    visitor.SortByPath();
    // The index monitor is sized by the count of stats the walk produced and reports to whatever
    // manager the caller set.
    IndexMonitor index(tree_id(), static_cast<int>(visitor.stats().size()), manager);
    return MergeWithTable(&visitor, &index);
  }
  // Scan and the racing test both point this at the fixture's manager_ before calling Run.
  ITreeManager* manager = nullptr;
};

// Changes the file it is asked to hash, as a writer would meanwhile.
class RacingScanTask : public ScanTask {
 public:
  using ScanTask::ScanTask;
  // Full path, root included, compared exactly with the path being hashed; an empty value matches
  // no file.
  std::string victim;
  bool remove = false;

 protected:
  // The base hash runs first and its result is returned untouched, so the digest handed back
  // describes bytes that are no longer on disk: the file has grown or been unlinked by the time
  // the merge sees the digest.
  err_t ComputeSha1(const std::string& full_path, std::string* out) override {
    err_t err = ReadFsTask::ComputeSha1(full_path, out);
    if (full_path == victim) {
      if (remove) {
        unlink(full_path.c_str());
      } else {
        std::ofstream(full_path, std::ios::app) << "more bytes written meanwhile";
      }
    }
    return err;
  }
};

class ReadFsTaskTest : public test::TreeStoreTest {
 protected:
  // The device name set here is what new rows carry as their modifier, which the first-scan test
  // checks as "scanner".
  void SetUp() override {
    test::TreeStoreTest::SetUp();
    Config::set_device_name("scanner");
    root_ = MakeDir("tree");
    sync_id_ = NewSync("s");
    SyncTree tree;
    ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id_, root_));
    tree_id_ = tree.id();
    tree_uuid_ = tree.uuid();
    ASSERT_TRUE(AbortInit());
  }

  // Paths are relative with a leading "/" because they are appended to root_. Truncation makes a
  // rewrite replace the old content instead of extending it.
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(root_ + relative, std::ios::binary | std::ios::trunc) << text;
  }

  // Fails the test if the folder already exists, since mkdir then returns -1.
  void Mkdir(const std::string& relative) { ASSERT_EQ(0, mkdir((root_ + relative).c_str(), 0755)); }

  // History is cleared first, so history_.lines holds only this scan's lines. A fresh task is
  // built on each call.
  err_t Scan(int mode = kScanModeWrite) {
    history_.lines.clear();
    ScanTask task(tree_uuid_, root_, tree_id_, mode);
    task.set_history_manager(&history_);
    task.manager = &manager_;
    return task.Run();
  }

  // path -> row.
  std::map<std::string, FileStat> Rows() {
    // A std::map keeps the rows sorted by path, so iteration order equals path order.
    std::map<std::string, FileStat> rows;
    // With no selection this returns every row of the tree, including removed ones, which tests
    // read through their status.
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
        GenTreeProviderFileUri(tree_uuid_), kFileStatProjection, kFileStatProjectionCount, nullptr,
        "path"));
    while (cursor->MoveToNext()) {
      FileStat row(cursor.get());
      rows[row.path] = row;
    }
    return rows;
  }

  std::string root_;
  int sync_id_ = -1;
  int tree_id_ = -1;
  std::string tree_uuid_;
  RecordingHistory history_;
  TreeManager manager_;
};

// Only the folder, its file and the empty file may become rows. The ".qntm123" folder and its
// file, "$RECYCLE.BIN", ".quorel.meta", two symlinks pointing outside the root, a fifo and a bound
// socket must all be left out.
TEST_F(ReadFsTaskTest, FirstScanRecordsFilesAndFoldersOnlyNeverFollowingLinks) {
  std::string outside = MakeDir("outside");
  std::ofstream(outside + "/secret") << "not ours";
  Mkdir("/dir");
  Write("/dir/a.txt", "alpha");
  Write("/empty", "");
  Mkdir("/.qntm123");
  Write("/.qntm123/part", "partial");
  Mkdir("/$RECYCLE.BIN");
  Write("/$RECYCLE.BIN/old", "junk");
  Write("/.quorel.meta", "meta");
  ASSERT_EQ(0, symlink(outside.c_str(), (root_ + "/link-dir").c_str()));
  ASSERT_EQ(0, symlink((outside + "/secret").c_str(), (root_ + "/link-file").c_str()));
  ASSERT_EQ(0, mkfifo((root_ + "/fifo").c_str(), 0644));
  // The socket stays bound, so its file exists on disk, until after the scan, and is closed only
  // then.
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string socket_path = root_ + "/sock";
  // sun_path is a fixed array; a strictly smaller size leaves room for the terminating NUL that
  // strcpy writes.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)));

  ASSERT_EQ(ERR_SUCCESS, Scan());
  close(sock);
  std::map<std::string, FileStat> rows = Rows();
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.push_back(row.first);
  EXPECT_EQ((std::vector<std::string>{"/dir", "/dir/a.txt", "/empty"}), paths);
  const FileStat& file = rows["/dir/a.txt"];
  std::string expected_sha1;
  ASSERT_EQ(ERR_SUCCESS, FileSha1(root_ + "/dir/a.txt", &expected_sha1));
  EXPECT_EQ(expected_sha1, file.sha1);
  EXPECT_EQ(5, file.length);
  // A first recording starts the local clock at 1.
  EXPECT_EQ(1, file.local_vclock);
  EXPECT_EQ("scanner", file.modifier);
  EXPECT_GT(file.usn, 0);
  EXPECT_EQ(TableFile::TYPE_DIR, rows["/dir"].type);
  EXPECT_EQ("", rows["/dir"].sha1);
  // Creations leave grouped by content digest, so only the set is fixed.
  std::vector<std::string> created;
  // Each line becomes "code path" and the list is sorted. The expected set pairs code 1 with both
  // files and code 5 with the folder.
  for (const HistoryLine& line : history_.lines) {
    created.push_back(std::to_string(line.code) + " " + line.source);
  }
  std::sort(created.begin(), created.end());
  EXPECT_EQ((std::vector<std::string>{"1 " + root_ + "/dir/a.txt", "1 " + root_ + "/empty",
                                      "5 " + root_ + "/dir"}),
            created);
  // The index task ended and took everything back.
  qn::TreeStatus status;
  // "/empty" is the last of the three recorded paths in sorted order (/dir, /dir/a.txt, /empty),
  // and it is what the status still shows as the indexing file once nothing is left to index.
  ASSERT_EQ(ERR_SUCCESS, manager_.QueryTreeStatus(tree_id_, &status));
  EXPECT_EQ(0, status.num_file_to_index);
  EXPECT_EQ("/empty", status.indexing_file);
  EXPECT_FALSE(status.is_transferring);
}

TEST_F(ReadFsTaskTest, RescanWritesOnlyWhatChanged) {
  Write("/same", "unchanged");
  Write("/edited", "before");
  Write("/touched", "content stays");
  Write("/gone", "bye");
  ASSERT_EQ(ERR_SUCCESS, Scan());
  std::map<std::string, FileStat> before = Rows();

  Write("/edited", "after, and longer");
  // Only the mtime moves, by 5000. The next scan still rewrites the row and records a
  // modification, although the digest stays the same.
  ASSERT_EQ(0, OsSetMtime(root_ + "/touched", before["/touched"].mtime + 5000));
  ASSERT_EQ(0, unlink((root_ + "/gone").c_str()));
  ASSERT_EQ(ERR_SUCCESS, Scan());
  std::map<std::string, FileStat> after = Rows();

  // An untouched file keeps both its usn and its clock, so a rescan does not rewrite its row.
  EXPECT_EQ(before["/same"].usn, after["/same"].usn);
  EXPECT_EQ(before["/same"].local_vclock, after["/same"].local_vclock);

  std::string edited_sha1;
  ASSERT_EQ(ERR_SUCCESS, FileSha1(root_ + "/edited", &edited_sha1));
  EXPECT_EQ(edited_sha1, after["/edited"].sha1);
  // "after, and longer" is 17 bytes; the clock goes from 1 to 2.
  EXPECT_EQ(17, after["/edited"].length);
  EXPECT_EQ(2, after["/edited"].local_vclock);
  EXPECT_GT(after["/edited"].usn, before["/edited"].usn);

  EXPECT_EQ(before["/touched"].mtime + 5000, after["/touched"].mtime);
  EXPECT_EQ(before["/touched"].sha1, after["/touched"].sha1);
  EXPECT_EQ(2, after["/touched"].local_vclock);

  // A deleted file keeps its row, marked removed, and its clock still advances to 2.
  EXPECT_EQ(TableFile::STATUS_REMOVED, after["/gone"].status);
  EXPECT_EQ(2, after["/gone"].local_vclock);
  std::vector<HistoryLine> expected = {
      {HistoryInfo::kCodeModified, root_ + "/edited", ""},
      {HistoryInfo::kCodeModified, root_ + "/touched", ""},
      {HistoryInfo::kCodeDeleted, root_ + "/gone", ""},
  };
  // The order of the three lines is compared exactly, not as a set.
  EXPECT_EQ(expected, history_.lines);

  // Nothing changed since: no row moves, no history.
  ASSERT_EQ(ERR_SUCCESS, Scan());
  // A third scan with nothing changed must leave every usn as it was and record no history.
  std::map<std::string, FileStat> again = Rows();
  for (const auto& row : after) EXPECT_EQ(row.second.usn, again[row.first].usn) << row.first;
  EXPECT_TRUE(history_.lines.empty());
}

// A folder the scan cannot read says nothing of what it holds: its rows and
// those below it stay exactly as they are, while the rest of the tree is
// scanned as always; a root that cannot be opened changes no row. Once
// readable again, nothing unchanged is written anew.
TEST_F(ReadFsTaskTest, WhatCannotBeReadKeepsItsRowsExactly) {
  Mkdir("/sub");
  Write("/sub/a.txt", "kept while unreadable");
  Mkdir("/sub/deep");
  Write("/sub/deep/b.txt", "deeper");
  Write("/top.txt", "top");
  Write("/gone.txt", "to be deleted");
  ASSERT_EQ(ERR_SUCCESS, Scan());
  // Six rows: /sub, /sub/a.txt, /sub/deep, /sub/deep/b.txt, /top.txt and /gone.txt.
  ASSERT_EQ(6u, Rows().size());
  const char* const kBelow[] = {"/sub", "/sub/a.txt", "/sub/deep", "/sub/deep/b.txt"};

  struct Case {
    const char* unreadable;  // relative; "" the root
    const char* deleted;     // deleted on disk before the scan
    err_t result;
    int deleted_status;      // its row's status after the scan
  };
  const Case cases[] = {
      // The rest of the tree is scanned as always.
      {"/sub", "/gone.txt", ERR_SUCCESS, TableFile::STATUS_REMOVED},
      // Nothing at all is known: not even a deletion is recorded.
      {"", "/top.txt", ERR_OS_IO, TableFile::STATUS_NORMAL},
  };
  // Each case deletes one file, strips every permission from the folder, and scans. Permissions
  // are restored before the checks so that later steps and teardown can read the tree.
  for (const Case& c : cases) {
    // An empty unreadable path stands for the root, shown as "root" in the trace.
    SCOPED_TRACE(std::string("unreadable: ") + (c.unreadable[0] ? c.unreadable : "root"));
    const std::map<std::string, FileStat> before = Rows();
    ASSERT_EQ(0, unlink((root_ + c.deleted).c_str()));
    const std::string folder = root_ + c.unreadable;
    // With c.unreadable empty, this is chmod on root_ itself.
    ASSERT_EQ(0, chmod(folder.c_str(), 0));
    err_t result;
    {
      // The listing check inside the guard confirms that the folder really cannot be read for the
      // scan that follows.
      test::NoFileAccessOverride guard;
      ASSERT_FALSE(test::CanList(folder));
      result = Scan();
    }
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    EXPECT_EQ(c.result, result);
    const std::map<std::string, FileStat> after = Rows();
    // In both cases every row under /sub keeps its status, usn and clock. When the root is
    // unreadable, this also holds for /sub, which was never reached.
    for (const char* path : kBelow) {
      EXPECT_EQ(TableFile::STATUS_NORMAL, after.at(path).status) << path;
      EXPECT_EQ(before.at(path).usn, after.at(path).usn) << path;
      EXPECT_EQ(before.at(path).local_vclock, after.at(path).local_vclock) << path;
    }
    EXPECT_EQ(c.deleted_status, after.at(c.deleted).status);
    // No history line may name anything under /sub.
    for (const HistoryLine& line : history_.lines) {
      EXPECT_EQ(std::string::npos, line.source.find("/sub")) << line.source;
    }
  }

  // Readable again: the folder's rows are not written anew; the deletion
  // the unreadable root hid is seen now.
  const std::map<std::string, FileStat> before = Rows();
  // /top.txt, whose deletion the unreadable root hid, is now found removed, and it is the only
  // history line. The /sub rows still keep their usn.
  ASSERT_EQ(ERR_SUCCESS, Scan());
  const std::map<std::string, FileStat> after = Rows();
  for (const char* path : kBelow) EXPECT_EQ(before.at(path).usn, after.at(path).usn) << path;
  EXPECT_EQ(TableFile::STATUS_REMOVED, after.at("/top.txt").status);
  EXPECT_EQ((std::vector<HistoryLine>{{HistoryInfo::kCodeDeleted, root_ + "/top.txt", ""}}),
            history_.lines);
}

// The paths a walk could not read cover themselves and what lies below them,
// by whole segments, in whatever order they were met.
TEST(FsVisitorTest, UnreadablePathsCoverWholeSegmentsBelowThem) {
  // OnUnreadable takes full paths under "/t", while IsUnknown takes paths relative to that root.
  // For example, "/t/a" covers "/a", "/a/x" and "/a/b/c", but not "/ab", "/a b" or "/a.txt",
  // because only whole segments match.
  FsVisitor walk("/t", -1);
  // Nothing is unknown until something has been reported unreadable.
  EXPECT_FALSE(walk.IsUnknown("/a"));
  walk.OnUnreadable("/t/a", EACCES);            // a folder
  walk.OnUnreadable("/t/a/b", EACCES);          // inside one met already
  walk.OnUnreadable("/t/n/m", EACCES);          // met before its folder,
  walk.OnUnreadable("/t/n", EIO);               // as a listing cut short is
  walk.OnUnreadable("/t/c/f.txt", EACCES);      // a file
  walk.OnUnreadable("/t/z/deep/er", EACCES);    // deep, alone
  struct Case {
    const char* path;
    bool unknown;
  };
  const Case cases[] = {
      {"/", false},           {"/a", true},          {"/a/x", true},
      {"/a/b/c", true},       {"/ab", false},        {"/a b", false},
      {"/a.txt", false},      {"/n", true},          {"/n/m", true},
      {"/n/o/p", true},       {"/nm", false},        {"/c", false},
      {"/c/f.txt", true},     {"/c/f.txt/x", true},  {"/c/f", false},
      {"/c/f.txt.bak", false}, {"/z", false},        {"/z/deep", false},
      {"/z/deep/er", true},   {"/z/deep/e", false},  {"/z/deep/er2", false},
      {"", false},
  };
  // "/t/n/m" was met before "/t/n", yet "/n/o/p" is still covered. "/z/deep/er" covers itself and
  // what lies below it, but neither of its parents nor the sibling "/z/deep/er2".
  for (const Case& c : cases) EXPECT_EQ(c.unknown, walk.IsUnknown(c.path)) << c.path;

  // The root itself covers everything; a tree at "/" keeps the paths as met.
  FsVisitor lost_root("/t", -1);
  // An unreadable root covers "/" and every path below it.
  lost_root.OnUnreadable("/t", EACCES);
  EXPECT_TRUE(lost_root.IsUnknown("/"));
  EXPECT_TRUE(lost_root.IsUnknown("/any/thing"));
  // With the tree at "/", "/etc" covers "/etc/x" but neither "/etcx" nor "/" itself.
  FsVisitor whole_disk("/", -1);
  whole_disk.OnUnreadable("/etc", EACCES);
  EXPECT_TRUE(whole_disk.IsUnknown("/etc/x"));
  EXPECT_FALSE(whole_disk.IsUnknown("/etcx"));
  EXPECT_FALSE(whole_disk.IsUnknown("/"));
}

// A folder that can be listed but not searched (mode 0444): every entry is
// named, none can be looked at. The rows of its entries and of what lies
// below them stay exactly as they are, an entry no longer listed is removed
// (the listing itself is whole), the rest of the tree is scanned as always,
// and the folder is logged once with the count of its entries.
TEST_F(ReadFsTaskTest, FolderListedButNotSearchedKeepsItsEntriesRows) {
  constexpr int kFiles = 40;
  Mkdir("/a");
  for (int i = 0; i < kFiles; ++i) Write("/a/f" + std::to_string(i), "file " + std::to_string(i));
  Mkdir("/a/sub");
  Write("/a/sub/deep.txt", "deep");
  Write("/a/gone.txt", "to be deleted");
  Mkdir("/ab");
  Write("/ab/x.txt", "sibling");
  Write("/a.txt", "beside");
  ASSERT_EQ(ERR_SUCCESS, Scan());
  const std::map<std::string, FileStat> before = Rows();
  // 47 rows: /a, its 40 files, /a/sub, /a/sub/deep.txt, /a/gone.txt, /ab, /ab/x.txt and /a.txt.
  ASSERT_EQ(kFiles + 7u, before.size());

  // gone.txt is no longer in the listing, and a.txt lies outside /a, so both must end removed. f0
  // changes inside the unsearchable folder and must keep its old row. /ab/x.txt changes where it
  // can be seen and must be rewritten.
  ASSERT_EQ(0, unlink((root_ + "/a/gone.txt").c_str()));
  Write("/a/f0", "changed meanwhile, unseen");
  Write("/ab/x.txt", "changed meanwhile, seen");
  ASSERT_EQ(0, unlink((root_ + "/a.txt").c_str()));
  const std::string folder = root_ + "/a";
  // Read permission without execute: the entries can be listed, but none can be opened or stat'ed.
  ASSERT_EQ(0, chmod(folder.c_str(), S_IRUSR | S_IRGRP | S_IROTH));
  LogCapture log;
  err_t result;
  {
    test::NoFileAccessOverride guard;
    ASSERT_TRUE(test::CanList(folder));
    struct stat st;
    // Confirms that an entry cannot be looked at while the guard is active.
    ASSERT_NE(0, stat((folder + "/f1").c_str(), &st));
    result = Scan();
  }
  // Restores 0755 before the assertions, so a failed check does not leave the folder unsearchable.
  ASSERT_EQ(0, chmod(folder.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH));
  EXPECT_EQ(ERR_SUCCESS, result);

  const std::map<std::string, FileStat> after = Rows();
  for (const auto& row : before) {
    const std::string& path = row.first;
    SCOPED_TRACE(path);
    if (path == "/a/gone.txt" || path == "/a.txt") {
      EXPECT_EQ(TableFile::STATUS_REMOVED, after.at(path).status);
    } else if (path == "/ab/x.txt") {
      // A seen change rewrites the row and raises its clock by exactly one.
      EXPECT_NE(row.second.usn, after.at(path).usn);
      EXPECT_EQ(row.second.local_vclock + 1, after.at(path).local_vclock);
    } else {
      EXPECT_EQ(TableFile::STATUS_NORMAL, after.at(path).status);
      EXPECT_EQ(row.second.usn, after.at(path).usn);
      EXPECT_EQ(row.second.sha1, after.at(path).sha1);
    }
  }
  // The listed entries: kFiles files and "sub".
  EXPECT_TRUE(log.Has(kLogWarning, "Cannot read " + std::to_string(kFiles + 1) + " entries of " +
                                       folder + " (the first " + folder + "/"))
      << "one line for the folder";
  // The warning count is 41: 40 files plus "sub". gone.txt is no longer listed and is not counted.
  // No warning may name a single entry directly after "Cannot read ".
  EXPECT_FALSE(log.Has(kLogWarning, "Cannot read " + folder + "/")) << "a line per entry";
}

// Only the file with bytes pairs into one rename line. The empty file and the folder each give a
// deletion plus a creation, five lines in all. The folder's creation arrives as kCodeDirMade
// because RecordingHistory remaps an added folder to that code.
TEST_F(ReadFsTaskTest, RenamesPairOnlyFilesWithContent) {
  Mkdir("/from");
  Mkdir("/to");
  Write("/from/photo", "the same bytes");
  Write("/empty-old", "");
  Mkdir("/dir-old");
  ASSERT_EQ(ERR_SUCCESS, Scan());

  ASSERT_EQ(0, rename((root_ + "/from/photo").c_str(), (root_ + "/to/photo").c_str()));
  ASSERT_EQ(0, rename((root_ + "/empty-old").c_str(), (root_ + "/empty-new").c_str()));
  ASSERT_EQ(0, rename((root_ + "/dir-old").c_str(), (root_ + "/dir-new").c_str()));
  ASSERT_EQ(ERR_SUCCESS, Scan());

  std::vector<HistoryLine> lines = history_.lines;
  auto has = [&lines](const HistoryLine& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has({HistoryInfo::kCodeRenamed, root_ + "/from/photo", root_ + "/to/photo"}));
  // Two empty files or two folders have nothing in common but emptiness.
  EXPECT_TRUE(has({HistoryInfo::kCodeDeleted, root_ + "/empty-old", ""}));
  EXPECT_TRUE(has({HistoryInfo::kCodeAdded, root_ + "/empty-new", ""}));
  EXPECT_TRUE(has({HistoryInfo::kCodeDeleted, root_ + "/dir-old", ""}));
  EXPECT_TRUE(has({HistoryInfo::kCodeDirMade, root_ + "/dir-new", ""}));
  EXPECT_EQ(5u, lines.size());
}

TEST_F(ReadFsTaskTest, RemovedRowComesBackAsCreated) {
  Write("/f", "content");
  ASSERT_EQ(ERR_SUCCESS, Scan());
  ASSERT_EQ(0, unlink((root_ + "/f").c_str()));
  ASSERT_EQ(ERR_SUCCESS, Scan());
  Write("/f", "content");
  ASSERT_EQ(ERR_SUCCESS, Scan());
  FileStat row = Rows()["/f"];
  EXPECT_EQ(TableFile::STATUS_NORMAL, row.status);
  // The clock counts each change: 1 when created, 2 when removed, 3 when it reappears. The return
  // of the file is recorded as added, not as modified.
  EXPECT_EQ(3, row.local_vclock);
  EXPECT_EQ((std::vector<HistoryLine>{{HistoryInfo::kCodeAdded, root_ + "/f", ""}}),
            history_.lines);
}

TEST_F(ReadFsTaskTest, ReadOnlyAndBackupDestinationModes) {
  Write("/f", "one");
  ASSERT_EQ(ERR_SUCCESS, Scan());
  FileStat before = Rows()["/f"];

  // Read-only: an edit writes only zeroed clocks; a new file is not recorded.
  Write("/f", "two, longer");
  Write("/new", "x");
  // In read-only mode the edit leaves length and digest as before, only the clock drops to 0, and
  // the new file gets no row.
  ASSERT_EQ(ERR_SUCCESS, Scan(kScanModeReadOnly));
  std::map<std::string, FileStat> rows = Rows();
  EXPECT_EQ(0u, rows.count("/new"));
  EXPECT_EQ(before.length, rows["/f"].length);
  EXPECT_EQ(before.sha1, rows["/f"].sha1);
  EXPECT_EQ(0, rows["/f"].local_vclock);

  // Backup destination: the values are written, the clocks zeroed.
  ASSERT_EQ(ERR_SUCCESS, Scan(kScanModeBackupDst));
  rows = Rows();
  EXPECT_EQ(11, rows["/f"].length);
  EXPECT_EQ(0, rows["/f"].local_vclock);
  EXPECT_EQ(0, rows["/new"].local_vclock);
}

TEST_F(ReadFsTaskTest, GetTypeFollowsTheTreeAndItsSync) {
  std::unique_ptr<Tree> tree(Tree::GetById(tree_id_));
  ASSERT_TRUE(tree);
  // The fixture's sync starts writable. Marking it PERM_RDONLY gives read-only, and setting its
  // status to 2 gives no sync.
  EXPECT_EQ(kScanModeWrite, ReadFsTask::GetType(*tree));
  ContentValues read_only;
  read_only.PutInt("permission", TableSync::PERM_RDONLY);
  // Update must report exactly one changed sync row, or the mode checks that follow would test
  // nothing.
  ASSERT_EQ(1, GetContentResolver()->Update(kSyncUri, read_only, "%s = %d", "id", sync_id_));
  EXPECT_EQ(kScanModeReadOnly, ReadFsTask::GetType(*tree));
  ContentValues removed;
  removed.PutInt("status", 2);
  ASSERT_EQ(1, GetContentResolver()->Update(kSyncUri, removed, "%s = %d", "id", sync_id_));
  EXPECT_EQ(kScanModeNoSync, ReadFsTask::GetType(*tree));
}

TEST_F(ReadFsTaskTest, LargeScanWritesEveryRowInOrderWithItsDigest) {
  // More than one batch, and enough files for the digests to be computed
  // ahead on other threads.
  constexpr int kCount = kScanBatchSize + 200;
  // Names start at f10000, so they keep the same digit count while below 100000. Their path order
  // then matches the order in which they were written.
  for (int i = 0; i < kCount; ++i) Write("/f" + std::to_string(10000 + i), std::to_string(i));
  ASSERT_EQ(ERR_SUCCESS, Scan());
  std::map<std::string, FileStat> rows = Rows();
  ASSERT_EQ(static_cast<size_t>(kCount), rows.size());
  // Starts at -1 so that any non-negative first usn passes; each later usn must be strictly larger
  // than the one before.
  int64_t previous_usn = -1;
  for (const auto& row : rows) {
    std::string sha1;
    ASSERT_EQ(ERR_SUCCESS, FileSha1(root_ + row.first, &sha1));
    EXPECT_EQ(sha1, row.second.sha1) << row.first;
    // Numbers follow the order of the writes, which is path order here.
    EXPECT_GT(row.second.usn, previous_usn) << row.first;
    previous_usn = row.second.usn;
  }
}

// A monitor with short timing whose reports the test reads.
class ReportCatcher {
 public:
  // The pid and a static counter make the inproc endpoint names unique per catcher within the
  // process. The PULL socket is bound before the monitor starts, so reports sent to the inner
  // endpoint have somewhere to go.
  ReportCatcher() {
    InitGlobalContext();
    static int count = 0;
    std::string suffix = std::to_string(getpid()) + "-scan-" + std::to_string(++count);
    options_.listener_endpoint = "inproc://listener-" + suffix;
    options_.inner_endpoint = "inproc://inner-" + suffix;
    options_.exit_endpoint = "inproc://exit-" + suffix;
    options_.flush_ms = 100;
    options_.quiet_ms = 10;
    inner_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PULL, 0));
    EXPECT_EQ(ERR_SUCCESS, inner_->Bind(options_.inner_endpoint.c_str()));
    monitor_.reset(new Monitor(options_, &fs_monitor_));
    EXPECT_EQ(ERR_SUCCESS, monitor_->Startup());
  }
  ~ReportCatcher() { monitor_->Shutdown(); }

  // Waits up to 2000 ms. Returns false on timeout, on a failed receive, or when the request does
  // not hold exactly one event.
  bool Next(MsgReportEvent* out) {
    zmq_pollitem_t item = {inner_->handle(), 0, ZMQ_POLLIN, 0};
    if (zmq_poll(&item, 1, 2000) <= 0) return false;
    MonitorReportEventRequest request;
    if (Response::RecvFrom(request, *inner_) != ERR_SUCCESS || request.body.events_size() != 1) {
      return false;
    }
    *out = request.body.events(0);
    return true;
  }

  Monitor* monitor() { return monitor_.get(); }

 private:
  MonitorOptions options_;
  FsMonitor fs_monitor_;
  std::unique_ptr<ZmqSocket> inner_;
  std::unique_ptr<Monitor> monitor_;
};

TEST_F(ReadFsTaskTest, FileChangedOrGoneWhileReadIsLeftForItsNextReport) {
  ReportCatcher catcher;
  // Enough other files that the digests are computed on other threads too.
  for (int i = 0; i < 100; ++i) Write("/other" + std::to_string(i), "x");
  struct Case {
    const char* name;
    bool existing_row;
    bool remove;
    MsgReportEventType reported;
  } cases[] = {
      {"new file grows", false, false, ET_MODIFY},
      {"new file vanishes", false, true, ET_DELETE},
      {"known file grows", true, false, ET_MODIFY},
      {"known file vanishes", true, true, ET_DELETE},
  };
  // The file is named after its case, e.g. "/known-gone". A known file is scanned once and then
  // rewritten, so the racing scan hashes content that differs from its row.
  for (const Case& c : cases) {
    std::string relative = std::string("/") + (c.existing_row ? "known" : "new") +
                           (c.remove ? "-gone" : "-grown");
    Write(relative, "first");
    if (c.existing_row) {
      ASSERT_EQ(ERR_SUCCESS, Scan());
      Write(relative, "second version");
    }
    // For a new file, operator[] yields a default row both here and after the run, so equality
    // means no row was written.
    FileStat before = Rows()[relative];

    // The task is built directly rather than through Scan, so history_ is not cleared here.
    RacingScanTask task(tree_uuid_, root_, tree_id_, kScanModeWrite);
    task.victim = root_ + relative;
    task.remove = c.remove;
    task.manager = &manager_;
    task.set_history_manager(&history_);
    task.set_monitor(catcher.monitor());
    ASSERT_EQ(ERR_SUCCESS, task.Run()) << c.name;

    FileStat after = Rows()[relative];
    // The row must stay as it was, and the change must arrive instead as one monitor report for
    // the full path: a modify for a grown file, a delete for a vanished one.
    EXPECT_EQ(before.usn, after.usn) << c.name;
    EXPECT_EQ(before.sha1, after.sha1) << c.name;
    MsgReportEvent event;
    ASSERT_TRUE(catcher.Next(&event)) << c.name;
    EXPECT_EQ(root_ + relative, event.path()) << c.name;
    EXPECT_EQ(c.reported, event.type()) << c.name;
  }
}

}  // namespace
}  // namespace qn

#include "kernel/platform/OsDirWatcher.h"

#include <errno.h>
#include <stdio.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/platform/OsFileSystem.h"
#include "platform/NoFileAccessOverride.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

using test::TempDir;
using test::WriteText;

// Every notification as one line: "add /p", "rm /p", "mv /old /new",
// "mod /p", "lost", "error /p".
class RecordingHandler : public IDirChangeHandler {
 public:
  void OnFileAdded(const std::string& path) override { Record("add " + path); }
  void OnFileRemoved(const std::string& path) override { Record("rm " + path); }
  void OnFileNameChanged(const std::string& old_path, const std::string& new_path) override {
    Record("mv " + old_path + " " + new_path);
  }
  void OnFileModified(const std::string& path) override { Record("mod " + path); }
  void OnEventsLost() override { Record("lost"); }
  void OnWatchError(const std::string& path, int /*error*/) override { Record("error " + path); }

  void Record(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    gate_.wait(lock, [this] { return open_; });
    lines_.push_back(line);
    changed_.notify_all();
  }

  // Waits (at most 10 s: a loaded machine may be slow) until |line| has been
  // recorded.
  bool WaitFor(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return HasLocked(line); });
  }
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return HasLocked(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // While closed, the watcher's thread stops in its next notification.
  void SetOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    gate_.notify_all();
  }

 private:
  bool HasLocked(const std::string& line) {
    for (const std::string& one : lines_) {
      if (one == line) return true;
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable gate_;
  bool open_ = true;
  std::vector<std::string> lines_;
};

class OsDirWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "root";
    ASSERT_EQ(0, mkdir(root_.c_str(), 0755));
    handler_ = new RecordingHandler();
  }

  void Watch() {
    ASSERT_EQ(0, watcher_.WatchDirectory(root_, handler_, {".quorel.meta", ".qntm*"}));
  }

  // A marker file made last: once it is reported, everything before it was.
  void Settle() {
    static int count = 0;
    std::string marker = root_ + "/zz-marker" + std::to_string(++count);
    WriteText(marker, "m");
    ASSERT_TRUE(handler_->WaitFor("add " + marker));
    // A lone first half of a rename is given its time to find its partner.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kMoveHalfWaitMs));
  }

  TempDir dir_;
  std::string root_;
  RecordingHandler* handler_;  // owned by the watcher once watched
  OsDirWatcher watcher_;
};

TEST_F(OsDirWatcherTest, ReportsCreateModifyRemoveWithFullPaths) {
  Watch();
  std::string file = root_ + "/a.txt";
  WriteText(file, "one");
  ASSERT_TRUE(handler_->WaitFor("add " + file));
  WriteText(file, "two");
  ASSERT_TRUE(handler_->WaitFor("mod " + file));
  ASSERT_EQ(0, chmod(file.c_str(), 0600));
  ASSERT_EQ(0, unlink(file.c_str()));
  ASSERT_TRUE(handler_->WaitFor("rm " + file));
}

TEST_F(OsDirWatcherTest, RenameInsideTheRootIsOnePairEvenAcrossFolders) {
  ASSERT_EQ(0, mkdir((root_ + "/sub").c_str(), 0755));
  WriteText(root_ + "/a.txt", "x");
  Watch();
  ASSERT_EQ(0, rename((root_ + "/a.txt").c_str(), (root_ + "/sub/b.txt").c_str()));
  Settle();
  EXPECT_TRUE(handler_->Has("mv " + root_ + "/a.txt " + root_ + "/sub/b.txt"));
  EXPECT_FALSE(handler_->Has("rm " + root_ + "/a.txt"));
  EXPECT_FALSE(handler_->Has("add " + root_ + "/sub/b.txt"));
}

TEST_F(OsDirWatcherTest, FolderMovedInIsWatchedAndFolderMovedOutIsForgotten) {
  std::string outside = dir_ / "outside";
  ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
  ASSERT_EQ(0, mkdir((outside + "/deep").c_str(), 0755));
  WriteText(outside + "/deep/f", "x");
  Watch();
  EXPECT_EQ(1, watcher_.WatchCount(root_));

  std::string inside = root_ + "/in";
  ASSERT_EQ(0, rename(outside.c_str(), inside.c_str()));
  ASSERT_TRUE(handler_->WaitFor("add " + inside));
  EXPECT_EQ(3, watcher_.WatchCount(root_));
  // Entries made in the new folder afterwards are seen.
  WriteText(inside + "/deep/g", "y");
  ASSERT_TRUE(handler_->WaitFor("add " + inside + "/deep/g"));

  // A renamed folder's watches follow its new name.
  std::string renamed = root_ + "/renamed";
  ASSERT_EQ(0, rename(inside.c_str(), renamed.c_str()));
  ASSERT_TRUE(handler_->WaitFor("mv " + inside + " " + renamed));
  WriteText(renamed + "/deep/h", "z");
  ASSERT_TRUE(handler_->WaitFor("add " + renamed + "/deep/h"));

  // Moved out: a removal; what happens there afterwards is not ours.
  std::string gone = dir_ / "gone";
  ASSERT_EQ(0, rename(renamed.c_str(), gone.c_str()));
  ASSERT_TRUE(handler_->WaitFor("rm " + renamed));
  EXPECT_EQ(1, watcher_.WatchCount(root_));
  handler_->Clear();
  WriteText(gone + "/deep/late", "z");
  Settle();
  for (const std::string& line : handler_->Lines()) {
    EXPECT_EQ(std::string::npos, line.find("late")) << line;
  }
}

TEST_F(OsDirWatcherTest, DeletedSubtreeReportsEveryEntry) {
  ASSERT_EQ(0, mkdir((root_ + "/t").c_str(), 0755));
  ASSERT_EQ(0, mkdir((root_ + "/t/u").c_str(), 0755));
  WriteText(root_ + "/t/u/f", "x");
  Watch();
  ASSERT_EQ(0, OsDeleteDirectories(root_ + "/t", true));
  ASSERT_TRUE(handler_->WaitFor("rm " + root_ + "/t"));
  EXPECT_TRUE(handler_->Has("rm " + root_ + "/t/u/f"));
  EXPECT_TRUE(handler_->Has("rm " + root_ + "/t/u"));
  EXPECT_EQ(1, watcher_.WatchCount(root_));
}

TEST_F(OsDirWatcherTest, ExcludedNamesAreNotReportedButARenamePairIsWhole) {
  Watch();
  WriteText(root_ + "/.quorel.meta", "m");
  ASSERT_EQ(0, mkdir((root_ + "/.qntm12345").c_str(), 0755));
  WriteText(root_ + "/.qntm12345/part", "p");
  WriteText(root_ + "/.QUOREL.META", "case differs");
  Settle();
  EXPECT_TRUE(handler_->Has("add " + root_ + "/.QUOREL.META"));
  for (const std::string& line : handler_->Lines()) {
    EXPECT_EQ(std::string::npos, line.find(".qntm")) << line;
    EXPECT_EQ(std::string::npos, line.find(".quorel.meta")) << line;
  }
  // A received file moved from its temporary folder into place.
  ASSERT_EQ(0, rename((root_ + "/.qntm12345/part").c_str(), (root_ + "/done").c_str()));
  ASSERT_TRUE(handler_->WaitFor("add " + root_ + "/done"));
  // The meta file renamed to an ordinary name: the pair goes to the handler.
  ASSERT_EQ(0, rename((root_ + "/.quorel.meta").c_str(), (root_ + "/plain").c_str()));
  ASSERT_TRUE(handler_->WaitFor("mv " + root_ + "/.quorel.meta " + root_ + "/plain"));
}

TEST_F(OsDirWatcherTest, QueueOverflowSaysEverythingChangedAndWatchesNewFolders) {
  Watch();
  // Hold the watcher's thread in a notification while far more events than
  // the kernel queues pile up.
  handler_->SetOpen(false);
  WriteText(root_ + "/first", "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(0, mkdir((root_ + "/made-meanwhile").c_str(), 0755));
  long max_queued = 16384;
  if (FILE* limit = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (fscanf(limit, "%ld", &max_queued) != 1) max_queued = 16384;
    fclose(limit);
  }
  std::string many = root_ + "/many";
  for (long i = 0; i < max_queued / 2 + 100; ++i) {
    FILE* file = fopen(many.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fclose(file);
    ASSERT_EQ(0, unlink(many.c_str()));
  }
  handler_->SetOpen(true);
  ASSERT_TRUE(handler_->WaitFor("lost"));
  // The folder made while events were lost is watched now.
  WriteText(root_ + "/made-meanwhile/f", "x");
  ASSERT_TRUE(handler_->WaitFor("add " + root_ + "/made-meanwhile/f"));
}

// A folder that cannot be read when the watch starts is reported and left
// out; once its mode lets it be read, it is watched with what lies below it
// (an unreadable folder in it waits the same way) and reported as arrived.
TEST_F(OsDirWatcherTest, FolderThatBecomesReadableIsWatchedFromThen) {
  const std::string sub = root_ + "/sub";
  const std::string locked = sub + "/locked";
  for (const std::string& dir : {sub, sub + "/deep", locked}) {
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  }
  WriteText(sub + "/a.txt", "before");
  ASSERT_EQ(0, chmod(locked.c_str(), 0));
  ASSERT_EQ(0, chmod(sub.c_str(), 0));
  test::NoFileAccessOverride obey_permissions;  // the watcher's thread too
  if (test::CanList(sub)) GTEST_SKIP() << "file permissions cannot be made to hold here";
  Watch();
  EXPECT_TRUE(handler_->Has("error " + sub));
  EXPECT_EQ(1, watcher_.WatchCount(root_));

  // Still unreadable after a change of mode: a plain modification.
  ASSERT_EQ(0, chmod(sub.c_str(), 0311));
  ASSERT_TRUE(handler_->WaitFor("mod " + sub));
  EXPECT_EQ(1, watcher_.WatchCount(root_));

  ASSERT_EQ(0, chmod(sub.c_str(), 0755));
  ASSERT_TRUE(handler_->WaitFor("add " + sub));
  EXPECT_TRUE(handler_->Has("error " + locked));
  EXPECT_EQ(3, watcher_.WatchCount(root_));
  WriteText(sub + "/a.txt", "edited");
  ASSERT_TRUE(handler_->WaitFor("mod " + sub + "/a.txt"));
  WriteText(sub + "/deep/new.txt", "new");
  ASSERT_TRUE(handler_->WaitFor("add " + sub + "/deep/new.txt"));

  // Renamed while it waits, it is still tried under its new name.
  const std::string moved = sub + "/moved";
  ASSERT_EQ(0, rename(locked.c_str(), moved.c_str()));
  ASSERT_TRUE(handler_->WaitFor("mv " + locked + " " + moved));
  ASSERT_EQ(0, chmod(moved.c_str(), 0755));
  ASSERT_TRUE(handler_->WaitFor("add " + moved));
  EXPECT_EQ(4, watcher_.WatchCount(root_));
  WriteText(moved + "/late.txt", "late");
  EXPECT_TRUE(handler_->WaitFor("add " + moved + "/late.txt"));
}

// A folder that can be listed but not searched is watched, but the folders
// in it cannot be; once its mode lets it be searched, they are watched with
// what lies below them and reported as arrived. The same holds for the root.
TEST_F(OsDirWatcherTest, FoldersBelowAFolderThatBecomesSearchableAreWatchedFromThen) {
  const std::string sub = root_ + "/sub";
  const std::string deep = sub + "/deep";
  for (const std::string& dir : {sub, deep, deep + "/inner"}) {
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  }
  WriteText(deep + "/old.txt", "before");
  ASSERT_EQ(0, chmod(sub.c_str(), 0644));
  ASSERT_EQ(0, chmod(root_.c_str(), 0644));
  test::NoFileAccessOverride obey_permissions;  // the watcher's thread too
  if (test::CanList(sub)) GTEST_SKIP() << "file permissions cannot be made to hold here";
  Watch();
  EXPECT_TRUE(handler_->Has("error " + sub));
  EXPECT_EQ(1, watcher_.WatchCount(root_));

  ASSERT_EQ(0, chmod(root_.c_str(), 0755));
  ASSERT_TRUE(handler_->WaitFor("add " + sub));
  EXPECT_TRUE(handler_->Has("error " + deep));
  EXPECT_EQ(2, watcher_.WatchCount(root_));

  ASSERT_EQ(0, chmod(sub.c_str(), 0755));
  ASSERT_TRUE(handler_->WaitFor("add " + deep));
  EXPECT_EQ(4, watcher_.WatchCount(root_));
  WriteText(deep + "/old.txt", "edited");
  ASSERT_TRUE(handler_->WaitFor("mod " + deep + "/old.txt"));
  WriteText(deep + "/new.txt", "new");
  ASSERT_TRUE(handler_->WaitFor("add " + deep + "/new.txt"));
  WriteText(deep + "/inner/late.txt", "late");
  EXPECT_TRUE(handler_->WaitFor("add " + deep + "/inner/late.txt"));
}

TEST_F(OsDirWatcherTest, RefusesWhatCannotBeWatched) {
  WriteText(dir_ / "file", "x");
  EXPECT_EQ(ENOTDIR, watcher_.WatchDirectory(dir_ / "file", new RecordingHandler(), {}));
  EXPECT_EQ(ENOENT, watcher_.WatchDirectory(dir_ / "missing", new RecordingHandler(), {}));
  ASSERT_EQ(0, symlink(root_.c_str(), (dir_ / "link").c_str()));
  EXPECT_EQ(ENOTDIR, watcher_.WatchDirectory(dir_ / "link", new RecordingHandler(), {}));
  Watch();
  EXPECT_EQ(ENOENT, watcher_.UnwatchDirectory(dir_ / "missing"));
  EXPECT_EQ(0, watcher_.UnwatchDirectory(root_));
  EXPECT_EQ(0, watcher_.WatchCount(root_));
}

TEST_F(OsDirWatcherTest, RootThatWentAndCameBackIsWatchedAgain) {
  Watch();
  ASSERT_EQ(0, rmdir(root_.c_str()));
  ASSERT_EQ(0, mkdir(root_.c_str(), 0755));
  // The old watch went with the folder; watching again replaces it.
  RecordingHandler* fresh = new RecordingHandler();
  ASSERT_EQ(0, watcher_.WatchDirectory(root_, fresh, {}));
  EXPECT_EQ(1, watcher_.WatchCount(root_));
  WriteText(root_ + "/back", "x");
  EXPECT_TRUE(fresh->WaitFor("add " + root_ + "/back"));
}

TEST_F(OsDirWatcherTest, LinksInsideTheTreeAreNotFollowed) {
  std::string target = dir_ / "target";
  ASSERT_EQ(0, mkdir(target.c_str(), 0755));
  ASSERT_EQ(0, symlink(target.c_str(), (root_ + "/link").c_str()));
  Watch();
  EXPECT_EQ(1, watcher_.WatchCount(root_));
  WriteText(target + "/outside", "x");
  Settle();
  for (const std::string& line : handler_->Lines()) {
    EXPECT_EQ(std::string::npos, line.find("outside")) << line;
  }
}

// Runs |body| in a child process in a user namespace of its own whose limit
// of inotify watches is |limit|, so that no one else's limit changes. The
// child's exit code: 0 when |body| held; the test is skipped where no user
// namespace can be made.
void InNamespaceWithWatchLimit(int limit, const std::function<bool()>& body) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWUSER) != 0) _exit(77);
    FILE* file = fopen("/proc/sys/user/max_inotify_watches", "w");
    if (file == nullptr) _exit(77);
    fprintf(file, "%d", limit);
    if (fclose(file) != 0) _exit(77);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespace here";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(OsDirWatcherTest, WatchLimitIsAnErrorNotASilentGap) {
  // Six folders in all, the root included.
  for (const char* sub : {"/a", "/a/b", "/c", "/d", "/e"}) {
    ASSERT_EQ(0, mkdir((root_ + sub).c_str(), 0755));
  }
  delete handler_;  // each child makes its own
  std::string root = root_;
  // No watch at all: the root is refused.
  InNamespaceWithWatchLimit(0, [root] {
    OsDirWatcher watcher;
    return watcher.WatchDirectory(root, new RecordingHandler(), {}) == ENOSPC &&
           watcher.WatchCount(root) == 0;
  });
  // A tree larger than the limit: watched as far as it goes, each folder
  // left out reported.
  InNamespaceWithWatchLimit(3, [root] {
    OsDirWatcher watcher;
    RecordingHandler* handler = new RecordingHandler();
    if (watcher.WatchDirectory(root, handler, {}) != 0) return false;
    int errors = 0;
    for (const std::string& line : handler->Lines()) errors += line.compare(0, 6, "error ") == 0;
    return watcher.WatchCount(root) == 3 && errors >= 1;
  });
  // A folder made once the limit is reached is reported as an error.
  InNamespaceWithWatchLimit(6, [root] {
    OsDirWatcher watcher;
    RecordingHandler* handler = new RecordingHandler();
    if (watcher.WatchDirectory(root, handler, {}) != 0) return false;
    if (mkdir((root + "/late").c_str(), 0755) != 0) return false;
    // The error comes first, then the folder's arrival.
    return handler->WaitFor("error " + root + "/late") && handler->WaitFor("add " + root + "/late");
  });
}

}  // namespace
}  // namespace qn

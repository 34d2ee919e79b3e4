/*
 * These tests walk small directory trees with OsFsTraverser and record every callback it makes to
 * an IFsVisitor: IsIgnored is asked before each entry, Visit receives its stat, and OnUnreadable
 * receives a path with its errno. They check pre-order, pruning of ignored directories, an early
 * stop through a negative Visit result that releases all open listings, the skipping of links and
 * FIFOs, a missing or slash-terminated root, and the reporting of entries that permissions hide.
 */
#include "kernel/platform/OsFsTraverser.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/NoFileAccessOverride.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

using test::TempDir;
using test::WriteText;

// Recorder keeps each callback in order; Visit returns -1 once the number of visits reaches
// stop_after, and stop_after 0 never stops the walk.
class Recorder : public IFsVisitor {
 public:
  int Visit(const OsFileStat& stat) override {
    order.push_back(stat.path);
    stats[stat.path] = stat;
    if (stop_after > 0 && static_cast<int>(order.size()) == stop_after) return -1;
    return 0;
  }
  // Every path asked about is kept, so tests can check which entries were considered at all, not
  // only which were visited.
  bool IsIgnored(const std::string& path) override {
    asked.push_back(path);
    return ignored.count(path) > 0;
  }
  void OnUnreadable(const std::string& path, int error) override {
    unreadable[path] = error;
  }

  std::vector<std::string> order;
  std::vector<std::string> asked;
  std::map<std::string, OsFileStat> stats;
  std::set<std::string> ignored;
  std::map<std::string, int> unreadable;  // path -> errno
  int stop_after = 0;
};

// The count includes "." and ".." and the descriptor opened for the listing itself, but both calls
// in a test count them alike, so only a difference between two counts means a descriptor stayed
// open.
int OpenFdCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

// root/a/, root/a/x (3 bytes), root/a/b/, root/a/b/y, root/c (5 bytes)
void MakeTree(const TempDir& root) {
  mkdir((root / "a").c_str(), 0755);
  mkdir((root / "a/b").c_str(), 0700);
  WriteText(root / "a/x", "xxx");
  WriteText(root / "a/b/y", "");
  WriteText(root / "c", "ccccc");
}

// A missing item yields list.size(), which is larger than any real index.
size_t IndexOf(const std::vector<std::string>& list, const std::string& item) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == item) return i;
  }
  return list.size();
}

TEST(OsFsTraverserTest, VisitsEveryEntryPreOrderWithItsStat) {
  TempDir root;
  MakeTree(root);
  Recorder visitor;
  OsFsTraverser(root.path(), &visitor).Traverse();
  // Five entries: a, a/x, a/b, a/b/y and c; the root itself is not visited.
  ASSERT_EQ(5u, visitor.order.size());
  EXPECT_EQ(visitor.order, visitor.asked);
  // A directory comes before everything below it, and its subtree is finished
  // before the next sibling: a, a/x, a/b, a/b/y are contiguous.
  size_t a = IndexOf(visitor.order, root / "a");
  size_t b = IndexOf(visitor.order, root / "a/b");
  size_t y = IndexOf(visitor.order, root / "a/b/y");
  size_t x = IndexOf(visitor.order, root / "a/x");
  size_t c = IndexOf(visitor.order, root / "c");
  ASSERT_LT(c, 5u);
  EXPECT_LT(a, b);
  // a/b holds only y, so pre-order puts y directly after b.
  EXPECT_EQ(b + 1, y);
  EXPECT_LT(a, x);
  // c lies either before a's subtree or after all of it, never between its entries.
  EXPECT_TRUE(c < a || c > std::max(x, y));

  const OsFileStat& dir = visitor.stats[root / "a/b"];
  EXPECT_EQ(kOsTypeDirectory, dir.type);
  // A directory reports length 0, and attr holds the permission bits it was made with.
  EXPECT_EQ(0, dir.length);
  EXPECT_EQ(0700, dir.attr);
  const OsFileStat& file = visitor.stats[root / "c"];
  EXPECT_EQ(kOsTypeFile, file.type);
  EXPECT_EQ(5, file.length);
  EXPECT_GT(file.mtime, 1600000000000LL);
  // A regular file has no alias.
  EXPECT_TRUE(file.alias.empty());
}

TEST(OsFsTraverserTest, IgnoredDirectoryHidesItsSubtree) {
  TempDir root;
  MakeTree(root);
  Recorder visitor;
  // Ignoring root/a prunes it: a is not visited, and none of its entries is visited or even asked
  // about.
  visitor.ignored.insert(root / "a");
  OsFsTraverser(root.path(), &visitor).Traverse();
  EXPECT_EQ(std::vector<std::string>{root / "c"}, visitor.order);
  for (const std::string& path : visitor.asked) {
    EXPECT_EQ(std::string::npos, path.find("/a/")) << path;
  }
}

TEST(OsFsTraverserTest, NegativeVisitStopsEverythingAndClosesListings) {
  TempDir root;
  std::string deep = root.path();
  // Six nested directories, each with a file: twelve entries, so stopping at the seventh leaves
  // the walk inside several open listings.
  for (int i = 0; i < 6; ++i) {
    deep += "/d";
    mkdir(deep.c_str(), 0755);
    WriteText(deep + "/f", "x");
  }
  // The count is taken before the walk, so leftover descriptors from the stopped walk would make
  // the later count larger.
  int before = OpenFdCount();
  Recorder visitor;
  visitor.stop_after = 7;
  OsFsTraverser(root.path(), &visitor).Traverse();
  // Exactly seven: after the -1 from the seventh Visit nothing more is visited.
  EXPECT_EQ(7u, visitor.order.size());
  EXPECT_EQ(before, OpenFdCount());
}

TEST(OsFsTraverserTest, LinksAreNeitherReportedNorFollowed) {
  TempDir root;
  TempDir outside;
  WriteText(outside / "private", "p");
  mkdir((root / "sub").c_str(), 0755);
  // A link to a whole directory outside the tree would expose its entries if the walk followed it.
  ASSERT_EQ(0, symlink(outside.path().c_str(), (root / "sub/dirlink").c_str()));
  ASSERT_EQ(0, symlink((outside / "private").c_str(), (root / "filelink").c_str()));
  ASSERT_EQ(0, mkfifo((root / "fifo").c_str(), 0600));
  WriteText(root / "sub/real", "r");
  Recorder visitor;
  OsFsTraverser(root.path(), &visitor).Traverse();
  std::vector<std::string> expected = {root / "sub", root / "sub/real"};
  // Neither link nor the FIFO appears, and nothing from the outside directory does; sub comes
  // before sub/real by pre-order.
  EXPECT_EQ(expected, visitor.order);
}

TEST(OsFsTraverserTest, MissingRootAndTrailingSlash) {
  TempDir root;
  Recorder visitor;
  OsFsTraverser(root / "missing", &visitor).Traverse();
  EXPECT_TRUE(visitor.order.empty());
  // A root that is not there holds nothing: no unknown state to report.
  EXPECT_TRUE(visitor.unreadable.empty());
  WriteText(root / "f", "");
  // With a trailing slash on the root, entry paths still carry a single separator: root/f, not
  // root//f.
  OsFsTraverser(root.path() + "/", &visitor).Traverse();
  EXPECT_EQ(std::vector<std::string>{root / "f"}, visitor.order);
}

// What the walk cannot read it names, with the reason, and goes on with the
// rest; the permissions are made to hold even for root.
TEST(OsFsTraverserTest, WhatCannotBeReadIsNamedWithItsReasonAndTheWalkGoesOn) {
  struct Row {
    std::string chmod_path;
    mode_t mode;
    std::set<std::string> unreadable;
    std::set<std::string> visited;
  };
  // Each row names the path to chmod relative to the root ("" is the root itself), its mode, and
  // the paths expected in OnUnreadable and in Visit.
  const Row rows[] = {
      // Cannot be opened: named; it was seen itself, nothing below it.
      {"/a/b", 0000, {"/a/b"}, {"/a", "/a/x", "/a/b", "/c"}},
      // Listed, but its entries cannot be looked at: each entry named.
      {"/a", 0444, {"/a/x", "/a/b"}, {"/a", "/c"}},
      // The root itself: named, nothing visited.
      {"", 0000, {""}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chmod_path);
    TempDir root;
    MakeTree(root);
    // An empty chmod_path makes the target the root directory itself.
    const std::string target = root.path() + row.chmod_path;
    ASSERT_EQ(0, chmod(target.c_str(), row.mode));
    Recorder visitor;
    {
      test::NoFileAccessOverride guard;
      OsFsTraverser(root.path(), &visitor).Traverse();
    }
    chmod(target.c_str(), 0755);  // so that it can be removed
    std::set<std::string> unreadable;
    for (const auto& [path, error] : visitor.unreadable) {
      // The root prefix is stripped so that paths compare with the table; the root itself becomes
      // "".
      unreadable.insert(path.substr(root.path().size()));
      // Every unreadable path in each row is a permission refusal.
      EXPECT_EQ(EACCES, error) << path;
    }
    std::set<std::string> visited;
    for (const std::string& path : visitor.order) visited.insert(path.substr(root.path().size()));
    EXPECT_EQ(row.unreadable, unreadable);
    EXPECT_EQ(row.visited, visited);
  }
}

}  // namespace
}  // namespace qn

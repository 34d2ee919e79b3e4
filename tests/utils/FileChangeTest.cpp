/*
 * Tests MakeConflictFileName and the per-platform change rules. MakeConflictFileName picks a free
 * name under a tree root for a conflicting path by putting ".conflict", then ".conflict.N", before
 * the last extension. It gives up after kMaxConflictNameTries names or when aborting, and leaves
 * its output unchanged in both cases.
 */
#include "kernel/utils/FileChange.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Abort.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

class ConflictNameTest : public testing::Test {
 protected:
  // If the temp folder could not be made, every path below it would be wrong.
  void SetUp() override { ASSERT_FALSE(root_.empty()); }

  void Touch(const std::string& relative) {
    std::string full = root_ + relative;
    size_t slash = full.rfind('/');
    // Makes the parent folders first; relative paths start with a slash, so root_ plus relative is
    // a full path.
    ASSERT_EQ(0, OsCreateDirectory(full.substr(0, slash), false));
    int fd = open(full.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << full;
    close(fd);
  }

  test::TempDir temp_;
  // Members are initialised in declaration order, so temp_ exists before its path is read.
  std::string root_ = temp_.path();
};

TEST_F(ConflictNameTest, Candidates) {
  struct Case {
    std::string path;
    std::vector<std::string> taken;  // names that exist before the call
    std::string expected;
  } cases[] = {
      {"/a/b.txt", {}, "/a/b.conflict.txt"},
      {"/a/b.txt", {"/a/b.conflict.txt"}, "/a/b.conflict.1.txt"},
      {"/a/b.txt", {"/a/b.conflict.txt", "/a/b.conflict.1.txt"}, "/a/b.conflict.2.txt"},
      {"/a/README", {}, "/a/README.conflict"},
      {"/a/README", {"/a/README.conflict"}, "/a/README.conflict.1"},
      {"/dir.d/file", {}, "/dir.d/file.conflict"},
      {"/a/.hidden", {}, "/a/.conflict.hidden"},
      {"/x.tar.gz", {}, "/x.tar.conflict.gz"},
      {"/x.tar.gz", {"/x.tar.conflict.gz"}, "/x.tar.conflict.1.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Clears the root so names taken by one case do not carry into the next.
    OsDeleteDirectories(root_, false);
    for (const std::string& t : c.taken) Touch(t);
    std::string out = "unchanged";
    EXPECT_EQ(ERR_SUCCESS, MakeConflictFileName(&out, root_, c.path));
    EXPECT_EQ(c.expected, out);
  }
}

TEST_F(ConflictNameTest, GivesUpAfterTheLastTry) {
  Touch("/f.conflict");
  // Takes every name the search may try, f.conflict and f.conflict.1 up to the last number, so
  // none is free.
  for (int n = 1; n < kMaxConflictNameTries; ++n) Touch("/f.conflict." + std::to_string(n));
  std::string out = "unchanged";
  EXPECT_EQ(ERR_FILE_EXIST, MakeConflictFileName(&out, root_, "/f"));
  EXPECT_EQ("unchanged", out);
  // One free name more and it is found.
  OsDeleteFile(root_ + "/f.conflict.9999", false);
  EXPECT_EQ(ERR_SUCCESS, MakeConflictFileName(&out, root_, "/f"));
  // The test takes 9999 as the last number tried.
  EXPECT_EQ("/f.conflict.9999", out);
}

TEST_F(ConflictNameTest, StopsWhenAborting) {
  // With the abort flag set the search returns ERR_CANCELED, and the flag is cleared at once so
  // later tests run.
  AbortAll();
  std::string out = "unchanged";
  EXPECT_EQ(ERR_CANCELED, MakeConflictFileName(&out, root_, "/f"));
  ClearAbortFlag();
  EXPECT_EQ("unchanged", out);
}

TEST(FileChangeTest, PlatformRules) {
  EXPECT_TRUE(IsMtimeChanged(5, 6));
  EXPECT_FALSE(IsMtimeChanged(5, 5));
  // Mtime changes are ignored on Android and iOS; attribute changes are ignored on Android only.
  EXPECT_FALSE(IsMtimeChanged(5, 6, kPlatformAndroid));
  EXPECT_FALSE(IsMtimeChanged(5, 6, kPlatformIos));
  EXPECT_TRUE(IsMtimeChanged(5, 6, kPlatformWindows));
  EXPECT_TRUE(IsAttrChanged(0644, 0600));
  EXPECT_FALSE(IsAttrChanged(0644, 0644));
  EXPECT_FALSE(IsAttrChanged(0644, 0600, kPlatformAndroid));
  EXPECT_TRUE(IsAttrChanged(0644, 0600, kPlatformIos));
}

}  // namespace
}  // namespace qn

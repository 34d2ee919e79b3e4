/*
 * Checks the platform layer's entry operations that act on names relative to an open folder
 * handle: stat, file and folder delete, rename, mtime and permission setting. Each test starts
 * from the same fixture: a four-byte file, an empty folder, a folder holding one file, and two
 * symbolic links into a second temporary folder, so the tests can also check that nothing outside
 * is followed or changed.
 */
#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "kernel/platform/OsDirEntry.h"
#include "kernel/platform/OsFileSystem.h"
#include "platform/TempDir.h"

namespace qn {
namespace test {
namespace {

class OsDirEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // An empty relative part with both flags false opens the temporary folder itself, making and
    // replacing nothing; every test names entries against this handle.
    ASSERT_EQ(0, OsOpenDirectoryBelow(dir_.path(), "", false, false, &handle_));
    WriteText(dir_ / "file", "data");
    ASSERT_EQ(0, OsCreateDirectory(dir_ / "empty", false));
    ASSERT_EQ(0, OsCreateDirectory(dir_ / "full", false));
    WriteText(dir_ / "full/inner", "x");
    WriteText(outside_ / "target", "outside");
    // Both links point out of the tree, so any call that followed one would change |outside_|,
    // which the tests read back.
    ASSERT_EQ(0, symlink((outside_ / "target").c_str(), (dir_ / "link").c_str()));
    ASSERT_EQ(0, symlink(outside_.path().c_str(), (dir_ / "dirlink").c_str()));
  }

  TempDir dir_;
  TempDir outside_;
  OsDirHandle handle_;
};

TEST_F(OsDirEntryTest, StatReportsFilesAndDirectoriesAndNeverFollowsALink) {
  OsFileStat stat;
  ASSERT_EQ(0, OsStatAt(handle_, "file", &stat));
  EXPECT_EQ(kOsTypeFile, stat.type);
  EXPECT_EQ(4, stat.length);
  ASSERT_EQ(0, OsStatAt(handle_, "empty", &stat));
  EXPECT_EQ(kOsTypeDirectory, stat.type);
  // A link is reported as unreadable, whether it points to a file or a folder, rather than stat'ed
  // through.
  EXPECT_EQ(kOsStatUnreadable, OsStatAt(handle_, "link", &stat));
  EXPECT_EQ(kOsStatUnreadable, OsStatAt(handle_, "dirlink", &stat));
  EXPECT_EQ(kOsStatNotFound, OsStatAt(handle_, "missing", &stat));
}

TEST_F(OsDirEntryTest, DeletesRemoveOnlyWhatTheyAreMeantFor) {
  // A missing name counts as deleted; a folder gives -1 with errno EISDIR, so the file delete
  // never removes folders.
  EXPECT_EQ(0, OsDeleteFileAt(handle_, "missing"));
  errno = 0;
  EXPECT_EQ(-1, OsDeleteFileAt(handle_, "empty"));
  EXPECT_EQ(EISDIR, errno);
  EXPECT_EQ(0, OsDeleteFileAt(handle_, "link"));  // the link itself
  EXPECT_FALSE(IsLink(dir_ / "link"));
  EXPECT_EQ("outside", ReadText(outside_ / "target"));
  EXPECT_EQ(0, OsDeleteFileAt(handle_, "file"));
  EXPECT_FALSE(OsExists(dir_ / "file"));

  EXPECT_EQ(0, OsDeleteDirectoryAt(handle_, "missing"));
  // A non-empty folder and a link to a folder both fail and stay in place.
  EXPECT_EQ(-1, OsDeleteDirectoryAt(handle_, "full"));
  EXPECT_EQ("x", ReadText(dir_ / "full/inner"));
  EXPECT_EQ(-1, OsDeleteDirectoryAt(handle_, "dirlink"));
  EXPECT_TRUE(IsLink(dir_ / "dirlink"));
  EXPECT_EQ(0, OsDeleteDirectoryAt(handle_, "empty"));
  EXPECT_FALSE(OsExists(dir_ / "empty"));
}

TEST_F(OsDirEntryTest, RenameReplacesOnlyWhenAsked) {
  WriteText(dir_ / "other", "other");
  EXPECT_EQ(-1, OsRenameAt(handle_, "other", handle_, "file", false));
  EXPECT_EQ("data", ReadText(dir_ / "file"));
  EXPECT_EQ("other", ReadText(dir_ / "other"));
  EXPECT_EQ(0, OsRenameAt(handle_, "other", handle_, "file", true));
  EXPECT_EQ("other", ReadText(dir_ / "file"));
  EXPECT_FALSE(OsExists(dir_ / "other"));
  EXPECT_EQ(0, OsRenameAt(handle_, "file", handle_, "moved", false));
  EXPECT_EQ("other", ReadText(dir_ / "moved"));
}

TEST_F(OsDirEntryTest, TimeAndPermissionBitsAreSetOnTheEntryItself) {
  // The value round-trips exactly, its last three digits included.
  EXPECT_EQ(0, OsSetMtimeAt(handle_, "file", 1600000000123));
  OsFileStat stat;
  ASSERT_EQ(0, OsStatAt(handle_, "file", &stat));
  EXPECT_EQ(1600000000123, stat.mtime);
  // 04751 also asks for setuid, yet only 0751 is read back.
  EXPECT_EQ(0, OsSetFileAttributesAt(handle_, "file", 04751));
  ASSERT_EQ(0, OsStatAt(handle_, "file", &stat));
  EXPECT_EQ(0751, stat.attr);

  // The target's mode is read first, so the comparison below shows the failed call on the link
  // left its target unchanged.
  const int before = OsStat(outside_ / "target", &stat) == 0 ? stat.attr : -1;
  EXPECT_EQ(-1, OsSetFileAttributesAt(handle_, "link", 0777));
  ASSERT_EQ(0, OsStat(outside_ / "target", &stat));
  EXPECT_EQ(before, stat.attr);
}

}  // namespace
}  // namespace test
}  // namespace qn

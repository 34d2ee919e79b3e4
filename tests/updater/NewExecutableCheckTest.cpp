/*
 * Checks CheckNewExecutable, which sorts a path into a NewFileState: the tests find it usable only
 * when the path names a non-empty, executable regular file owned by the caller, inside a folder
 * that no group or other user can write. The tests build each case in a TempDir and compare the
 * result as an int. Ownership cases need root and are skipped otherwise.
 */
#include "updater/NewExecutableCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/TempDir.h"

namespace mirabel {
namespace {

using qn::test::TempDir;
using qn::test::WriteText;

// chmod after writing gives the exact mode whatever the umask is; the path is returned so the call
// can be used inside the case table.
std::string MakeFile(const std::string& path, const std::string& text, mode_t mode) {
  WriteText(path, text);
  chmod(path.c_str(), mode);
  return path;
}

std::string MakeDir(const std::string& path, mode_t mode) {
  // The mode given to mkdir is reduced by the umask, so chmod then sets the intended bits,
  // including sticky.
  mkdir(path.c_str(), 0700);
  chmod(path.c_str(), mode);
  return path;
}

TEST(NewExecutableCheckTest, OnlyANonEmptyExecutableOfOursInAPrivateFolderIsUsable) {
  TempDir root;
  // The temporary root is private, so the file placed straight in it is the usable case.
  std::string mine = root.path();  // mkdtemp: 0700
  std::string build = MakeFile(mine + "/mirabel", "#!/bin/sh\n", 0700);
  std::string shared = MakeDir(root / "shared", 0755);
  std::string sticky = MakeDir(root / "sticky", 01777);
  std::string group = MakeDir(root / "group", 0770);
  MakeDir(root / "dir", 0700);
  // A link to the usable file still counts as not regular, so the link is not followed.
  ASSERT_EQ(0, symlink(build.c_str(), (root / "link").c_str()));

  struct Case {
    std::string path;
    NewFileState want;
  };
  const Case cases[] = {
      {build, NewFileState::kUsable},
      {"", NewFileState::kNoPath},
      {root / "none", NewFileState::kMissing},
      {root / "none/mirabel", NewFileState::kMissing},
      {MakeFile(root / "empty", "", 0700), NewFileState::kEmpty},
      {MakeFile(root / "text", "data", 0600), NewFileState::kNotExecutable},
      {root / "dir", NewFileState::kNotRegular},
      {root / "link", NewFileState::kNotRegular},
      {MakeFile(shared + "/mirabel", "#!/bin/sh\n", 0700), NewFileState::kSharedDirectory},
      {MakeFile(sticky + "/mirabel", "#!/bin/sh\n", 0700), NewFileState::kSharedDirectory},
      {MakeFile(group + "/mirabel", "#!/bin/sh\n", 0700), NewFileState::kSharedDirectory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.want), static_cast<int>(CheckNewExecutable(c.path))) << c.path;
  }
}

TEST(NewExecutableCheckTest, AnotherUsersFileOrFolderIsRefused) {
  // Giving files to another owner needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  TempDir root;
  std::string theirs = MakeFile(root / "theirs", "#!/bin/sh\n", 0755);
  ASSERT_EQ(0, chown(theirs.c_str(), 65534, 65534));
  std::string folder = MakeDir(root / "folder", 0700);
  std::string inside = MakeFile(folder + "/mirabel", "#!/bin/sh\n", 0700);
  // The folder changes owner after the file is made inside it, so the file stays the caller's
  // while the folder is not, and the result is kSharedDirectory.
  ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534));

  EXPECT_EQ(static_cast<int>(NewFileState::kNotOwned),
            static_cast<int>(CheckNewExecutable(theirs)));
  EXPECT_EQ(static_cast<int>(NewFileState::kSharedDirectory),
            static_cast<int>(CheckNewExecutable(inside)));
}

}  // namespace
}  // namespace mirabel

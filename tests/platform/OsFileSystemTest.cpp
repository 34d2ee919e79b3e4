/*
 * Tests the path-based file system layer: existence checks, deleting files and trees, moving
 * entries to the desktop trash, making folders with parents, opening a folder below a root without
 * passing links, renaming, stat, the permission and time setters, and temporary names. A readdir
 * defined here can make directory listings fail on demand, and EscapeFixture builds a tree whose
 * links point outside it, so tests can prove the code neither follows those links nor writes
 * beyond the tree. The trash tests point XDG_DATA_HOME at a temporary folder for each test and
 * restore it afterwards.
 */
#include "kernel/platform/OsFileSystem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/platform/OsFile.h"
#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsTrash.h"
#include "platform/TempDir.h"

// While 0 or more, readdir in this program fails with EIO once that many
// more entries have been read.
std::atomic<int> g_readdir_failures_after{-1};

// Defined in the program, this readdir is the one every caller gets, the code under test included.
// While the count is above 0 each call lowers it by one and reads; at 0 it fails with EIO without
// reading. With the count set to 4, four calls succeed and the fifth fails.
extern "C" struct dirent* readdir(DIR* dir) {
  using Readdir = struct dirent* (*)(DIR*);
  // RTLD_NEXT finds the next definition in search order, the C library's own; the lookup happens
  // once, on the first call.
  static Readdir real = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
  // At the default -1 the count never changes and every call is simply forwarded.
  int left = g_readdir_failures_after.load();
  if (left == 0) {
    errno = EIO;
    return nullptr;
  }
  if (left > 0) g_readdir_failures_after = left - 1;
  return real(dir);
}

namespace qn {
namespace {

using test::IsLink;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// A tree with a link to a folder outside it and a link to a file outside it.
struct EscapeFixture {
  // Layout: outside/inner/keep and outside/keep hold known text, tree/sub/own is the tree's own
  // file, tree/sub/dirlink links to the outside folder and tree/filelink to outside/keep.
  EscapeFixture() {
    mkdir((outside / "inner").c_str(), 0755);
    WriteText(outside / "inner/keep", "outside file");
    WriteText(outside / "keep", "outside top");
    mkdir((tree / "sub").c_str(), 0755);
    WriteText(tree / "sub/own", "tree file");
    symlink(outside.path().c_str(), (tree / "sub/dirlink").c_str());
    symlink((outside / "keep").c_str(), (tree / "filelink").c_str());
  }
  // A delete, create or write that went through either link would remove or change one of these
  // two files.
  void ExpectOutsideIntact() const {
    EXPECT_EQ("outside file", ReadText(outside / "inner/keep"));
    EXPECT_EQ("outside top", ReadText(outside / "keep"));
  }
  TempDir tree;
  TempDir outside;
};

TEST(OsFileSystemTest, ExistenceTestsDoNotFollowLinks) {
  EscapeFixture f;
  symlink((f.tree / "nowhere").c_str(), (f.tree / "dangling").c_str());
  // A link counts as an existing file whatever it points to: dirlink is a file, not a folder, and
  // even the dangling link exists; a path below a plain file does not exist.
  struct Case {
    std::string path;
    bool exists, file, dir;
  } cases[] = {
      {f.tree / "sub", true, false, true},
      {f.tree / "sub/own", true, true, false},
      {f.tree / "sub/dirlink", true, true, false},
      {f.tree / "filelink", true, true, false},
      {f.tree / "dangling", true, true, false},
      {f.tree / "missing", false, false, false},
      {f.tree / "sub/own/below", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.exists, OsExists(c.path)) << c.path;
    EXPECT_EQ(c.file, OsFileExists(c.path)) << c.path;
    EXPECT_EQ(c.dir, OsDirExists(c.path)) << c.path;
  }
}

TEST(OsFileSystemTest, DeleteFile) {
  TempDir dir;
  // A missing file is success whether or not the flag asks for the trash.
  EXPECT_EQ(0, OsDeleteFile(dir / "missing", false));
  EXPECT_EQ(0, OsDeleteFile(dir / "missing", true));
  WriteText(dir / "f", "x");
  EXPECT_EQ(0, OsDeleteFile(dir / "f", false));
  EXPECT_FALSE(OsExists(dir / "f"));
  WriteText(dir / "ro", "x");
  // A read-only mode does not stop the delete.
  chmod((dir / "ro").c_str(), 0444);
  EXPECT_EQ(0, OsDeleteFile(dir / "ro", false));
  EXPECT_FALSE(OsExists(dir / "ro"));
  mkdir((dir / "d").c_str(), 0755);
  // A folder is refused with -1 and left in place.
  EXPECT_EQ(-1, OsDeleteFile(dir / "d", false));
  EXPECT_TRUE(OsDirExists(dir / "d"));
}

TEST(OsFileSystemTest, DeleteFileRemovesALinkNotItsTarget) {
  EscapeFixture f;
  EXPECT_EQ(0, OsDeleteFile(f.tree / "filelink", false));
  EXPECT_EQ(0, OsDeleteFile(f.tree / "sub/dirlink", false));
  EXPECT_FALSE(OsExists(f.tree / "filelink"));
  EXPECT_FALSE(OsExists(f.tree / "sub/dirlink"));
  f.ExpectOutsideIntact();
}

// Each test gets its own home trash: XDG_DATA_HOME points into |data_| while the test runs, and
// TearDown puts back the old value or removes the variable if it was unset.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_DATA_HOME");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("XDG_DATA_HOME", (data_ / "share").c_str(), 1);
  }
  void TearDown() override {
    if (had_old_) {
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  std::string Trash() const { return data_ / "share/Trash"; }

  TempDir data_;  // same file system as |work_|: both under /tmp
  TempDir work_;
  bool had_old_ = false;
  std::string old_;
};

TEST_F(TrashTest, MovesEntriesWithTheirRecords) {
  // The home trash is the Trash folder under XDG_DATA_HOME.
  EXPECT_EQ(Trash(), OsHomeTrashDir());
  WriteText(work_ / "my file%.txt", "first");
  ASSERT_EQ(0, OsDeleteFile(work_ / "my file%.txt", true));
  EXPECT_FALSE(OsExists(work_ / "my file%.txt"));
  EXPECT_EQ("first", ReadText(Trash() + "/files/my file%.txt"));
  std::string info = ReadText(Trash() + "/info/my file%.txt.trashinfo");
  // The info file must be exactly three lines: the header, the original path, and a date and time
  // to the second with no zone.
  std::regex pattern("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(info, match, pattern)) << info;
  // The stored path is percent-encoded: "my file%.txt" becomes "my%20file%25.txt", the space as
  // %20 and the percent sign as %25, while the name under files/ stays raw.
  EXPECT_EQ(work_.path() + "/my%20file%25.txt", match[1].str());

  // The same name again gets a new one; the first stays.
  WriteText(work_ / "my file%.txt", "second");
  // A second entry of the same name takes the suffix .2 in files/ and a matching .2.trashinfo in
  // info/, and the first is not overwritten.
  ASSERT_EQ(0, OsDeleteFile(work_ / "my file%.txt", true));
  EXPECT_EQ("first", ReadText(Trash() + "/files/my file%.txt"));
  EXPECT_EQ("second", ReadText(Trash() + "/files/my file%.txt.2"));
  EXPECT_TRUE(OsFileExists(Trash() + "/info/my file%.txt.2.trashinfo"));

  // A directory goes whole.
  mkdir((work_ / "d").c_str(), 0755);
  WriteText(work_ / "d/inside", "i");
  // A folder moves with its contents.
  ASSERT_EQ(0, OsDeleteFile(work_ / "d", true));
  EXPECT_EQ("i", ReadText(Trash() + "/files/d/inside"));

  struct stat st;
  ASSERT_EQ(0, stat(Trash().c_str(), &st));
  // The trash folder made by the call is private to its owner, mode 0700.
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST_F(TrashTest, TrashesALinkNotItsTarget) {
  TempDir outside;
  WriteText(outside / "keep", "k");
  symlink((outside / "keep").c_str(), (work_ / "link").c_str());
  ASSERT_EQ(0, OsDeleteFile(work_ / "link", true));
  EXPECT_FALSE(OsExists(work_ / "link"));
  // The link itself lands in the trash, and its target keeps its text.
  EXPECT_TRUE(IsLink(Trash() + "/files/link"));
  EXPECT_EQ("k", ReadText(outside / "keep"));
}

TEST_F(TrashTest, RefusesATrashFolderThatIsALink) {
  TempDir elsewhere;
  mkdir((data_ / "share").c_str(), 0700);
  // With Trash itself a link to another folder, the delete fails, the file stays, and nothing is
  // made in the link's target.
  symlink(elsewhere.path().c_str(), Trash().c_str());
  WriteText(work_ / "f", "x");
  EXPECT_EQ(-1, OsDeleteFile(work_ / "f", true));
  EXPECT_EQ("x", ReadText(work_ / "f"));
  EXPECT_FALSE(OsExists(elsewhere / "files"));
  EXPECT_FALSE(OsExists(elsewhere / "info"));
}

TEST_F(TrashTest, DataFolderMayBeALink) {
  TempDir real;
  // A link above the trash, at the data folder, is followed, and the link stays.
  symlink(real.path().c_str(), (data_ / "share").c_str());
  WriteText(work_ / "f", "x");
  ASSERT_EQ(0, OsDeleteFile(work_ / "f", true));
  EXPECT_EQ("x", ReadText(real / "Trash/files/f"));
  EXPECT_TRUE(IsLink(data_ / "share"));
}

TEST_F(TrashTest, OtherFileSystemUsesTheTrashAtItsTop) {
  // A file on another file system goes to .Trash-<uid> at that file system's top, here /dev/shm,
  // and its info path is relative to that top: the folder's own name plus "/f".
  std::string top_trash = "/dev/shm/.Trash-" + std::to_string(getuid());
  struct stat shm, tmp;
  // The test runs only when /dev/shm has a device number different from both /tmp and /, so the
  // file and the home trash really lie on different file systems.
  if (stat("/dev/shm", &shm) != 0 || stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      stat("/", &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no separate file system at /dev/shm";
  }
  // An existing top trash is left alone, since the test deletes the one it made at the end.
  if (OsExists(top_trash)) GTEST_SKIP() << top_trash << " belongs to someone else";
  char pattern[] = "/dev/shm/mirabel-files-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  std::string other = pattern;
  std::string name = other.substr(other.rfind('/') + 1);
  WriteText(other + "/f", "on shm");
  EXPECT_EQ(0, OsDeleteFile(other + "/f", true));
  EXPECT_FALSE(OsExists(other + "/f"));
  EXPECT_EQ("on shm", ReadText(top_trash + "/files/f"));
  EXPECT_NE(std::string::npos,
            ReadText(top_trash + "/info/f.trashinfo").find("Path=" + name + "/f\n"));
  EXPECT_FALSE(OsExists(Trash() + "/files/f"));
  OsDeleteDirectories(top_trash, true);
  OsDeleteDirectories(other, true);
}

TEST(OsFileSystemTest, DeleteDirectory) {
  TempDir dir;
  mkdir((dir / "empty").c_str(), 0755);
  // Deleting a folder that is already gone succeeds again; a non-empty folder fails and stays.
  EXPECT_EQ(0, OsDeleteDirectory(dir / "empty"));
  EXPECT_EQ(0, OsDeleteDirectory(dir / "empty"));
  mkdir((dir / "full").c_str(), 0755);
  WriteText(dir / "full/f", "x");
  EXPECT_EQ(-1, OsDeleteDirectory(dir / "full"));
  EXPECT_TRUE(OsDirExists(dir / "full"));
}

TEST(OsFileSystemTest, DeleteDirectories) {
  TempDir dir;
  EXPECT_EQ(0, OsDeleteDirectories(dir / "missing", true));
  std::string root = dir / "root";
  ASSERT_EQ(0, OsCreateDirectory(root + "/a/b/c", false));
  WriteText(root + "/a/b/c/f", "x");
  WriteText(root + "/a/g", "x");
  WriteText(root + "/h", "x");
  // With the flag false the root's contents go and the root stays; with true the root goes too.
  EXPECT_EQ(0, OsDeleteDirectories(root, false));
  EXPECT_TRUE(OsDirExists(root));
  EXPECT_FALSE(OsExists(root + "/a"));
  EXPECT_FALSE(OsExists(root + "/h"));
  EXPECT_EQ(0, OsDeleteDirectories(root, true));
  EXPECT_FALSE(OsExists(root));

  WriteText(dir / "file", "x");
  // A file given as the root: false leaves it, true removes it.
  EXPECT_EQ(0, OsDeleteDirectories(dir / "file", false));
  EXPECT_TRUE(OsFileExists(dir / "file"));
  EXPECT_EQ(0, OsDeleteDirectories(dir / "file", true));
  EXPECT_FALSE(OsExists(dir / "file"));
}

TEST(OsFileSystemTest, DeleteDirectoriesFailsWhenTheListingBreaksOff) {
  TempDir dir;
  std::string root = dir / "root";
  ASSERT_EQ(0, OsCreateDirectory(root + "/sub", false));
  for (const char* name : {"a", "b", "c", "d", "sub/e"}) WriteText(root + "/" + name, "x");
  // "." and ".." are among the first entries read.
  g_readdir_failures_after = 4;
  // A listing cut short must be a failure, not taken as its end.
  EXPECT_EQ(-1, OsDeleteDirectories(root, false));
  // The count goes back to -1 so readdir forwards again, and the second call clears everything.
  g_readdir_failures_after = -1;
  EXPECT_TRUE(OsFileExists(root + "/sub/e"));
  EXPECT_EQ(0, OsDeleteDirectories(root, false));
  EXPECT_FALSE(OsExists(root + "/sub"));
}

TEST(OsFileSystemTest, DeleteDirectoriesNeverDescendsThroughLinks) {
  EscapeFixture f;
  // The tree's contents go, both links included, but nothing is removed through them.
  EXPECT_EQ(0, OsDeleteDirectories(f.tree.path(), false));
  EXPECT_FALSE(OsExists(f.tree / "sub"));
  EXPECT_FALSE(OsExists(f.tree / "filelink"));
  f.ExpectOutsideIntact();

  // A root that is itself a link: the link goes, never what it points to.
  symlink(f.outside.path().c_str(), (f.tree / "rootlink").c_str());
  // With a link as the root, false removes nothing, not even the link; true removes only the link.
  EXPECT_EQ(0, OsDeleteDirectories(f.tree / "rootlink", false));
  EXPECT_TRUE(IsLink(f.tree / "rootlink"));
  EXPECT_EQ(0, OsDeleteDirectories(f.tree / "rootlink", true));
  EXPECT_FALSE(OsExists(f.tree / "rootlink"));
  f.ExpectOutsideIntact();
}

TEST(OsFileSystemTest, CreateDirectoryWithParents) {
  TempDir dir;
  mkdir((dir / "a").c_str(), 0755);
  // The missing levels b and c are made; asking again for an existing folder is success.
  EXPECT_EQ(0, OsCreateDirectory(dir / "a/b/c", false));
  EXPECT_TRUE(OsDirExists(dir / "a/b"));
  EXPECT_TRUE(OsDirExists(dir / "a/b/c"));
  EXPECT_EQ(0, OsCreateDirectory(dir / "a/b/c", false));

  WriteText(dir / "a/b/c/d", "in the way");
  // A file where the folder or one of its parents should be fails without the flag; with it the
  // file is deleted and replaced by folders.
  EXPECT_EQ(-1, OsCreateDirectory(dir / "a/b/c/d", false));
  EXPECT_EQ(-1, OsCreateDirectory(dir / "a/b/c/d/e", false));
  EXPECT_TRUE(OsFileExists(dir / "a/b/c/d"));
  EXPECT_EQ(0, OsCreateDirectory(dir / "a/b/c/d/e", true));
  EXPECT_TRUE(OsDirExists(dir / "a/b/c/d/e"));

  // Relative paths and names that look like drives are plain names here.
  char* here = get_current_dir_name();
  ASSERT_NE(nullptr, here);
  const std::string cwd = here;
  free(here);
  // The working directory belongs to the whole process, so it is restored right after the two
  // calls.
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  // "C:/x" and "C:" are ordinary relative names: a folder "C:" with "x" in it is made under |dir|.
  EXPECT_EQ(0, OsCreateDirectory("C:/x", false));
  EXPECT_EQ(0, OsCreateDirectory("C:", false));
  ASSERT_EQ(0, chdir(cwd.c_str()));
  EXPECT_TRUE(OsDirExists(dir / "C:/x"));
}

TEST(OsFileSystemTest, CreateDirectoryTreatsANamedLinkAsAFileInTheWay) {
  EscapeFixture f;
  // A link in the folder's place, even one to a folder, is a file in the way: refused without the
  // flag, replaced by a real folder with it.
  EXPECT_EQ(-1, OsCreateDirectory(f.tree / "sub/dirlink", false));
  EXPECT_TRUE(IsLink(f.tree / "sub/dirlink"));
  EXPECT_EQ(0, OsCreateDirectory(f.tree / "sub/dirlink", true));
  EXPECT_TRUE(OsDirExists(f.tree / "sub/dirlink"));
  EXPECT_EQ(-1, OsCreateDirectory(f.tree / "filelink/x", false));
  EXPECT_EQ(0, OsCreateDirectory(f.tree / "filelink/x", true));
  EXPECT_TRUE(OsDirExists(f.tree / "filelink/x"));
  f.ExpectOutsideIntact();
  std::vector<std::string> outside_entries;
  for (const char* name : {"inner", "keep", "x"}) {
    if (OsExists(f.outside / name)) outside_entries.push_back(name);
  }
  // Only the two original names exist outside: no "x" was made through the file link.
  EXPECT_EQ((std::vector<std::string>{"inner", "keep"}), outside_entries);
}

TEST(OsFileSystemTest, CreateDirectoryPassesThroughALinkedParent) {
  // A folder reached through a link (a home or a tree root that is a link)
  // stays usable, and the link is never removed, whatever the flag says.
  TempDir dir;
  TempDir real;
  symlink(real.path().c_str(), (dir / "linked").c_str());
  EXPECT_EQ(0, OsCreateDirectory(dir / "linked/a/b", false));
  EXPECT_EQ(0, OsCreateDirectory(dir / "linked/c", true));
  EXPECT_TRUE(IsLink(dir / "linked"));
  EXPECT_TRUE(OsDirExists(real / "a/b"));
  EXPECT_TRUE(OsDirExists(real / "c"));
  // A dangling link in a parent's place is a file in the way.
  symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
  EXPECT_EQ(-1, OsCreateDirectory(dir / "dangling/a", false));
  EXPECT_EQ(0, OsCreateDirectory(dir / "dangling/a", true));
  EXPECT_TRUE(OsDirExists(dir / "dangling/a"));
  // The dangling link is replaced by a real folder; its target "nowhere" is never created.
  EXPECT_FALSE(OsExists(dir / "nowhere"));
}

// Opens the directory |relative| below |root| and writes |name| in it.
int WriteBelow(const std::string& root, const std::string& relative, bool create,
               bool delete_in_way, const std::string& name) {
  // Each failing step has its own result: -1 opening the folder, -2 opening the file in it, -3
  // writing the five bytes, so a case table can tell them apart.
  OsDirHandle dir;
  if (OsOpenDirectoryBelow(root, relative, create, delete_in_way, &dir) != 0) return -1;
  OsFile file;
  if (file.OpenAt(dir, name, "wb") != 0) return -2;
  return file.Write("below", 5) == 5 ? 0 : -3;
}

TEST(OsFileSystemTest, OpenDirectoryBelowNeverPassesALink) {
  // A leading slash in |relative| is optional; a link or file on the way fails unless
  // delete_in_way replaces it with a real folder; without create, a link as the last folder fails
  // even with delete_in_way; a ".." segment is refused; "/" alone names the root.
  struct Case {
    const char* name;
    const char* relative;
    bool create;
    bool delete_in_way;
    int result;
    const char* written;  // below the tree, when the write succeeded
  } cases[] = {
      {"plain chain", "/sub/new/deeper", true, false, 0, "sub/new/deeper/f"},
      {"existing folder, nothing made", "sub", false, false, 0, "sub/f"},
      {"missing without create", "/sub/absent", false, false, -1, nullptr},
      {"link to a folder in the middle", "/sub/dirlink/inner", true, false, -1, nullptr},
      {"link replaced by a folder", "/sub/dirlink/inner", true, true, 0, "sub/dirlink/inner/f"},
      {"link to a file in the way", "filelink/x", true, true, 0, "filelink/x/f"},
      {"file in the way", "/sub/own/x", true, false, -1, nullptr},
      {"file replaced by a folder", "/sub/own/x", true, true, 0, "sub/own/x/f"},
      {"link as the last folder", "sub/dirlink", false, true, -1, nullptr},
      {"climbing segment", "/sub/../sub", true, true, -1, nullptr},
      {"the root itself", "/", false, false, 0, "f"},
  };
  // Each case gets a fresh fixture, since successful cases replace links and files in the tree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EscapeFixture f;
    EXPECT_EQ(c.result, WriteBelow(f.tree.path(), c.relative, c.create, c.delete_in_way, "f"));
    if (c.written != nullptr) {
      EXPECT_EQ("below", ReadText(f.tree / c.written));
      EXPECT_TRUE(OsDirExists(OsDirName(f.tree / c.written)));
    }
    f.ExpectOutsideIntact();
    // No "f" or "x" may appear outside, the places a followed link would have put them.
    EXPECT_FALSE(OsExists(f.outside / "inner/f"));
    EXPECT_FALSE(OsExists(f.outside / "x"));
  }
}

TEST(OsFileSystemTest, OpenDirectoryBelowTakesTheRootAsGiven) {
  // A root that is missing is made; a root reached through a link is used.
  TempDir dir;
  EXPECT_EQ(0, WriteBelow(dir / "new/root", "a", true, false, "f"));
  EXPECT_EQ("below", ReadText(dir / "new/root/a/f"));
  TempDir real;
  symlink(real.path().c_str(), (dir / "linked").c_str());
  EXPECT_EQ(0, WriteBelow(dir / "linked", "/b", true, false, "f"));
  EXPECT_EQ("below", ReadText(real / "b/f"));
  EXPECT_TRUE(IsLink(dir / "linked"));
  // A missing root without create fails at the folder step.
  EXPECT_EQ(-1, WriteBelow(dir / "missing", "", false, false, "f"));
  // The entry itself: one component, never a link.
  OsDirHandle handle;
  ASSERT_EQ(0, OsOpenDirectoryBelow(dir.path(), "", false, false, &handle));
  symlink((real / "b/f").c_str(), (dir / "filelink").c_str());
  OsFile file;
  EXPECT_EQ(-1, file.OpenAt(handle, "filelink", "wb"));
  // A path through the linked folder and ".." are refused too, and the text read back shows the
  // link was not written through.
  EXPECT_EQ(-1, file.OpenAt(handle, "linked/b/f", "wb"));
  EXPECT_EQ(-1, file.OpenAt(handle, "..", "wb"));
  EXPECT_EQ("below", ReadText(real / "b/f"));
}

TEST(OsFileSystemTest, LinkFreeBelowFindsLinksOnTheWay) {
  EscapeFixture f;
  const std::string& root = f.tree.path();
  mkdir((f.tree / "sub/real").c_str(), 0755);
  // |path| must be |root| or lie below it on whole components, with no link on the way and no "."
  // or ".." segment; the last component may be a link, and missing levels or a file in the way are
  // left to the caller.
  struct Case {
    std::string path;
    bool expected;
  } cases[] = {
      {root, true},
      {root + "/", true},
      {f.tree / "sub/own", true},
      {f.tree / "sub/real/x/y/z", true},         // missing below: created as real folders
      {f.tree / "sub/dirlink", true},            // the last component is the callee's care
      {f.tree / "sub/dirlink/keep", false},
      {f.tree / "sub/dirlink/inner/keep", false},
      {f.tree / "filelink/x", false},
      {f.tree / "sub/own/x", true},              // a file in the way: the write fails itself
      {f.tree / "sub/../sub/dirlink/keep", false},
      {f.tree / "sub/./own", false},
      {root + "x/sub", false},                   // a sibling that shares the prefix
      {f.outside / "keep", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, OsIsLinkFreeBelow(root, c.path)) << c.path;
  }
  // A trailing slash on the root changes nothing; an empty root admits nothing.
  EXPECT_TRUE(OsIsLinkFreeBelow(root + "/", f.tree / "sub/own"));
  EXPECT_FALSE(OsIsLinkFreeBelow(root + "/", f.tree / "sub/dirlink/keep"));
  EXPECT_FALSE(OsIsLinkFreeBelow("", "/x"));
}

// Eight threads make the same six-level chain at once, and each must get success even when another
// thread made a level first.
TEST(OsFileSystemTest, CreateDirectoryRacesAllSucceed) {
  TempDir dir;
  std::string path = dir / "p/q/r/s/t/u";
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (OsCreateDirectory(path, false) != 0) ++failures;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_TRUE(OsDirExists(path));
}

TEST(OsFileSystemTest, RenameCreatesMissingParents) {
  TempDir dir;
  WriteText(dir / "src", "data");
  // Missing parents of the target are made, for a file and for a folder alike.
  EXPECT_EQ(0, OsRename(dir / "src", dir / "x/y/z/dst", false));
  EXPECT_EQ("data", ReadText(dir / "x/y/z/dst"));
  EXPECT_FALSE(OsExists(dir / "src"));

  mkdir((dir / "d").c_str(), 0755);
  WriteText(dir / "d/inner", "i");
  EXPECT_EQ(0, OsRename(dir / "d", dir / "m/n/d2", false));
  EXPECT_EQ("i", ReadText(dir / "m/n/d2/inner"));
  // A missing source with an existing parent is not retried.
  EXPECT_EQ(-1, OsRename(dir / "gone", dir / "m/other", false));
  EXPECT_EQ(-1, OsRename(dir / "gone", "plainname", false));
  // Nor with a missing parent: no folder is left behind.
  EXPECT_EQ(-1, OsRename(dir / "gone", dir / "p/q/r", false));
  // errno stays ENOENT from the missing source.
  EXPECT_EQ(ENOENT, errno);
  EXPECT_FALSE(OsExists(dir / "p"));
}

TEST(OsFileSystemTest, RenameOverwritesOnlyWhenAsked) {
  TempDir dir;
  WriteText(dir / "src", "new");
  WriteText(dir / "dst", "old");
  // Without overwrite an existing target blocks the rename, and both files keep their text.
  EXPECT_EQ(-1, OsRename(dir / "src", dir / "dst", false));
  EXPECT_EQ("old", ReadText(dir / "dst"));
  EXPECT_EQ("new", ReadText(dir / "src"));
  EXPECT_EQ(0, OsRename(dir / "src", dir / "dst", true));
  EXPECT_EQ("new", ReadText(dir / "dst"));
  EXPECT_FALSE(OsExists(dir / "src"));

  // An empty directory in the way is not replaced either.
  mkdir((dir / "d1").c_str(), 0755);
  mkdir((dir / "d2").c_str(), 0755);
  EXPECT_EQ(-1, OsRename(dir / "d1", dir / "d2", false));
  EXPECT_TRUE(OsDirExists(dir / "d1"));
}

TEST(OsFileSystemTest, RenameWithoutOverwriteHasOneWinner) {
  TempDir dir;
  // Each round, eight threads rename different sources onto one missing target without overwrite;
  // exactly one must win, the target holds its text, and only its source is gone. Twenty rounds
  // give the race more chances to show.
  for (int round = 0; round < 20; ++round) {
    const int kThreads = 8;
    std::string target = dir / ("target" + std::to_string(round));
    for (int i = 0; i < kThreads; ++i) {
      WriteText(dir / ("src" + std::to_string(i)), "from " + std::to_string(i));
    }
    std::atomic<int> winners{0};
    std::atomic<int> winner{-1};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        if (OsRename(dir / ("src" + std::to_string(i)), target, false) == 0) {
          ++winners;
          winner = i;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(1, winners.load());
    EXPECT_EQ("from " + std::to_string(winner.load()), ReadText(target));
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(i != winner.load(), OsExists(dir / ("src" + std::to_string(i))));
    }
  }
}

TEST(OsFileSystemTest, RenameAcrossFileSystemsCopies) {
  TempDir dir;
  char pattern[] = "/dev/shm/mirabel-files-XXXXXX";
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  std::string other = pattern;
  struct stat a, b;
  stat(dir.path().c_str(), &a);
  stat(other.c_str(), &b);
  // The same device number means no second file system, so the test cleans up and skips.
  if (a.st_dev == b.st_dev) {
    OsDeleteDirectories(other, true);
    GTEST_SKIP() << "/dev/shm is on the same file system as /tmp";
  }
  WriteText(other + "/src", "across");
  chmod((other + "/src").c_str(), 0640);
  ASSERT_EQ(0, OsSetMtime(other + "/src", 1500000000123LL));
  WriteText(dir / "taken", "keep");
  // The copying path keeps the no-overwrite rule: the target keeps its text and the source stays.
  EXPECT_EQ(-1, OsRename(other + "/src", dir / "taken", false));
  EXPECT_EQ("keep", ReadText(dir / "taken"));
  EXPECT_TRUE(OsExists(other + "/src"));

  // The missing parent "sub" is made here too, and the copy keeps mode 0640 and the mtime.
  EXPECT_EQ(0, OsRename(other + "/src", dir / "sub/moved", false));
  EXPECT_FALSE(OsExists(other + "/src"));
  OsFileStat st;
  ASSERT_EQ(0, OsStat(dir / "sub/moved", &st));
  EXPECT_EQ("across", ReadText(dir / "sub/moved"));
  EXPECT_EQ(0640, st.attr);
  EXPECT_EQ(1500000000123LL, st.mtime);

  WriteText(other + "/src2", "replaces");
  EXPECT_EQ(0, OsRename(other + "/src2", dir / "taken", true));
  EXPECT_EQ("replaces", ReadText(dir / "taken"));
  // No temporary copy is left beside the targets.
  for (const std::string& folder : {dir.path(), dir / "sub"}) {
    DIR* listing = opendir(folder.c_str());
    ASSERT_NE(nullptr, listing);
    while (struct dirent* entry = readdir(listing)) {
      EXPECT_NE(0, strncmp(entry->d_name, ".qntm", 5)) << entry->d_name;
    }
    closedir(listing);
  }

  // A directory cannot move across file systems.
  mkdir((other + "/d").c_str(), 0755);
  // A folder is not moved across file systems: -1, and the source stays.
  EXPECT_EQ(-1, OsRename(other + "/d", dir / "d", false));
  EXPECT_TRUE(OsDirExists(other + "/d"));
  OsDeleteDirectories(other, true);
}

TEST(OsFileSystemTest, Stat) {
  TempDir dir;
  WriteText(dir / "f", "12345");
  chmod((dir / "f").c_str(), 0640);
  OsFileStat st;
  // A field the call does not fill keeps its value: alias stays "kept".
  st.alias = "kept";
  ASSERT_EQ(0, OsStat(dir / "f", &st));
  EXPECT_EQ(kOsTypeFile, st.type);
  EXPECT_EQ(5, st.length);
  EXPECT_EQ(0640, st.attr);
  // path is the argument as given: "dir//" comes back with both slashes.
  EXPECT_EQ(dir / "f", st.path);
  EXPECT_EQ("kept", st.alias);

  ASSERT_EQ(0, OsStat(dir.path() + "//", &st));
  EXPECT_EQ(kOsTypeDirectory, st.type);
  // A folder reports length 0 and the temporary folder's mode 0700.
  EXPECT_EQ(0, st.length);
  EXPECT_EQ(0700, st.attr);
  EXPECT_EQ(dir.path() + "//", st.path);

  OsFileStat untouched;
  // A missing path or one below a file is not found; a link or a FIFO is unreadable. On failure
  // the struct keeps its defaults, mtime -1 and an empty path.
  EXPECT_EQ(kOsStatNotFound, OsStat(dir / "missing", &untouched));
  EXPECT_EQ(kOsStatNotFound, OsStat(dir / "f/below", &untouched));
  symlink((dir / "f").c_str(), (dir / "link").c_str());
  EXPECT_EQ(kOsStatUnreadable, OsStat(dir / "link", &untouched));
  mkfifo((dir / "fifo").c_str(), 0600);
  EXPECT_EQ(kOsStatUnreadable, OsStat(dir / "fifo", &untouched));
  EXPECT_EQ(-1, untouched.mtime);
  EXPECT_TRUE(untouched.path.empty());
}

TEST(OsFileSystemTest, SetFileAttributes) {
  TempDir dir;
  WriteText(dir / "f", "x");
  chmod((dir / "f").c_str(), 04644);
  // Starting from 04644, setuid plus 0644, setting 0600 replaces only the permission bits.
  EXPECT_EQ(0, OsSetFileAttributes(dir / "f", 0600));
  struct stat st;
  stat((dir / "f").c_str(), &st);
  EXPECT_EQ(04600u, st.st_mode & 07777);  // bits outside the mask stay

  // The current value writes nothing: the change time does not move.
  struct stat before;
  stat((dir / "f").c_str(), &before);
  // The 20 ms pause makes any second chmod show as a later change time.
  usleep(20000);
  EXPECT_EQ(0, OsSetFileAttributes(dir / "f", 0600));
  stat((dir / "f").c_str(), &st);
  EXPECT_EQ(before.st_ctim.tv_sec, st.st_ctim.tv_sec);
  EXPECT_EQ(before.st_ctim.tv_nsec, st.st_ctim.tv_nsec);

  mkdir((dir / "d").c_str(), 0755);
  EXPECT_EQ(0, OsSetFileAttributes(dir / "d", 0700));
  OsFileStat fs;
  OsStat(dir / "d", &fs);
  EXPECT_EQ(0700, fs.attr);
  EXPECT_EQ(-1, OsSetFileAttributes(dir / "missing", 0600));
}

TEST(OsFileSystemTest, SettersNeverWriteThroughALink) {
  EscapeFixture f;
  struct stat before, after;
  stat((f.outside / "keep").c_str(), &before);
  // The mode setter fails on a link, and whatever the mtime setter returns, the target's mode and
  // mtime stay.
  EXPECT_EQ(-1, OsSetFileAttributes(f.tree / "filelink", 0777));
  OsSetMtime(f.tree / "filelink", 1000);
  stat((f.outside / "keep").c_str(), &after);
  EXPECT_EQ(before.st_mode, after.st_mode);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

TEST(OsFileSystemTest, SetMtime) {
  TempDir dir;
  WriteText(dir / "f", "x");
  mkdir((dir / "d").c_str(), 0755);
  // 0 and the negative -1500 round-trip exactly as well, for files and folders.
  for (int64_t mtime : {int64_t{1234567890123}, int64_t{0}, int64_t{-1500}}) {
    for (const std::string& path : {dir / "f", dir / "d"}) {
      EXPECT_EQ(0, OsSetMtime(path, mtime));
      OsFileStat st;
      ASSERT_EQ(0, OsStat(path, &st));
      EXPECT_EQ(mtime, st.mtime) << path;
    }
  }
  EXPECT_EQ(-1, OsSetMtime(dir / "missing", 1000));
}

TEST(OsFileSystemTest, HiddenAttributeNeedsAnEntry) {
  TempDir dir;
  WriteText(dir / ".qntm1", "x");
  // Only the return value is checked: success on an existing file, -1 on a missing one.
  EXPECT_EQ(0, OsAddHiddenAttr(dir / ".qntm1"));
  EXPECT_EQ(-1, OsAddHiddenAttr(dir / "missing"));
}

TEST(OsFileSystemTest, TempPathNamesAndTakesAFreshName) {
  TempDir dir;
  std::string out;
  // The name is the prefix plus five digits directly under |dir|, and the folder already exists on
  // return, so the name is taken, not just chosen.
  ASSERT_TRUE(OsGetTempPath(dir.path(), ".qntm", &out));
  // Regex special characters in the folder's path are escaped so it matches literally.
  EXPECT_TRUE(std::regex_match(out, std::regex(std::regex_replace(
                                        dir.path(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                                    "/\\.qntm\\d{5}")))
      << out;
  EXPECT_TRUE(OsDirExists(out));
  // The usual next step of a caller succeeds on the taken name.
  EXPECT_EQ(0, OsCreateDirectory(out, false));
  // A missing parent folder gives false.
  EXPECT_FALSE(OsGetTempPath(dir / "missing", "t", &out));
}

TEST(OsFileSystemTest, TempPathsAreUniqueAcrossThreadsAndProcesses) {
  TempDir dir;
  const int kThreads = 8;
  const int kEach = 60;
  std::vector<std::vector<std::string>> names(kThreads);
  pid_t child = fork();
  // The child takes 480 names and exits with 1 on any failure; its folders are counted on disk
  // below.
  if (child == 0) {
    std::string out;
    for (int i = 0; i < kThreads * kEach; ++i) {
      if (!OsGetTempPath(dir.path(), "t", &out)) _exit(1);
    }
    _exit(0);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string out;
        if (OsGetTempPath(dir.path(), "t", &out)) names[t].push_back(out);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::set<std::string> all;
  for (const auto& list : names) {
    EXPECT_EQ(static_cast<size_t>(kEach), list.size());
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
  // Every name of both processes exists once: 2 * 480 directories.
  int count = 0;
  // Names run from t00000 to t32767, the range the next test fills; the count must find all 960
  // folders, so no name was handed out twice, even across the two processes.
  for (int n = 0; n < 32768; ++n) {
    char name[16];
    snprintf(name, sizeof(name), "t%05d", n);
    count += OsDirExists(dir / name);
  }
  EXPECT_EQ(2 * kThreads * kEach, count);
}

TEST(OsFileSystemTest, TempPathEndsWhenNamesRunOut) {
  TempDir dir;
  // All 32768 names from x00000 to x32767 are taken, so the call must give false and leave |out|
  // as it was.
  for (int n = 0; n < 32768; ++n) {
    char name[16];
    snprintf(name, sizeof(name), "/x%05d", n);
    ASSERT_EQ(0, mkdir((dir.path() + name).c_str(), 0700));
  }
  std::string out = "unchanged";
  EXPECT_FALSE(OsGetTempPath(dir.path(), "x", &out));
  EXPECT_EQ("unchanged", out);
  // Freeing x12345 leaves exactly one free name, which the next call must find.
  rmdir((dir / "x12345").c_str());
  EXPECT_TRUE(OsGetTempPath(dir.path(), "x", &out));
  EXPECT_EQ(dir / "x12345", out);
}

}  // namespace
}  // namespace qn

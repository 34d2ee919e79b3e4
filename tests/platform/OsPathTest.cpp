/*
 * These table-driven tests fix the string rules of the path helpers: appending a component, taking
 * the directory name, normalizing under Unix and under Windows rules, and testing for a leading
 * slash. Each case prints its input when it fails, and the cases pin down where only '/' separates
 * components and where backslashes and drive letters count.
 */
#include "kernel/platform/OsPath.h"

#include <gtest/gtest.h>

#include <string>

namespace qn {
namespace {

// One '/' is added unless the path is empty or already ends in '/'; "d\\" gets another since '\'
// is not a separator, and an empty component leaves "d/".
TEST(OsPathTest, AppendAddsOneSeparator) {
  struct Case {
    const char* path;
    const char* component;
    const char* expected;
  } cases[] = {
      {"", "x", "x"},     {"d/", "x", "d/x"}, {"d", "x", "d/x"},
      {"/", "x", "/x"},   {"d", "", "d/"},    {"d\\", "x", "d\\/x"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    OsPathAppend(&path, c.component);
    EXPECT_EQ(c.expected, path) << "'" << c.path << "' + '" << c.component << "'";
  }
}

TEST(OsPathTest, DirName) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"", "."},        {"///", "/"},      {"/", "/"},         {"/a", "/"},
      {"a", "."},       {"a/b/", "a"},     {"a/b", "a"},       {"/a/b/c", "/a/b"},
      {"a//b", "a/"},   {"/a/b//", "/a"},  {"//a", "/"},
      // Drive forms are ordinary names here, and '\' is no separator.
      {"C:/", "."},     {"C:", "."},       {"C:/a", "C:"},     {"a\\b", "."},
  };
  // Trailing slashes are dropped before the last component; "a//b" keeps one of its two separators
  // and gives "a/", while "//a" gives "/".
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, OsDirName(c.path)) << "'" << c.path << "'";
  }
}

struct NormalCase {
  const char* path;
  bool ok;
  const char* expected;
};

// Output is compared only when both the expected and the actual result are success; the string
// left by a failed normalization is not checked.
void CheckNormal(bool (*normalize)(std::string*), const NormalCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    std::string path = cases[i].path;
    bool ok = normalize(&path);
    EXPECT_EQ(cases[i].ok, ok) << "'" << cases[i].path << "'";
    // A mismatch in ok has already been reported above, so the path is compared only when both
    // agree on success.
    if (ok && cases[i].ok) {
      EXPECT_EQ(cases[i].expected, path) << "'" << cases[i].path << "'";
    }
  }
}

TEST(OsPathTest, NormalizeUnixRules) {
  // Under Unix rules ".." above "/" stays at "/" ("/../a" gives "/a"), but climbing above the
  // start of a relative path fails ("../a", "a/../.."); trailing slashes go except on a bare "/",
  // and "." becomes "".
  const NormalCase cases[] = {
      {"/a//b/./c/../d/", true, "/a/b/d"},
      {"/../a", true, "/a"},
      {"a/..", true, ""},
      {"../a", false, ""},
      {"a/../..", false, ""},
      {"", true, ""},
      {"/", true, "/"},
      {"//", true, "/"},
      {"/a/..", true, "/"},
      {"/a/b/../../..", true, "/"},
      {"a/b/", true, "a/b"},
      {"./a/./b", true, "a/b"},
      {".", true, ""},
      {"..", false, ""},
      {"a/b/../c", true, "a/c"},
      {"/a\\..\\b", true, "/a\\..\\b"},  // '\' is part of the name
      {"/a/...", true, "/a/..."},
      {"C:/x/../y", true, "C:/y"},
      {"a/../C:/x", true, "C:/x"},  // an ordinary name here
  };
  CheckNormal(&NormalizeUnixPath, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(OsPathTest, NormalizeWindowsRules) {
  // Under Windows rules '\' becomes '/', a drive needs a letter, a colon and a slash ("C:", "C:x"
  // and "1:/a" fail), ".." stops at the drive root, and a leading "//" becomes "/".
  const NormalCase cases[] = {
      {"C:/a/../b", true, "C:/b"},
      {"c:/x/../../y", true, "c:/y"},
      {"//server/share", true, "/server/share"},
      {"C:\\a\\b\\", true, "C:/a/b"},
      {"C:", false, ""},
      {"C:x", false, ""},
      {"1:/a", false, ""},
      {"C:/", true, "C:/"},
      {"C:/..", true, "C:/"},
      {"\\a\\..\\..", true, "/"},
      {"a\\b/../c", true, "a/c"},
      {"../a", false, ""},
      {"a/..", true, ""},
      // A relative path never comes out as a drive path.
      {"a/../C:/x", false, ""},
      {"./C:/x", false, ""},
      {"a\\..\\C:", false, ""},
      {"a/C:/x", true, "a/C:/x"},
      {"/a/../C:/x", true, "/C:/x"},
      {"D:/a/../C:/x", true, "D:/C:/x"},
  };
  CheckNormal(&NormalizeWindowsPath, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(OsPathTest, NormalizePathUsesUnixRules) {
  // NormalizePath keeps '\' inside the name and drops only the "./" step, as the Unix rules do.
  std::string path = "/x/a\\..\\b/./c";
  EXPECT_TRUE(NormalizePath(&path));
  EXPECT_EQ("/x/a\\..\\b/c", path);
  path = "../a";
  EXPECT_FALSE(NormalizePath(&path));
}

TEST(OsPathTest, AbsoluteAndSlashTests) {
  struct Case {
    const char* path;
    bool absolute;
    bool slash;
  } cases[] = {
      {"/", true, true},   {"/a", true, true},   {"", false, false},
      {"a/b", false, false}, {"C:/", false, false}, {"\\a", false, false},
  };
  // Only a leading '/' counts for both tests: a drive form or a leading '\' is neither absolute
  // nor slash-started.
  for (const Case& c : cases) {
    EXPECT_EQ(c.absolute, IsAbsolutePath(c.path)) << "'" << c.path << "'";
    EXPECT_EQ(c.slash, IsStartWithSlash(c.path)) << "'" << c.path << "'";
  }
}

}  // namespace
}  // namespace qn

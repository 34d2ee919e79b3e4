/*
 * Forks a child that installs the crash handler and then writes through a null pointer. The parent
 * checks that the child still dies by SIGSEGV, that the crash folder was narrowed to mode 0700,
 * and that exactly one report exists: mode 0600, named with "v1.0-" and the child's pid, holding
 * signal, address and backtrace but not a token that was in the child's memory. A second test
 * checks that a plain file, an empty path and a symlink are refused as crash folders.
 */
#include "ui/app/CrashHandler.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/TempDir.h"

namespace mirabel {
namespace {

// Lists names in a folder, skipping any that start with '.', which drops "." and "..". It returns
// an empty list when the folder cannot be opened.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

// The account token lives in the crashing process's memory.
volatile char g_token[] = "SecretToken4711";

TEST(CrashHandlerTest, FatalSignalWritesAPrivateTextReportWithoutSecrets) {
  qn::test::TempDir dir;
  std::string crash_dir = dir / "crash";
  ASSERT_EQ(0, mkdir(crash_dir.c_str(), 0755));  // made too open: narrowed
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes 3 (handler not installed) and 4 (the write did not fault) both end the child
    // normally, which fails the WIFSIGNALED check below.
    if (!InstallCrashHandler(crash_dir)) _exit(3);
    g_token[0] = 'S';
    volatile int* nowhere = nullptr;
    *nowhere = 1;  // SIGSEGV at address 0
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process, status " << status;
  EXPECT_EQ(SIGSEGV, WTERMSIG(status));

  struct stat st;
  ASSERT_EQ(0, stat(crash_dir.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  std::vector<std::string> files = Entries(crash_dir);
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ(0u, files[0].find("v1.0-"));
  EXPECT_NE(std::string::npos, files[0].find("-" + std::to_string(child) + "-"));
  std::string path = crash_dir + "/" + files[0];
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string report = qn::test::ReadText(path);
  EXPECT_NE(std::string::npos, report.find("signal: 11 (SIGSEGV)")) << report;
  EXPECT_NE(std::string::npos, report.find("address: 0x0\n")) << report;
  EXPECT_NE(std::string::npos, report.find("backtrace:\n")) << report;
  // The "backtrace:\n" header is 11 characters, so the size being above its position plus 12 means
  // at least two more characters follow it.
  EXPECT_GT(report.size(), report.find("backtrace:\n") + 12) << "frames follow";
  EXPECT_EQ(std::string::npos, report.find("SecretToken4711"));
}

TEST(CrashHandlerTest, RefusesAFolderItCannotMakePrivate) {
  qn::test::TempDir dir;
  std::string file = dir / "file";
  qn::test::WriteText(file, "x");
  EXPECT_FALSE(InstallCrashHandler(file));
  EXPECT_FALSE(InstallCrashHandler(""));
  // A symlink pointing at the temporary folder itself must be refused although its target is a
  // real folder.
  ASSERT_EQ(0, symlink(dir.path().c_str(), (dir / "link").c_str()));
  EXPECT_FALSE(InstallCrashHandler(dir / "link"));
}

}  // namespace
}  // namespace mirabel

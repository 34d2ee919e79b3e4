// Opening a local file with the desktop's program: "xdg-open" is started
// with the path as its one argument, never through a shell. A stand-in
// "xdg-open" early on PATH writes down the arguments it was given, and ends
// with the status the test wrote into "status" (0 when none).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/utils/WaitUntil.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/UiUtils.h"

namespace qn {
namespace test {
namespace {

class OpenWithDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((env_ / "bin").c_str(), 0700);
    const std::string script = env_ / "bin/xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$#\" > \"" << (env_ / "args.tmp") << "\"\n"
                             "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"" << (env_ / "args.tmp") << "\"; done\n"
                             "mv \"" << (env_ / "args.tmp") << "\" \"" << (env_ / "args") << "\"\n"
                             "[ -f \"" << (env_ / "status") << "\" ] && exit \"$(cat \"" << (env_ / "status") << "\")\"\n"
                             "exit 0\n";
    ASSERT_EQ(0, chmod(script.c_str(), 0700));
    const char* path = getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    setenv("PATH", ((env_ / "bin") + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // What the stand-in wrote down; empty when it did not run within 5 s.
  std::string Recorded() {
    std::string recorded;
    const bool written = WaitUntil(
        [&] {
          std::ifstream in(env_ / "args");
          if (!in) return false;
          std::stringstream text;
          text << in.rdbuf();
          recorded = text.str();
          return true;
        },
        std::chrono::seconds(5));
    return written ? recorded : std::string();
  }

  AppTestEnv env_;
  std::string old_path_;
};

TEST_F(OpenWithDesktopTest, ThePathIsOneArgumentAndKeepsItsMode) {
  const std::string name = "a b; touch pwned $(touch pwned2) 'q\" `x`.txt";
  const std::string file = env_ / name;
  std::ofstream(file) << "data";
  ASSERT_EQ(0, chmod(file.c_str(), 0644));
  ASSERT_TRUE(mirabel::OpenWithDesktop(QString::fromStdString(file)));
  EXPECT_EQ("1\n[" + file + "]\n", Recorded());
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777u);
  EXPECT_NE(0, access((env_ / "pwned").c_str(), F_OK));
  EXPECT_NE(0, access((env_ / "pwned2").c_str(), F_OK));
}

TEST_F(OpenWithDesktopTest, AFileXdgOpenFindsNoProgramForIsReportedWhenItEnds) {
  QtTestApp();
  const std::string file = env_ / "data.xyz";
  std::ofstream(file) << "x";
  // Status 3: xdg-open found no way to open it; 0: it was opened.
  for (const char* status : {"3", "0"}) {
    SCOPED_TRACE(status);
    std::ofstream(env_ / "status") << status;
    unlink((env_ / "args").c_str());
    bool said = false;
    ASSERT_TRUE(mirabel::OpenWithDesktop(QString::fromStdString(file), [&] { said = true; }));
    EXPECT_EQ("1\n[" + file + "]\n", Recorded());
    const bool ended_unopened = WaitUntil(
        [&] {
          QCoreApplication::processEvents();
          return said;
        },
        std::chrono::seconds(status[0] == '3' ? 10 : 1));
    EXPECT_EQ(status[0] == '3', ended_unopened);
  }
}

TEST_F(OpenWithDesktopTest, OnlyAnExistingFileByItsFullPathIsOpened) {
  std::ofstream(env_ / "here.txt") << "x";
  mkdir((env_ / "folder").c_str(), 0700);
  EXPECT_FALSE(mirabel::OpenWithDesktop(QString()));
  EXPECT_FALSE(mirabel::OpenWithDesktop(QStringLiteral("here.txt")));
  EXPECT_FALSE(mirabel::OpenWithDesktop(QString::fromStdString(env_ / "missing.txt")));
  EXPECT_FALSE(mirabel::OpenWithDesktop(QString::fromStdString(env_ / "folder")));
  EXPECT_NE(0, access((env_ / "args").c_str(), F_OK));
}

TEST_F(OpenWithDesktopTest, AFolderIsOpenedThroughXdgOpenWhenTheDesktopHasNoProgram) {
  QtTestApp();
  const std::string folder = env_ / "my folder";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  CDialogOpener opener;
  ASSERT_TRUE(opener.OpenFolder(QString::fromStdString(folder)));
  // Qt's own launcher may hand it on as a file URL; either way the folder
  // reaches "xdg-open" as one argument.
  const std::string recorded = Recorded();
  EXPECT_TRUE(recorded == "1\n[" + folder + "]\n" ||
              recorded == "1\n[file://" + env_ / "my%20folder" + "]\n")
      << recorded;
  EXPECT_TRUE(mirabel::OpenFolderWithDesktop(QString::fromStdString(folder)));
  EXPECT_FALSE(mirabel::OpenFolderWithDesktop(QString::fromStdString(env_ / "missing")));
  EXPECT_FALSE(mirabel::OpenFolderWithDesktop(QStringLiteral("relative")));

  // With no "xdg-open" at all nothing can open it, and the opener says so.
  setenv("PATH", (env_ / "empty").c_str(), 1);
  EXPECT_FALSE(opener.OpenFolder(QString::fromStdString(folder)));
}

}  // namespace
}  // namespace test
}  // namespace qn

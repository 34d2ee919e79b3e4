/*
 * Checks WinLogger, which writes lines to mirabel.log in the folder it is given. The tests cover
 * the line format for each level, kernel log macros reaching it once SetLogger installs it,
 * renewal at a size limit that keeps one older generation in mirabel0.log, and a missing or empty
 * folder. Each test reads the files back from a TempDir.
 */
#include "ui/app/WinLogger.h"

#include <sys/stat.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "kernel/utils/Log.h"
#include "tests/platform/TempDir.h"

namespace qn {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Every test line carries the same file, line number, time text and id, so whole expected lines
// can be compared; the id 0x1a2b prints as "[1a2b]".
void Line(WinLogger* logger, int level, const std::string& text) {
  logger->Log(level, "ui/Page0.cpp", 42, "20261214+09:05:07", 0x1a2b, text.c_str(),
              static_cast<int>(text.size()));
}

// Levels 0 to 3 give the prefixes I, W, E and F; 4 and -1 write nothing. A trailing "\r\n" becomes
// one "\n", and the file is created with mode 0600.
TEST(WinLoggerTest, LinesFollowTheFormatPerLevel) {
  TempDir dir;
  {
    WinLogger logger(dir.path());
    Line(&logger, 0, "info");
    Line(&logger, 1, "warn");
    Line(&logger, 2, "err %s %d");  // the message is data, never a format
    Line(&logger, 3, "fatal");
    Line(&logger, 4, "nothing");
    Line(&logger, -1, "nothing");
    Line(&logger, 0, "ends in a break\r\n");  // no blank line after it
  }
  EXPECT_EQ(
      "I20261214+09:05:07 ui/Page0.cpp:42] [1a2b] info\n"
      "W20261214+09:05:07 ui/Page0.cpp:42] [1a2b] warn\n"
      "E20261214+09:05:07 ui/Page0.cpp:42] [1a2b] err %s %d\n"
      "F20261214+09:05:07 ui/Page0.cpp:42] [1a2b] fatal\n"
      "I20261214+09:05:07 ui/Page0.cpp:42] [1a2b] ends in a break\n",
      ReadText(dir / "mirabel.log"));
  struct stat st;
  ASSERT_EQ(0, stat((dir / "mirabel.log").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(WinLoggerTest, KernelLogLinesArriveThroughTheSink) {
  TempDir dir;
  WinLogger logger(dir.path());
  // Installing the logger routes the QN_LOG macros to it; it is removed again before it goes out
  // of scope.
  SetLogger(&logger);
  QN_LOG_ERROR("code %d", 31);
  std::string long_text(1000, 'x');
  QN_LOG_INFO("%s", long_text.c_str());
  SetLogger(nullptr);
  std::string text = ReadText(dir / "mirabel.log");
  // The path before WinLoggerTest.cpp may vary, so only its ending is matched.
  std::regex first(R"(^E\d{8}\+\d{2}:\d{2}:\d{2} [^ ]+WinLoggerTest\.cpp:\d+\] \[[0-9a-f]+\] code 31\n)");
  EXPECT_TRUE(std::regex_search(text, first)) << text;
  EXPECT_NE(std::string::npos, text.find("] " + long_text + "\n")) << "a long message arrives whole";
}

TEST(WinLoggerTest, RenewsAtTheLimitKeepingOneOlderGeneration) {
  TempDir dir;
  const std::string line_text = "0123456789";
  const size_t line_size =
      std::string("I20261214+09:05:07 ui/Page0.cpp:42] [1a2b] 0123456789\n").size();
  WriteText(dir / "mirabel0.log", "very old\n");
  {
    WinLogger logger(dir.path(), 2 * line_size);
    Line(&logger, 0, line_text);
    // The limit is two lines. After the second line the file is exactly at the limit and nothing
    // moves; the check happens before writing, so the third line first moves the full file to
    // mirabel0.log, replacing "very old".
    Line(&logger, 0, line_text);  // reaches the limit: not renewed before it
    EXPECT_EQ(2 * line_size, ReadText(dir / "mirabel.log").size());
    EXPECT_EQ("very old\n", ReadText(dir / "mirabel0.log"));
    Line(&logger, 0, "after");  // renews first
    EXPECT_EQ(2 * line_size, ReadText(dir / "mirabel0.log").size())
        << "the older generation is replaced";
    EXPECT_NE(std::string::npos, ReadText(dir / "mirabel.log").find("] after\n"));
  }
  // A restart appends and counts from the file's size.
  size_t before = ReadText(dir / "mirabel.log").size();
  {
    // The new logger starts counting from the existing size, which is one under the limit, so "x"
    // is written without renewal and pushes the size past the limit; "y" then renews first.
    WinLogger logger(dir.path(), before + 1);
    Line(&logger, 0, "x");  // one byte short of the limit: no renewal
    EXPECT_GT(ReadText(dir / "mirabel.log").size(), before);
    std::string kept = ReadText(dir / "mirabel.log");
    Line(&logger, 0, "y");  // now over: renews first
    EXPECT_EQ(kept, ReadText(dir / "mirabel0.log"));
  }
}

TEST(WinLoggerTest, DropsLinesUntilTheFolderExistsThenResumes) {
  TempDir dir;
  std::string log_dir = dir / "Log";
  // The folder does not exist yet, so "lost" is dropped; after mkdir the same logger writes
  // "kept".
  WinLogger logger(log_dir);
  Line(&logger, 0, "lost");
  ASSERT_EQ(0, mkdir(log_dir.c_str(), 0700));
  Line(&logger, 0, "kept");
  std::string text = ReadText(log_dir + "/mirabel.log");
  EXPECT_EQ(std::string::npos, text.find("lost"));
  EXPECT_NE(std::string::npos, text.find("kept"));
  // An empty folder path makes writing do nothing rather than fail.
  WinLogger silent("");
  Line(&silent, 0, "dropped");  // no folder: nothing, no crash
}

}  // namespace
}  // namespace qn

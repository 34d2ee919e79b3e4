/*
 * Checks the logging front end. With no sink, a log call does nothing. With a sink, one call
 * delivers the level, source file, a 17-character time text, a thread id and the whole formatted
 * text, however long. FormatLogTime writes a time as date+hh:mm:ss.
 */
#include "kernel/utils/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <time.h>

namespace qn {
namespace {

// Sink that keeps a count of calls and the arguments of the last call.
class RecordingLogger : public ILogger {
 public:
  void Log(int level, const char* file, int line, const char* time_text, int thread_id,
           const char* text, int length) override {
    ++calls;
    last_level = level;
    last_file = file;
    last_line = line;
    last_time = time_text;
    last_thread = thread_id;
    // The text comes with an explicit length, so it is copied by that length.
    last_text.assign(text, static_cast<size_t>(length));
    last_length = length;
  }
  int calls = 0;
  int last_level = -1;
  std::string last_file;
  int last_line = 0;
  std::string last_time;
  int last_thread = 0;
  std::string last_text;
  int last_length = 0;
};

class LogTest : public ::testing::Test {
 protected:
  // The logger is global, so each test sets it back to none.
  void TearDown() override { SetLogger(nullptr); }
};

TEST_F(LogTest, NoSinkCallsNothing) {
  SetLogger(nullptr);
  // A format that would crash if it were expanded without its argument.
  const char* format = "%s";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat"
  // The test passes by returning at all: with no sink, the format is never expanded.
  LogPrint(kLogError, "x.cpp", 1, format);
#pragma GCC diagnostic pop
  SUCCEED();
}

TEST_F(LogTest, LongMessageArrivesWhole) {
  RecordingLogger sink;
  SetLogger(&sink);
  std::string long_text(1000, 'a');
  QN_LOG_WARN("%s|%d", long_text.c_str(), 42);
  ASSERT_EQ(1, sink.calls);
  EXPECT_EQ(kLogWarning, sink.last_level);
  EXPECT_EQ(long_text + "|42", sink.last_text);
  EXPECT_EQ(1003, sink.last_length);
  EXPECT_EQ("tests/utils/LogTest.cpp", sink.last_file);
  // 17 characters is the length of a text like 20251231+23:59:59.
  EXPECT_EQ(17u, sink.last_time.size());
  EXPECT_GT(sink.last_thread, 0);
}

TEST(LogTimeTest, TurnOfTheYearAndPadding) {
  // TZ is set to UTC so that the texts below do not depend on the host's time zone.
  setenv("TZ", "UTC", 1);
  tzset();
  char text[32];
  // 2025-12-31 23:59:59 UTC and one second later.
  FormatLogTime(1767225599LL, text, sizeof(text));
  EXPECT_STREQ("20251231+23:59:59", text);
  FormatLogTime(1767225600LL, text, sizeof(text));
  EXPECT_STREQ("20260101+00:00:00", text);
  // 2026-03-04 05:06:07 UTC.
  FormatLogTime(1772600767LL, text, sizeof(text));
  EXPECT_STREQ("20260304+05:06:07", text);
}

}  // namespace
}  // namespace qn

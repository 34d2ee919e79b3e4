/*
 * Checks the platform helpers against what the system reports directly: UUID generation, the
 * second and millisecond clocks and the gettimeofday wrapper, the host name, per-thread error text
 * and raising the open-file limit. Each test calls a helper, then compares its output with the C
 * library or the kernel. The file-limit test lowers the process limit and restores the saved
 * limits after its checks.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <set>
#include <string>
#include <thread>

#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/PeerInput.h"

namespace qn {
namespace {

TEST(OsPlatformTest, PlatformIsLinux) { EXPECT_EQ(2, OsGetPlatform()); }

TEST(OsPlatformTest, UuidsAreLowercaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string uuid;
    OsGenUuid(&uuid);
    EXPECT_TRUE(IsValidUuid(uuid)) << uuid;
    seen.insert(uuid);
  }
  // A std::set drops duplicates, so a size of 100 means every one of the 100 generated strings
  // differs.
  EXPECT_EQ(100u, seen.size());
}

TEST(OsPlatformTest, ClocksAgree) {
  int64_t s = OsTimeInS();
  int64_t ms = OsTimeInMs();
  // s is read before ms, so ms / 1000 can only be equal or later; a gap of 1 allows a second
  // boundary crossed between reads, e.g. s = 100 and ms = 101003 give 101 - 100 = 1.
  EXPECT_LE(s, ms / 1000);
  EXPECT_LE(ms / 1000 - s, 1);
  EXPECT_GT(s, 1600000000);  // after 2020

  struct timeval tv;
  EXPECT_EQ(0, qn::gettimeofday(&tv, nullptr));
  // A zero remainder shows the microseconds come from a millisecond value: 123000 passes, 123456
  // would fail.
  EXPECT_EQ(0, tv.tv_usec % 1000);
  EXPECT_LT(tv.tv_usec, 1000000);
  EXPECT_LE(tv.tv_sec - s, 1);
}

TEST(OsPlatformTest, MillisecondsAdvanceAcrossASecond) {
  // Wait for a second boundary, then compare two reads a millisecond apart.
  int64_t start = OsTimeInS();
  while (OsTimeInS() == start) std::this_thread::sleep_for(std::chrono::microseconds(200));
  int64_t a = OsTimeInMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int64_t b = OsTimeInMs();
  // b - a must lie in [1, 50): at least the 1 ms slept, and small enough that a jump near the
  // second boundary fails.
  EXPECT_GE(b - a, 1);
  EXPECT_LT(b - a, 50);
}

TEST(OsPlatformTest, HostName) {
  std::string name = "stale";
  ASSERT_EQ(0, OsGetHostname(&name));
  EXPECT_FALSE(name.empty());
  // A NUL inside the string would mean it was sized to a fixed buffer instead of cut at the end of
  // the name.
  EXPECT_EQ(std::string::npos, name.find('\0'));
}

TEST(OsPlatformTest, LastErrorText) {
  errno = ENOENT;
  std::string text = OsGetLastErrString();
  EXPECT_EQ("No such file or directory", text);
  // Fetching the text must leave errno unchanged.
  EXPECT_EQ(ENOENT, errno);
  errno = EADDRINUSE;
  EXPECT_STREQ("Address already in use", OsGetLastErrString());
  // Each thread has its own text.
  std::string other;
  std::thread t([&] {
    errno = EACCES;
    other = OsGetLastErrString();
  });
  t.join();
  EXPECT_EQ("Permission denied", other);
  // Read again after the other thread set EACCES, this thread still gets its own earlier message.
  EXPECT_STREQ("Address already in use", OsGetLastErrString());
}


TEST(OsPlatformTest, OpenFileLimitRisesToTheHardLimit) {
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  // The soft limit can only be set to 64 when the hard limit is above it.
  if (saved.rlim_max <= 64) GTEST_SKIP() << "hard limit of open files too low to lower";
  struct rlimit lowered = saved;
  lowered.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));

  uint64_t before = 0;
  uint64_t after = 0;
  EXPECT_EQ(0, OsRaiseOpenFileLimit(&before, &after));
  struct rlimit now;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &now));
  EXPECT_EQ(now.rlim_max, now.rlim_cur);
  // before reports the soft limit seen on entry, 64, and after the raised value, which must equal
  // the hard limit.
  EXPECT_EQ(64u, before);
  EXPECT_EQ(static_cast<uint64_t>(now.rlim_cur), after);
  setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace qn

// Two devices of one account on a private LAN. The second cannot write a
// file of the first (the folder holding it is read-only there, and its
// driver runs without the file-access override, so the mode holds for it),
// and the first device's newest row has a name that the second never
// stores (a carriage return in it, as in the icon files some systems leave
// in folders). A sync asked for on the second device makes a few passes of
// the pair, not one after another until something else changes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DevicePairTest.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

// How long the second device is watched after the sync was asked for; the
// endless passes came several a second.
constexpr std::chrono::seconds kWatch{8};
// The passes allowed in that time: the one asked for, and a few that the
// first device's pushes or a refused transfer may bring about.
constexpr int kFewPasses = 6;
// How long a device must have started no pass to count as quiet.
constexpr std::chrono::seconds kQuiet{1};

class StuckPullTest : public DevicePairTest {
 protected:
  StuckPullTest() : DevicePairTest("qn-stuck") {}
  void SetUp() override {
    DevicePairTest::SetUp();
    if (IsSkipped()) return;
    device_[1]->set_file_access_override(false);
  }

  // How many lines of device |i|'s log hold |text|.
  int LogCount(int i, const std::string& text) { return device_[i]->LogCount(text); }
  // Whether device |i|'s log holds |then| on a line after one holding |first|.
  bool LoggedAfter(int i, const std::string& first, const std::string& then) {
    bool seen = false;
    for (const std::string& line : device_[i]->LogLines()) {
      if (seen && line.find(then) != std::string::npos) return true;
      if (line.find(first) != std::string::npos) seen = true;
    }
    return false;
  }
  // Waits until device |i| has run no pass for a while and none runs now.
  bool Quiet(int i) {
    int last = -1;
    auto since = std::chrono::steady_clock::now();
    return WaitUntil([&] {
      const int started = LogCount(i, "Start Sync(");
      const auto now = std::chrono::steady_clock::now();
      if (started != last) {
        last = started;
        since = now;
        return false;
      }
      return started == LogCount(i, "End Sync(") && now - since >= kQuiet;
    }, kDeviceWaitLimit, kDevicePoll);
  }
  // Writes |name| into the first device's folder and waits until the first
  // device has taken it into its tree.
  bool WriteOnFirst(const std::string& name, const std::string& content) {
    WriteFile(folder_[0] + name, content);
    return WaitUntil([&] { return LoggedAfter(0, "Insert File(" + name, "End FsEventTask("); },
                     kDeviceWaitLimit, kDevicePoll);
  }
};

TEST_F(StuckPullTest, FailingPullUnderAnUnstorableNewestRowMakesOnlyAFewPasses) {
  const fs::path a = folder_[0];
  const fs::path b = folder_[1];
  WriteFile(a / "ro/keep.txt", "kept\n");
  ASSERT_EQ("", MeetQuietlyOnOneSync(*device_[0], *device_[1], folder_[0], folder_[1])) << Logs();

  // The second device cannot write into ro/ any more; then the first adds a
  // file there, and after it the newest row, whose name the second refuses.
  ASSERT_EQ(0, chmod((b / "ro").c_str(), 0555));
  ASSERT_TRUE(WriteOnFirst("/ro/new.txt", "cannot land on the second device\n")) << Logs();
  ASSERT_TRUE(WriteOnFirst("/Icon\r", "")) << Logs();
  ASSERT_TRUE(Quiet(0)) << Logs();
  ASSERT_TRUE(Quiet(1)) << Logs();

  const int started = LogCount(1, "Start Sync(");
  const int ended = LogCount(1, "End Sync(");
  ASSERT_EQ(0u, device_[1]->Command("sync 1").rfind("OK", 0)) << Logs();
  ASSERT_TRUE(WaitUntil([&] { return LogCount(1, "End Sync(") > ended; }, kDeviceWaitLimit,
                        kDevicePoll))
      << Logs();
  std::this_thread::sleep_for(kWatch);
  const int passes = LogCount(1, "Start Sync(") - started;

  // The pass met both faults: the row left out, the pull failed.
  EXPECT_GT(LogCount(1, "invalid entries left out"), 0) << Logs();
  EXPECT_FALSE(fs::exists(b / "ro/new.txt"));
  EXPECT_GE(passes, 1);
  EXPECT_LE(passes, kFewPasses) << passes << " passes in " << kWatch.count() << " s\n" << Logs();
}

}  // namespace
}  // namespace qn

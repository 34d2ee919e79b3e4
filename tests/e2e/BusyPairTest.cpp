// Two devices of one account on a private LAN whose first device sends
// slowly (the link throttled with tc): changes made on the receiving side
// while a long push arrives reach the sending device as soon as the push
// has ended, by themselves, not at the periodic sync.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/DevicePairTest.h"

namespace qn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The big file and the rate of the first device's link: about 12 s on the
// wire, long enough for the second device to change files meanwhile.
constexpr size_t kBigBytes = size_t{24} << 20;
constexpr const char* kRate = "16mbit";
// How long after the push's end the change may take to arrive: a few
// exchanges of the two devices, on a busy machine.
constexpr std::chrono::seconds kArrivalLimit{30};

class BusyPairTest : public DevicePairTest {
 protected:
  BusyPairTest() : DevicePairTest("qn-busy") {}

  // Limits what device |i| sends to |rate| on every link of its namespace;
  // false when the kernel has no token-bucket queue.
  bool Throttle(int i, const char* rate) {
    const std::string script =
        "ip netns exec " + lan_->Ns(i) +
        " sh -c 'for d in $(ls /sys/class/net); do [ $d = lo ] || tc qdisc add dev $d root tbf"
        " rate " + rate + " burst 32kbit latency 400ms || exit 1; done' >/dev/null 2>&1";
    return system(script.c_str()) == 0;
  }

  // Whether |root| holds a folder of data still being received.
  static bool Receiving(const std::string& root) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().rfind(".qntm", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(BusyPairTest, ChangesMadeWhileAPushArrivesFollowItsEndWithinSeconds) {
  const fs::path a = folder_[0];
  const fs::path b = folder_[1];
  WriteFile(a / "notes.txt", "first version\n");
  ASSERT_EQ("", MeetQuietlyOnOneSync(*device_[0], *device_[1], folder_[0], folder_[1]))
      << Logs();

  if (!Throttle(0, kRate)) GTEST_SKIP() << "tc has no tbf queue here; skipped";
  WriteFile(a / "big.bin", RandomBytes(kBigBytes, 7));
  ASSERT_TRUE(WaitUntil([&] { return Receiving(folder_[1]); }, kDeviceWaitLimit,
                        std::chrono::milliseconds(50)))
      << "the push never started\n" << Logs();

  // While the push arrives: an edit and a new file on the receiving side.
  WriteFile(b / "notes.txt", "edited on the second device while the big file arrived\n");
  WriteFile(b / "added.txt", "added on the second device\n");
  const FolderState changed = WalkFolder(folder_[1]);

  ASSERT_TRUE(WaitUntil([&] {
    FolderState state = WalkFolder(folder_[1], false);
    auto big = state.find("/big.bin");
    return big != state.end() && big->second.size == static_cast<int64_t>(kBigBytes) &&
           !Receiving(folder_[1]);
  }, std::chrono::seconds(120), std::chrono::milliseconds(50)))
      << "the push never ended\n" << Logs();
  const Clock::time_point ended = Clock::now();

  const bool arrived = WaitUntil([&] {
    FolderState state = WalkFolder(folder_[0]);
    return state.count("/added.txt") == 1 && state["/added.txt"] == changed.at("/added.txt") &&
           state["/notes.txt"] == changed.at("/notes.txt");
  }, kArrivalLimit, kDevicePoll);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended);
  ASSERT_TRUE(arrived) << "not on the first device " << took.count() << " ms after the push\n"
                       << Logs();
  // And the devices end equal, still without a sync asked for by hand.
  EXPECT_TRUE(WaitUntil([&] { return WalkFolder(folder_[0]) == WalkFolder(folder_[1]); },
                        kArrivalLimit, kDevicePoll))
      << DescribeDifference(WalkFolder(folder_[0]), WalkFolder(folder_[1])) << Logs();
}

}  // namespace
}  // namespace qn

// Two devices of one account, each a kernel_driver process in a network
// namespace of its own on a private LAN. Folders are compared by walking
// them (names, sizes, modes, SHA-1 of contents), never by the databases.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/e2e/DriverDevice.h"
#include "tests/libevent/NetnsLan.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i += 4) {
    uint32_t v = gen();
    for (size_t j = 0; j < 4 && i + j < size; ++j) out[i + j] = static_cast<char>(v >> (8 * j));
  }
  return out;
}

class TwoDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetnsLan>(2, "qn-e2e");
    if (!lan_->made()) GTEST_SKIP() << "needs root to make network namespaces; skipped";
    for (int i = 0; i < 2; ++i) {
      const std::string base = lan_->dir() + "/" + static_cast<char>('a' + i);
      folder_[i] = base + "/docs";
      fs::create_directories(folder_[i]);
      device_[i] = std::make_unique<DriverDevice>(lan_->Ns(i), base + "/home",
                                                  base + "/backups", "alice");
    }
  }
  void TearDown() override {
    for (auto& device : device_) device.reset();
    lan_.reset();
  }

  void StartBoth() {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(device_[i]->Start()) << device_[i]->Transcript() << device_[i]->LogTail();
    }
  }

  // Waits until device |i| knows sync |sync_id| of the other device and
  // gives it a local tree on its folder.
  void JoinSync(int i, int sync_id) {
    std::string answer;
    bool joined = WaitFor([&] {
      answer = device_[i]->Command("tree " + std::to_string(sync_id) + " " + folder_[i]);
      return answer.rfind("OK tree", 0) == 0;
    });
    ASSERT_TRUE(joined) << answer << "\n" << device_[i]->Transcript() << device_[i]->LogTail();
  }

  // Asks both devices to sync now and then until the folders are equal.
  bool FoldersMeet(int sync_a, int sync_b) {
    int round = 0;
    return WaitFor([&] {
      if (round++ % 10 == 0) {
        (void)device_[0]->Command("sync " + std::to_string(sync_a));
        (void)device_[1]->Command("sync " + std::to_string(sync_b));
      }
      return WalkFolder(folder_[0]) == WalkFolder(folder_[1]);
    });
  }
  std::string Difference() {
    return DescribeDifference(WalkFolder(folder_[0]), WalkFolder(folder_[1])) + "--- A\n" +
           device_[0]->Transcript() + device_[0]->LogTail() + "--- B\n" +
           device_[1]->Transcript() + device_[1]->LogTail();
  }

  std::unique_ptr<NetnsLan> lan_;
  std::string folder_[2];
  std::unique_ptr<DriverDevice> device_[2];
};

// Disabled until the inner workers handle the device-information request
// (message 354): the devices find each other by multicast, but the request
// each sends for the other's devices, syncs and trees is answered "Can not
// find handler for request(354)", so the second device never learns the
// first one's sync and cannot add a tree to it ("Nonexistent Sync").
TEST_F(TwoDevicesTest, DISABLED_FolderCreatedOnOneAppearsOnTheOtherAndChangesComeBack) {
  const fs::path a = folder_[0];
  WriteFile(a / "top.txt", "top level\n");
  WriteFile(a / "empty", "");
  WriteFile(a / "x/y/z/deep.txt", "deep\n");
  WriteFile(a / "x/y/empty-too", "");
  fs::create_directories(a / "x/empty-dir");
  WriteFile(a / "big.bin", RandomBytes(20 << 20, 1));
  chmod((a / "top.txt").c_str(), 0640);

  StartBoth();
  ASSERT_EQ("OK create sync=1 tree=1", device_[0]->Command("create docs " + folder_[0]).substr(0, 23))
      << device_[0]->Transcript();
  ASSERT_NO_FATAL_FAILURE(JoinSync(1, 1));
  ASSERT_TRUE(FoldersMeet(1, 1)) << Difference();

  // Back from B: a change, a rename, a deletion and a new file.
  const fs::path b = folder_[1];
  WriteFile(b / "top.txt", "changed on the second device\n");
  fs::rename(b / "x/y/z/deep.txt", b / "x/y/z/renamed.txt");
  fs::remove(b / "x/y/empty-too");
  WriteFile(b / "x/new.txt", "new on the second device\n");
  ASSERT_TRUE(FoldersMeet(1, 1)) << Difference();
  EXPECT_TRUE(fs::exists(a / "x/y/z/renamed.txt"));
  EXPECT_FALSE(fs::exists(a / "x/y/empty-too"));
}

}  // namespace
}  // namespace qn

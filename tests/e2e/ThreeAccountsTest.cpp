// Three devices of three accounts, each a kernel_driver process in a network
// namespace of its own on one private LAN. Two of them hear of each other
// through a sync that the third shared with both, then share with each
// other directly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DriverDevice.h"
#include "tests/libevent/NetnsLan.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value after |key| ("key=value") in |line|.
std::string Field(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

// The words of |line|, split at single spaces.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  for (size_t at = 0; at != std::string::npos;) {
    size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : end + 1;
  }
  return words;
}

class ThreeAccountsTest : public ::testing::Test {
 protected:
  static constexpr int kA = 0, kB = 1, kC = 2;

  void SetUp() override {
    lan_ = std::make_unique<NetnsLan>(3, "qn-e2e3");
    if (!lan_->made()) GTEST_SKIP() << "needs root to make network namespaces; skipped";
    const char* accounts[3] = {"alice", "bob", "carol"};
    for (int i = 0; i < 3; ++i) {
      const std::string base = Base(i);
      fs::create_directories(base + "/docs");
      fs::create_directories(base + "/photos");
      device_[i] = std::make_unique<DriverDevice>(lan_->Ns(i), base + "/home", base + "/backups",
                                                  accounts[i]);
    }
  }
  void TearDown() override {
    for (auto& device : device_) device.reset();
    lan_.reset();
  }

  std::string Base(int i) const { return lan_->dir() + "/" + static_cast<char>('a' + i); }

  std::string Logs() {
    std::string out;
    for (int i = 0; i < 3; ++i) {
      out += std::string("--- ") + static_cast<char>('A' + i) + "\n" + device_[i]->Transcript() +
             device_[i]->LogTail();
    }
    return out;
  }

  // Device |from| finds device |to| nearby and shares its sync |sync_id|
  // with it at permission |perm|; the driver's answer. A probe that ends
  // before |to| was heard is started again, as the user would.
  std::string Share(int from, int sync_id, int to, int perm) {
    const std::string at = " ip=" + NetnsLan::Ip(to) + " ";
    std::string answer, discover, index;
    const bool found = WaitUntil([&] {
      if (!discover.empty()) (void)device_[from]->Command("unprobe " + discover);
      answer = device_[from]->Command("probe " + std::to_string(sync_id));
      if (answer.rfind("OK probe", 0) != 0) return false;
      discover = Field(answer, "discover");
      for (bool done = false; !done;) {
        std::vector<std::string> lines;
        done = device_[from]->Command("probed " + discover, &lines).find(" done=0") ==
               std::string::npos;
        for (const std::string& line : lines) {
          if (line.rfind("DEVICE ", 0) == 0 && line.find(" mine=0 ") != std::string::npos &&
              line.find(at) != std::string::npos) {
            index = Words(line)[1];
            return true;
          }
        }
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    }, kDeviceWaitLimit, kDevicePoll);
    if (!found) return "no probe found the device: " + answer;
    return device_[from]->Command("share " + discover + " " + index + " " + std::to_string(perm));
  }

  // Gives device |i| a tree of its sync |sync_id| on |folder| once it may;
  // the uuid of the new tree, "" when it could not.
  std::string Join(int i, int sync_id, const std::string& folder) {
    std::string answer;
    if (!WaitUntil([&] {
          answer = device_[i]->Command("tree " + std::to_string(sync_id) + " " + folder);
          return answer.rfind("OK tree", 0) == 0;
        }, kDeviceWaitLimit, kDevicePoll)) {
      return "";
    }
    // The listing shows the new tree shortly after.
    const std::string tree_id = Field(answer, "tree");
    std::string uuid;
    WaitUntil([&] {
      std::vector<std::string> lines;
      if (device_[i]->Command("syncs", &lines).rfind("OK", 0) != 0) return false;
      for (const std::string& line : lines) {
        std::vector<std::string> words = Words(line);
        if (words.size() > 3 && words[0] == "TREE" && words[1] == std::to_string(sync_id) &&
            words[2] == tree_id) {
          uuid = words[3];
          return true;
        }
      }
      return false;
    }, kDeviceWaitLimit, kDevicePoll);
    return uuid;
  }

  // Whether device |i| lists the tree |tree_uuid| of another device in its
  // sync |sync_id|.
  bool ListsOtherTree(int i, int sync_id, const std::string& tree_uuid) {
    std::vector<std::string> lines;
    if (device_[i]->Command("syncs", &lines).rfind("OK", 0) != 0) return false;
    for (const std::string& line : lines) {
      std::vector<std::string> words = Words(line);
      if (words.size() > 4 && words[0] == "TREE" && words[1] == std::to_string(sync_id) &&
          words[3] == tree_uuid && words[4] == "local=0") {
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<NetnsLan> lan_;
  std::unique_ptr<DriverDevice> device_[3];
};

// A shares a sync with B and with C. B hears of C through it (a plain
// record, which binds no address of C on B); then C shares a sync of its
// own with B, as a user would: B takes the offer, and C's file reaches B.
TEST_F(ThreeAccountsTest, DevicesThatMetThroughAThirdsSyncShareWithEachOther) {
  WriteFile(Base(kC) + "/photos/from-carol.txt", "carol's photo\n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(device_[i]->Start()) << Logs();
  }
  const std::string docs = device_[kA]->Command("create docs " + Base(kA) + "/docs");
  ASSERT_EQ(0u, docs.rfind("OK create sync=1", 0)) << docs << Logs();
  std::string answer = Share(kA, 1, kB, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();
  answer = Share(kA, 1, kC, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();

  // C joins the shared sync; B learns of C, and of its tree, through it.
  const int docs_on_b = device_[kB]->SyncId(Field(docs, "uuid"));
  const int docs_on_c = device_[kC]->SyncId(Field(docs, "uuid"));
  ASSERT_NE(0, docs_on_b) << Logs();
  ASSERT_NE(0, docs_on_c) << Logs();
  const std::string tree_c = Join(kC, docs_on_c, Base(kC) + "/docs");
  ASSERT_NE("", tree_c) << Logs();
  ASSERT_TRUE(WaitUntil([&] { return ListsOtherTree(kB, docs_on_b, tree_c); }, kDeviceWaitLimit,
                        kDevicePoll))
      << Logs();

  // C shares its own sync with B.
  const std::string photos = device_[kC]->Command("create photos " + Base(kC) + "/photos");
  ASSERT_EQ(0u, photos.rfind("OK create sync=", 0)) << photos << Logs();
  const int photos_on_c = std::stoi(Field(photos, "sync"));
  answer = Share(kC, photos_on_c, kB, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();

  const int photos_on_b = device_[kB]->SyncId(Field(photos, "uuid"));
  ASSERT_NE(0, photos_on_b) << Logs();
  ASSERT_NE("", Join(kB, photos_on_b, Base(kB) + "/photos")) << Logs();
  const fs::path arrived = Base(kB) + "/photos/from-carol.txt";
  int round = 0;
  EXPECT_TRUE(WaitUntil([&] {
    if (round++ % 10 == 0) (void)device_[kC]->Command("sync " + std::to_string(photos_on_c));
    return ReadWhole(arrived) == "carol's photo\n";
  }, kDeviceWaitLimit, kDevicePoll)) << Logs();
}

}  // namespace
}  // namespace qn

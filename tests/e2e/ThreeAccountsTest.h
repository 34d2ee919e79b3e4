// The fixture of the end-to-end programs that run three devices of three
// accounts (A of alice, B of bob, C of carol), each a kernel_driver process
// in a network namespace of its own on one private LAN, with the folders
// "docs" and "photos" each. Further namespaces on the LAN run no driver.
// Skipped where namespaces cannot be made (not root).
#ifndef QN_TESTS_E2E_THREE_ACCOUNTS_TEST_H_
#define QN_TESTS_E2E_THREE_ACCOUNTS_TEST_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DriverDevice.h"
#include "tests/libevent/NetnsLan.h"

namespace qn {

class ThreeAccountsTest : public ::testing::Test {
 protected:
  static constexpr int kA = 0, kB = 1, kC = 2;

  // |lan_size| namespaces on the LAN (three or more); |dir_prefix| names
  // the LAN's private temporary folder.
  explicit ThreeAccountsTest(const char* dir_prefix = "qn-e2e3", int lan_size = 3)
      : dir_prefix_(dir_prefix), lan_size_(lan_size) {}

  void SetUp() override {
    lan_ = std::make_unique<NetnsLan>(lan_size_, dir_prefix_);
    if (!lan_->made()) GTEST_SKIP() << "needs root to make network namespaces; skipped";
    const char* accounts[3] = {"alice", "bob", "carol"};
    for (int i = 0; i < 3; ++i) {
      const std::string base = Base(i);
      std::filesystem::create_directories(base + "/docs");
      std::filesystem::create_directories(base + "/photos");
      device_[i] = std::make_unique<DriverDevice>(lan_->Ns(i), base + "/home", base + "/backups",
                                                  accounts[i]);
    }
  }
  void TearDown() override {
    for (auto& device : device_) device.reset();
    lan_.reset();
  }

  std::string Base(int i) const { return lan_->dir() + "/" + static_cast<char>('a' + i); }

  // The address device |i| is at now.
  std::string Ip(int i) const { return moved_to_[i].empty() ? NetnsLan::Ip(i) : moved_to_[i]; }

  // What every device printed and the end of its log, for failure messages.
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
    const std::string at = " ip=" + Ip(to) + " ";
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
      for (const std::vector<std::string>& words : TreeLines(i, sync_id)) {
        if (words[2] == tree_id) {
          uuid = words[3];
          return true;
        }
      }
      return false;
    }, kDeviceWaitLimit, kDevicePoll);
    return uuid;
  }

  // The words of the TREE lines that device |i| lists for its sync
  // |sync_id| ("TREE", sync id, tree id, tree uuid, "local=...", ...).
  std::vector<std::vector<std::string>> TreeLines(int i, int sync_id) {
    std::vector<std::vector<std::string>> trees;
    std::vector<std::string> lines;
    if (device_[i]->Command("syncs", &lines).rfind("OK", 0) != 0) return trees;
    for (const std::string& line : lines) {
      std::vector<std::string> words = Words(line);
      if (words.size() > 4 && words[0] == "TREE" && words[1] == std::to_string(sync_id)) {
        trees.push_back(std::move(words));
      }
    }
    return trees;
  }

  // The words of the SYNC line that device |i| lists for the sync
  // |sync_uuid| ("SYNC", sync id, uuid, name, "perm=...", "share=...");
  // empty when it lists none.
  std::vector<std::string> SyncLine(int i, const std::string& sync_uuid) {
    std::vector<std::string> lines;
    if (device_[i]->Command("syncs", &lines).rfind("OK", 0) != 0) return {};
    for (const std::string& line : lines) {
      std::vector<std::string> words = Words(line);
      if (words.size() > 4 && words[0] == "SYNC" && words[2] == sync_uuid) return words;
    }
    return {};
  }

  // Whether device |i| lists the tree |tree_uuid| of another device in its
  // sync |sync_id|.
  bool ListsOtherTree(int i, int sync_id, const std::string& tree_uuid) {
    for (const std::vector<std::string>& words : TreeLines(i, sync_id)) {
      if (words[3] == tree_uuid && words[4] == "local=0") return true;
    }
    return false;
  }

  // Whether device |i| has stored a record of device |j| that lists j's
  // trees of |sync_uuid|, a sync that a third device shared with both, and
  // kept none of them; it waits for that.
  bool HearsOfThroughShare(int i, int j, const std::string& sync_uuid) {
    const std::vector<std::string> info = Words(device_[j]->Command("info"));
    if (info.size() < 3) return false;
    const std::string line = "Trees of device(" + info[2] + ") in sync(" + sync_uuid + ")";
    return WaitUntil([&] { return device_[i]->LogCount(line) > 0; }, kDeviceWaitLimit,
                     kDevicePoll);
  }

  // The id under which device |i| knows the device that holds the tree
  // |tree_uuid| of its sync |sync_id|; 0 when it lists no such tree.
  int DeviceOfTree(int i, int sync_id, const std::string& tree_uuid) {
    for (const std::vector<std::string>& words : TreeLines(i, sync_id)) {
      if (words[3] != tree_uuid) continue;
      for (const std::string& word : words) {
        if (word.rfind("device=", 0) == 0) return std::stoi(word.substr(7));
      }
    }
    return 0;
  }

  // Writes |content| to |path| below device |from|'s base folder and waits
  // until the same path below device |to|'s holds it, asking both for a
  // pass of their syncs |sync_from| and |sync_to| now and then.
  bool Arrives(int from, int sync_from, int to, int sync_to, const std::string& path,
               const std::string& content) {
    WriteFile(Base(from) + "/" + path, content);
    return Holds(to, sync_to, path, content, from, sync_from);
  }

  // Waits until |path| below device |to|'s base folder holds |content|,
  // asking |to| and |from| for a pass of their syncs |sync_to| and
  // |sync_from| now and then.
  bool Holds(int to, int sync_to, const std::string& path, const std::string& content, int from,
             int sync_from) {
    int round = 0;
    return WaitUntil([&] {
      if (round++ % 10 == 0) {
        (void)device_[from]->Command("sync " + std::to_string(sync_from));
        (void)device_[to]->Command("sync " + std::to_string(sync_to));
      }
      return ReadWhole(Base(to) + "/" + path) == content;
    }, kDeviceWaitLimit, kDevicePoll);
  }

  const char* dir_prefix_;
  int lan_size_;
  std::unique_ptr<NetnsLan> lan_;
  std::unique_ptr<DriverDevice> device_[3];
  // The address a device moved to (lan_->Readdress), "" while it has not.
  std::string moved_to_[3];
};

}  // namespace qn

#endif  // QN_TESTS_E2E_THREE_ACCOUNTS_TEST_H_

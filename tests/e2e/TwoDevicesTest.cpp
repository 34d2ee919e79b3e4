// Two devices of one account, each a kernel_driver process in a network
// namespace of its own on a private LAN. Folders are compared by walking
// them (names, sizes, modes, SHA-1 of contents), never by the databases.
#include <stdio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/libevent/DeviceMetaMessages.h"
#include "kernel/libevent/TarHeader.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/StringUtils.h"
#include "tests/e2e/DriverDevice.h"
#include "tests/e2e/HostilePeer.h"
#include "transfer.pb.h"
#include "tests/libevent/NetnsLan.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

// Small files, |count| of them in folders of 100, named by |tag|.
void WriteSmallFiles(const fs::path& root, const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) {
    WriteFile(root / (tag + std::to_string(i / 100)) / (tag + std::to_string(i) + ".txt"),
              tag + " file " + std::to_string(i) + "\n" + RandomBytes(i % 300, i));
  }
}

class TwoDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetnsLan>(lan_devices_, "qn-e2e");
    if (!lan_->made()) GTEST_SKIP() << "needs root to make network namespaces; skipped";
    for (int i = 0; i < 2; ++i) {
      const std::string base = lan_->dir() + "/" + static_cast<char>('a' + i);
      folder_[i] = base + "/docs";
      fs::create_directories(folder_[i]);
      device_[i] = std::make_unique<DriverDevice>(lan_->Ns(i), base + "/home",
                                                  base + "/backups", account_[i]);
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
  // gives it a local tree on its folder; |tree_id|, when given, receives
  // the new tree's id.
  void JoinSync(int i, int sync_id, std::string* tree_id = nullptr) {
    std::string answer;
    bool joined = WaitUntil([&] {
      answer = device_[i]->Command("tree " + std::to_string(sync_id) + " " + folder_[i]);
      return answer.rfind("OK tree", 0) == 0;
    }, kDeviceWaitLimit, kDevicePoll);
    ASSERT_TRUE(joined) << answer << "\n" << device_[i]->Transcript() << device_[i]->LogTail();
    if (tree_id != nullptr) *tree_id = Field(answer, "tree");
  }

  // Device 0 holds 100 small files, device 1 10,000 when it joins device
  // 0's new sync with a tree on its folder (|tree_id| receives its id).
  void StartTwoWayJoin(std::string* tree_id) {
    WriteSmallFiles(folder_[0], "a", 100);
    WriteSmallFiles(folder_[1], "b", 10000);
    StartBoth();
    ASSERT_EQ(0u, device_[0]->Command("create docs " + folder_[0]).rfind("OK create sync=1", 0))
        << device_[0]->Transcript();
    ASSERT_NO_FATAL_FAILURE(JoinSync(1, 1, tree_id));
  }

  // Asks both devices to sync now and then until the folders are equal;
  // with |only_first|, the first device alone is asked.
  bool FoldersMeet(int sync_a, int sync_b, bool only_first = false) {
    int round = 0;
    return WaitUntil([&] {
      if (round++ % 10 == 0) {
        (void)device_[0]->Command("sync " + std::to_string(sync_a));
        if (!only_first) (void)device_[1]->Command("sync " + std::to_string(sync_b));
      }
      return WalkFolder(folder_[0]) == WalkFolder(folder_[1]);
    }, kDeviceWaitLimit, kDevicePoll);
  }
  std::string Difference() {
    return DescribeDifference(WalkFolder(folder_[0]), WalkFolder(folder_[1])) + "--- A\n" +
           device_[0]->Transcript() + device_[0]->LogTail() + "--- B\n" +
           device_[1]->Transcript() + device_[1]->LogTail();
  }

  // Whether device |i| lists a tree of sync |sync_id| on the other device
  // as online. A tree on a device that is offline is left out altogether.
  bool ListsOtherTreeOnline(int i, int sync_id) {
    std::vector<std::string> lines;
    if (device_[i]->Command("syncs", &lines).rfind("OK", 0) != 0) return false;
    const std::string prefix = "TREE " + std::to_string(sync_id) + " ";
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0 && line.find(" local=0 ") != std::string::npos &&
          line.find(" online=1 ") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Device 0 finds device 1 (of another account) nearby and shares its sync
  // 1 with it at permission |perm|. A probe asks the devices heard on the
  // LAN so far: one that ends before the other device was heard is started
  // again, as the user would.
  void ShareWithTheOtherAccount(int perm) {
    std::string answer, discover, device_id;
    ASSERT_TRUE(WaitUntil([&] {
      if (!discover.empty()) (void)device_[0]->Command("unprobe " + discover);
      answer = device_[0]->Command("probe 1");
      if (answer.rfind("OK probe", 0) != 0) return false;
      discover = Field(answer, "discover");
      bool done = false;
      while (!done) {
        std::vector<std::string> lines;
        done = device_[0]->Command("probed " + discover, &lines).find(" done=0") ==
               std::string::npos;
        for (const std::string& line : lines) {
          if (line.rfind("DEVICE ", 0) == 0 && line.find(" mine=0") != std::string::npos) {
            device_id = line.substr(7, line.find(' ', 7) - 7);
            return true;
          }
        }
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    }, kDeviceWaitLimit, kDevicePoll)) << answer << device_[0]->Transcript() << device_[0]->LogTail();
    answer = device_[0]->Command("share " + discover + " " + device_id + " " + std::to_string(perm));
    ASSERT_EQ("OK share", answer.substr(0, 8)) << answer << Difference();
  }

  // What device |i| lists of its one sync: the sync's uuid, its own tree's
  // and the other device's tree's uuids.
  void OneSyncPair(int i, std::string* sync_uuid, std::string* own_tree,
                   std::string* other_tree) {
    std::vector<std::string> lines;
    ASSERT_EQ(0u, device_[i]->Command("syncs", &lines).rfind("OK syncs", 0));
    for (const std::string& line : lines) {
      const std::vector<std::string> words = Words(line);
      if (words.size() > 2 && words[0] == "SYNC") *sync_uuid = words[2];
      if (words.size() > 4 && words[0] == "TREE") {
        *(line.find(" local=1 ") != std::string::npos ? own_tree : other_tree) = words[3];
      }
    }
    ASSERT_FALSE(sync_uuid->empty() || own_tree->empty() || other_tree->empty())
        << device_[i]->Transcript();
  }

  std::string account_[2] = {"alice", "alice"};
  int lan_devices_ = 2;  // namespaces on the LAN; devices beyond two run no driver
  std::unique_ptr<NetnsLan> lan_;
  std::string folder_[2];
  std::unique_ptr<DriverDevice> device_[2];
};

TEST_F(TwoDevicesTest, FolderCreatedOnOneAppearsOnTheOtherAndChangesComeBack) {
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

// The devices of the fixture with the sync of device 0's folder joined by
// device 1, and the folders equal.
#define MEET_ON_ONE_SYNC()                                                              \
  StartBoth();                                                                           \
  ASSERT_EQ(0u, device_[0]->Command("create docs " + folder_[0]).rfind("OK create sync=1", 0)) \
      << device_[0]->Transcript();                                                       \
  ASSERT_NO_FATAL_FAILURE(JoinSync(1, 1));                                               \
  ASSERT_TRUE(FoldersMeet(1, 1)) << Difference()

TEST_F(TwoDevicesTest, SameEditWhileApartEndsEqualWithAConflictCopyOnBoth) {
  WriteFile(fs::path(folder_[0]) / "same.txt", "before\n");
  MEET_ON_ONE_SYNC();

  ASSERT_TRUE(device_[1]->Stop()) << device_[1]->Transcript();
  WriteFile(fs::path(folder_[0]) / "same.txt", "edited on the first device\n");
  WriteFile(fs::path(folder_[1]) / "same.txt", "edited on the second, longer\n");
  ASSERT_TRUE(device_[1]->Start()) << device_[1]->Transcript() << device_[1]->LogTail();
  ASSERT_TRUE(FoldersMeet(1, 1)) << Difference();

  // Both edits are kept: the file and one copy beside it, the same on both.
  FolderState state = WalkFolder(folder_[0]);
  ASSERT_EQ(2u, state.size()) << DescribeDifference(state, {});
  std::vector<std::string> sums;
  for (const auto& [path, entry] : state) sums.push_back(entry.sha1);
  EXPECT_NE(sums[0], sums[1]);
  EXPECT_EQ(1u, state.count("/same.txt"));
}

TEST_F(TwoDevicesTest, BackupLandsUnderTheTargetsRootAndIsNeverTakenBack) {
  const fs::path photos = fs::path(folder_[0]);
  WriteFile(photos / "p1.jpg", RandomBytes(100000, 2));
  WriteFile(photos / "album/p2.jpg", RandomBytes(5000, 3));
  StartBoth();
  std::string answer = device_[0]->Command("backup photos " + folder_[0]);
  ASSERT_EQ(0u, answer.rfind("OK backup backup=", 0)) << device_[0]->Transcript();
  const std::string backup_id = answer.substr(answer.find('=') + 1);

  // The other device of the account becomes a candidate target once found.
  std::string device_id;
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<std::string> lines;
    if (device_[0]->Command("targets " + backup_id, &lines).rfind("OK", 0) != 0) return false;
    for (const std::string& line : lines) {
      // Device 0 is this device itself, also listed as a possible target.
      if (line.rfind("DEVICE ", 0) == 0 && line.rfind("DEVICE 0 ", 0) != 0 &&
          line.find(" mine=1") != std::string::npos) {
        device_id = line.substr(7, line.find(' ', 7) - 7);
        return true;
      }
    }
    return false;
  }, kDeviceWaitLimit, kDevicePoll)) << device_[0]->Transcript() << device_[0]->LogTail();
  // Until this device has heard the other one on the LAN it holds no address
  // to ask (answered at once with ERR_TIMEOUT); the user tries again.
  ASSERT_TRUE(WaitUntil([&] {
    answer = device_[0]->Command("target " + backup_id + " " + device_id);
    return answer.rfind("OK", 0) == 0;
  }, kDeviceWaitLimit, kDevicePoll)) << answer << device_[0]->Transcript() << device_[0]->LogTail();

  // The copy is a folder below the target's backup root, equal to the source.
  const std::string root = lan_->dir() + "/b/backups";
  const FolderState source = WalkFolder(folder_[0]);
  std::string copy;
  auto find_copy = [&] {
    (void)device_[0]->Command("sync " + backup_id);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory() && WalkFolder(it->path().string()) == source) {
        copy = it->path().string();
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(find_copy, kDeviceWaitLimit, kDevicePoll)) << Difference();

  // A file removed from the copy stays on the source, also after the next
  // change has been carried over.
  fs::remove(fs::path(copy) / "p1.jpg");
  WriteFile(photos / "album/p3.jpg", RandomBytes(3000, 4));
  ASSERT_TRUE(WaitUntil([&] {
    (void)device_[0]->Command("sync " + backup_id);
    return fs::exists(fs::path(copy) / "album/p3.jpg");
  }, kDeviceWaitLimit, kDevicePoll)) << Difference();
  EXPECT_TRUE(fs::exists(photos / "p1.jpg"));
  EXPECT_EQ(100000, static_cast<int64_t>(fs::file_size(photos / "p1.jpg")));
}

TEST_F(TwoDevicesTest, DeviceShutDownIsSeenGoneAndCatchesUpWhenBack) {
  WriteFile(fs::path(folder_[0]) / "one.txt", "one\n");
  MEET_ON_ONE_SYNC();
  auto other_online = [&] { return ListsOtherTreeOnline(0, 1); };
  ASSERT_TRUE(WaitUntil(other_online, kDeviceWaitLimit, kDevicePoll)) << device_[0]->Transcript();

  ASSERT_TRUE(device_[1]->Stop()) << device_[1]->Transcript();
  EXPECT_TRUE(WaitUntil([&] { return !other_online(); }, kDeviceWaitLimit, kDevicePoll))
      << device_[0]->Transcript();

  WriteFile(fs::path(folder_[0]) / "two.txt", "written while the other was away\n");
  fs::remove(fs::path(folder_[0]) / "one.txt");
  ASSERT_TRUE(device_[1]->Start()) << device_[1]->Transcript() << device_[1]->LogTail();
  ASSERT_TRUE(FoldersMeet(1, 1)) << Difference();
  EXPECT_TRUE(WaitUntil(other_online, kDeviceWaitLimit, kDevicePoll)) << device_[0]->Transcript();
}


// Waits until the download or upload task of |answer| ("... task=N ...")
// is done on |device|; |verb| is "downloaded" or "uploaded".
bool TaskDone(DriverDevice* device, const char* verb, const std::string& task,
              std::string* last) {
  return WaitUntil([&] {
    *last = device->Command(std::string(verb) + " " + task);
    return last->find(" status=3 ") != std::string::npos;
  }, kDeviceWaitLimit, kDevicePoll);
}

TEST_F(TwoDevicesTest, SingleFilesAreDownloadedIntoTheCacheAndUploaded) {
  const std::string content = RandomBytes(3 << 20, 5);
  WriteFile(fs::path(folder_[0]) / "reports/q3.bin", content);
  StartBoth();
  ASSERT_EQ(0u, device_[0]->Command("create docs " + folder_[0]).rfind("OK create sync=1", 0))
      << device_[0]->Transcript();

  // The second device knows the sync and its tree on the first device,
  // without holding a tree of its own.
  // Its listing of the root comes from the first device (this device holds
  // an address of it from then on).
  ASSERT_TRUE(WaitUntil([&] { return ListsOtherTreeOnline(1, 1); }, kDeviceWaitLimit, kDevicePoll))
      << Difference();
  std::vector<std::string> lines;
  std::string answer;
  ASSERT_TRUE(WaitUntil([&] {
    answer = device_[1]->Command("list 1 /", &lines);
    return answer == "OK list 1";
  }, kDeviceWaitLimit, kDevicePoll)) << answer << Difference();
  EXPECT_EQ("ENTRY dir 0 cached=0 reports", lines.back());
  answer = device_[1]->Command("list 1 /reports", &lines);
  ASSERT_EQ("OK list 1", answer) << answer << Difference();
  EXPECT_EQ("ENTRY file " + std::to_string(content.size()) + " cached=0 q3.bin", lines.back());

  answer = device_[1]->Command("download 1 /reports/q3.bin");
  ASSERT_EQ(0u, answer.rfind("OK download", 0)) << answer << Difference();
  std::string status;
  ASSERT_TRUE(TaskDone(device_[1].get(), "downloaded", Field(answer, "task"), &status))
      << status << Difference();
  const std::string cached = Field(answer, "path");
  EXPECT_TRUE(PathIsAtOrBelow(lan_->dir() + "/b/home", cached)) << cached;
  EXPECT_TRUE(ReadWhole(cached) == content) << cached;
  answer = device_[1]->Command("list 1 /reports", &lines);
  EXPECT_EQ("ENTRY file " + std::to_string(content.size()) + " cached=1 q3.bin", lines.back());

  // Into a folder the user chose.
  const std::string chosen = lan_->dir() + "/b/chosen/q3.bin";
  fs::create_directories(fs::path(chosen).parent_path());
  answer = device_[1]->Command("download 1 /reports/q3.bin " + chosen);
  ASSERT_EQ(0u, answer.rfind("OK download", 0)) << answer << Difference();
  ASSERT_TRUE(TaskDone(device_[1].get(), "downloaded", Field(answer, "task"), &status))
      << status << Difference();
  EXPECT_TRUE(ReadWhole(chosen) == content);
  EXPECT_EQ(1, std::distance(fs::directory_iterator(fs::path(chosen).parent_path()),
                             fs::directory_iterator()))
      << "only the file itself is left in the chosen folder";

  const fs::path outgoing = lan_->dir() + "/b/outgoing.txt";
  WriteFile(outgoing, "written on the second device\n");
  answer = device_[1]->Command("upload 1 /reports/from-b.txt " + outgoing.string());
  ASSERT_EQ(0u, answer.rfind("OK upload", 0)) << answer << Difference();
  ASSERT_TRUE(TaskDone(device_[1].get(), "uploaded", Field(answer, "task"), &status))
      << status << Difference();
  const fs::path arrived = fs::path(folder_[0]) / "reports/from-b.txt";
  ASSERT_TRUE(WaitUntil([&] { return ReadWhole(arrived) == "written on the second device\n"; },
                        kDeviceWaitLimit, kDevicePoll))
      << Difference();
}

// A second account on the LAN: the first device shares its sync with it.
class OtherAccountTest : public TwoDevicesTest {
 protected:
  OtherAccountTest() { account_[1] = "bob"; }
};

TEST_F(OtherAccountTest, ReadOnlyShareIsReceivedAndItsChangesAreNotTaken) {
  WriteFile(fs::path(folder_[0]) / "plan.txt", "the plan\n");
  WriteFile(fs::path(folder_[0]) / "notes/a.txt", "a\n");
  StartBoth();
  ASSERT_EQ(0u, device_[0]->Command("create docs " + folder_[0]).rfind("OK create sync=1", 0))
      << device_[0]->Transcript();

  // The other account's device is found nearby and given read-only access.
  ASSERT_NO_FATAL_FAILURE(ShareWithTheOtherAccount(1));

  // The receiving side is never asked to sync: what the sharer has and
  // changes reaches it through the sharer's own syncs of the pair.
  ASSERT_NO_FATAL_FAILURE(JoinSync(1, 1));
  ASSERT_TRUE(FoldersMeet(1, 1, true)) << Difference();
  const FolderState shared = WalkFolder(folder_[0]);

  // Changes on the receiving side stay there; the sharer's changes still
  // arrive, which shows the pair keeps syncing meanwhile.
  WriteFile(fs::path(folder_[1]) / "plan.txt", "changed by the receiver\n");
  WriteFile(fs::path(folder_[1]) / "notes/b.txt", "new on the receiver\n");
  fs::remove(fs::path(folder_[1]) / "notes/a.txt");
  WriteFile(fs::path(folder_[0]) / "later.txt", "added by the sharer\n");
  int round = 0;
  ASSERT_TRUE(WaitUntil([&] {
    if (round++ % 10 == 0) (void)device_[0]->Command("sync 1");
    return ReadWhole(fs::path(folder_[1]) / "later.txt") == "added by the sharer\n";
  }, kDeviceWaitLimit, kDevicePoll)) << Difference();
  for (int again = 0; again < 3; ++again) (void)device_[0]->Command("sync 1");
  FolderState expected = shared;
  expected["/later.txt"] = WalkFolder(folder_[0])["/later.txt"];
  EXPECT_EQ("", DescribeDifference(expected, WalkFolder(folder_[0])));
}

// Waits, without asking either device to sync, until the folders hold the
// same names, sizes and modes; then compares their contents. The time it
// took goes to the test's output.
::testing::AssertionResult MeetByThemselves(const std::string& a, const std::string& b,
                                            std::chrono::seconds limit) {
  const auto start = std::chrono::steady_clock::now();
  if (!WaitUntil([&] { return WalkFolder(a, false) == WalkFolder(b, false); }, limit,
                 kDevicePoll)) {
    return ::testing::AssertionFailure() << "not equal after " << limit.count() << " s";
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  printf("folders equal after %lld ms without a manual sync\n",
         static_cast<long long>(took.count()));
  const std::string difference = DescribeDifference(WalkFolder(a), WalkFolder(b));
  if (!difference.empty()) return ::testing::AssertionFailure() << difference;
  return ::testing::AssertionSuccess();
}

// Both devices hold files when the second one joins: its first scan and the
// first device's first pass overlap, each refusing the other's transfers of
// the pair while its own pass holds it. The folders still meet by
// themselves within seconds.
TEST_F(TwoDevicesTest, TwoWayJoinMeetsWithoutAManualSync) {
  ASSERT_NO_FATAL_FAILURE(StartTwoWayJoin(nullptr));
  EXPECT_TRUE(MeetByThemselves(folder_[0], folder_[1], std::chrono::seconds(45))) << Difference();
}

// The joining device is killed during its first scan and started again:
// the first device's pass to the dead process lets go of the pair when its
// request times out, and the folders meet by themselves.
TEST_F(TwoDevicesTest, JoinKilledDuringItsFirstScanMeetsWhenStartedAgain) {
  std::string tree;
  ASSERT_NO_FATAL_FAILURE(StartTwoWayJoin(&tree));
  // Killed as soon as its scan is seen under way.
  std::string status;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    status = device_[1]->Command("status " + tree);
    ASSERT_EQ(0u, status.rfind("OK status", 0)) << status << device_[1]->Transcript();
    if (Field(status, "index") != "0") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < give_up);
  device_[1]->Kill();
  ASSERT_NE("0", Field(status, "index")) << "no scan seen under way";
  ASSERT_TRUE(device_[1]->Start()) << device_[1]->Transcript() << device_[1]->LogTail();
  EXPECT_TRUE(MeetByThemselves(folder_[0], folder_[1], std::chrono::seconds(45))) << Difference();
}

// A third machine on the LAN, of no account, that heard every uuid (they
// travel in the clear) and speaks the protocol from its own address.
class HostileDeviceTest : public TwoDevicesTest {
 protected:
  HostileDeviceTest() { lan_devices_ = 3; }

  // The value of "key=" in an "info" answer.
  static int Port(const std::string& info, const std::string& key) {
    return atoi(Field(info, key).c_str());
  }

  // |hostile| asks the first device (route port |route_a|), in the name of
  // the device |uuid_b| that holds the tree |tree_b| of sync |sync_uuid|,
  // for the listing of the first device's tree |tree_a| and for the
  // deletion of "/plan.txt" (which would also travel to that device): both
  // are refused.
  void ExpectListingAndDeletionRefused(HostilePeer* hostile, int route_a,
                                       const std::string& sync_uuid, const std::string& tree_a,
                                       const std::string& tree_b, const std::string& uuid_b) {
    const std::string a = NetnsLan::Ip(0);
    MsgFindRequest find;
    find.set_sync_uuid(sync_uuid);
    find.set_local_tree_uuid(tree_b);
    find.set_remote_tree_uuid(tree_a);
    find.set_since(0);
    find.set_limit(100);
    find.set_is_list_sync(false);
    FindResponse listing;
    EXPECT_EQ(HostilePeer::Refused(),
              hostile->Ask(a, route_a, MC_FIND_REQUEST, find, uuid_b, &listing));
    EXPECT_EQ(0, listing.body.remote_meta().stats_size());
    MsgRemoveRemoteFileRequest remove;
    remove.set_sync_uuid(sync_uuid);
    remove.set_relative_path("/plan.txt");
    RemoveRemoteFileResponse removed;
    EXPECT_EQ(HostilePeer::Refused(),
              hostile->Ask(a, route_a, MC_REMOVE_REMOTE_FILE_REQUEST, remove, uuid_b, &removed));
  }
};

TEST_F(HostileDeviceTest, RequestsForgedInTheNameOfADeviceOfTheAccountAreRefused) {
  WriteFile(fs::path(folder_[0]) / "plan.txt", "the plan\n");
  MEET_ON_ONE_SYNC();
  // What a listener on the LAN learns: the devices, the sync and its trees.
  const std::string info_a = device_[0]->Command("info");
  const std::string info_b = device_[1]->Command("info");
  ASSERT_EQ(0u, info_b.rfind("OK info ", 0)) << info_b;
  const std::string uuid_b = info_b.substr(8, info_b.find(' ', 8) - 8);
  const int route_a = Port(info_a, "route");
  const int data_a = Port(info_a, "data");
  // The first device knows the second one's tree once its record arrived.
  ASSERT_TRUE(WaitUntil([&] { return ListsOtherTreeOnline(0, 1); }, kDeviceWaitLimit, kDevicePoll))
      << Difference();
  std::string sync_uuid, tree_a, tree_b;
  ASSERT_NO_FATAL_FAILURE(OneSyncPair(0, &sync_uuid, &tree_a, &tree_b));

  HostilePeer hostile(lan_->Ns(2));
  const std::string a = NetnsLan::Ip(0);
  const err_t refused = HostilePeer::Refused();
  ExpectListingAndDeletionRefused(&hostile, route_a, sync_uuid, tree_a, tree_b, uuid_b);
  // The second device going away, and leaving the account.
  MsgAnnounceExitRequest exit;
  exit.set_device_uuid(uuid_b);
  AnnounceExitResponse exited;
  EXPECT_EQ(refused, hostile.Ask(a, route_a, MC_ANNOUNCE_EXIT_REQUEST, exit, uuid_b, &exited));
  MsgAnnounceTokenChangedRequest token;
  token.set_device_uuid(uuid_b);
  token.set_new_token("mallory");
  AnnounceTokenChangedResponse changed;
  EXPECT_EQ(refused,
            hostile.Ask(a, route_a, MC_ANNOUNCE_TOKEN_CHANGED_REQUEST, token, uuid_b, &changed));

  // The data port: reading without a tree or in the second device's name,
  // an upload from a stranger, a push in the second device's name.
  TarGetFileList wanted;
  wanted.add_relative_paths("/plan.txt");
  auto head = [&](const std::string& line, const std::string& requester) {
    return HostilePeer::DataHead(line, tree_a, requester);
  };
  auto entry = [](const std::string& path, const std::string& data) {
    TarHeader header;
    header.Build(path, kTarTypeFile, 0644, static_cast<int64_t>(data.size()));
    std::string block(header.data(), kTarBlockSize);
    return block + data +
           std::string((kTarBlockSize - data.size() % kTarBlockSize) % kTarBlockSize, '\0');
  };
  const std::string kRefused = HostilePeer::kRefusedTransfer;
  const std::string get = wanted.SerializeAsString();
  EXPECT_EQ(kRefused, hostile.Exchange(a, data_a, head("GET tar HTTP/1.1", "") + get));
  EXPECT_EQ(kRefused, hostile.Exchange(a, data_a, head("GET tar HTTP/1.1", tree_b) + get));
  EXPECT_EQ(kRefused,
            hostile.Exchange(
                a, data_a, head("PUT tar/upload HTTP/1.1", "") + entry("/forged.txt", "forged\n")));
  EXPECT_EQ(kRefused,
            hostile.Exchange(a, data_a,
                             head("PUT tar HTTP/1.1", tree_b) + entry("/.quorel.meta", "meta") +
                                 entry("/forged.txt", "forged\n")));

  // Nothing changed: the file is there, the second device is still of the
  // account and online, and the pair still syncs.
  EXPECT_TRUE(fs::exists(fs::path(folder_[0]) / "plan.txt"));
  EXPECT_FALSE(fs::exists(fs::path(folder_[0]) / "forged.txt"));
  EXPECT_TRUE(ListsOtherTreeOnline(0, 1)) << Difference();
  WriteFile(fs::path(folder_[0]) / "after.txt", "still in step\n");
  ASSERT_TRUE(FoldersMeet(1, 1)) << Difference();
}

// The third machine asks a device of another account, which holds a
// read-write share of the first device's sync, who it is, then offers the
// first device a share in that device's name from its own address. The
// first device knows that device already: the offer is refused, and the
// stranger can neither read, list nor delete the shared files in its name.
class ForgedShareOfferTest : public HostileDeviceTest {
 protected:
  ForgedShareOfferTest() { account_[1] = "bob"; }
};

TEST_F(ForgedShareOfferTest, OfferInTheNameOfAKnownDeviceGivesTheStrangerNothing) {
  WriteFile(fs::path(folder_[0]) / "plan.txt", "the plan\n");
  StartBoth();
  ASSERT_EQ(0u, device_[0]->Command("create docs " + folder_[0]).rfind("OK create sync=1", 0))
      << device_[0]->Transcript();
  ASSERT_NO_FATAL_FAILURE(ShareWithTheOtherAccount(3));
  ASSERT_NO_FATAL_FAILURE(JoinSync(1, 1));
  ASSERT_TRUE(FoldersMeet(1, 1)) << Difference();
  ASSERT_TRUE(WaitUntil([&] { return ListsOtherTreeOnline(0, 1); }, kDeviceWaitLimit, kDevicePoll))
      << Difference();
  std::string sync_uuid, tree_a, tree_b;
  ASSERT_NO_FATAL_FAILURE(OneSyncPair(0, &sync_uuid, &tree_a, &tree_b));
  const std::string info_a = device_[0]->Command("info");
  const std::string info_b = device_[1]->Command("info");
  const int route_a = Port(info_a, "route");
  const int data_a = Port(info_a, "data");

  // Anyone on the LAN may ask the second device who it is.
  HostilePeer hostile(lan_->Ns(2));
  const std::string a = NetnsLan::Ip(0);
  DeviceMetaResponse meta;
  ASSERT_EQ(ERR_SUCCESS, hostile.Ask(NetnsLan::Ip(1), Port(info_b, "route"),
                                     MC_DEVICE_META_REQUEST,
                                     "ffffffff-0000-4000-8000-0000000000ff", &meta));
  const MsgDevice& b = meta.body.device();
  ASSERT_EQ(info_b.substr(8, info_b.find(' ', 8) - 8), b.uuid());

  // The forged offer, in the second device's name, of a sync of its own.
  MsgShareSyncRequest offer;
  *offer.mutable_device() = b;
  MsgSync* bait = offer.mutable_device()->add_syncs();
  bait->set_uuid("eeeeeeee-0000-4000-8000-0000000000ee");
  bait->set_name("bait");
  bait->set_type(ST_SHARED);
  bait->set_is_normal(true);
  bait->set_perm(SP_RDWR);
  ShareSyncResponse offered;
  EXPECT_EQ(HostilePeer::Refused(),
            hostile.Ask(a, route_a, MC_SHARE_SYNC_REQUEST, offer, b.uuid(), &offered));

  // Then, in its name: reading, listing and deleting the shared files.
  TarGetFileList wanted;
  wanted.add_relative_paths("/plan.txt");
  EXPECT_EQ(HostilePeer::kRefusedTransfer,
            hostile.Exchange(a, data_a,
                             HostilePeer::DataHead("GET tar HTTP/1.1", tree_a, tree_b) +
                                 wanted.SerializeAsString()));
  ExpectListingAndDeletionRefused(&hostile, route_a, sync_uuid, tree_a, tree_b, b.uuid());
  EXPECT_TRUE(fs::exists(fs::path(folder_[0]) / "plan.txt"));

  // The real share still moves files both ways.
  WriteFile(fs::path(folder_[0]) / "from-a.txt", "written by the sharer\n");
  WriteFile(fs::path(folder_[1]) / "from-b.txt", "written by the receiver\n");
  ASSERT_TRUE(FoldersMeet(1, 1)) << Difference();
  EXPECT_EQ("written by the receiver\n", ReadWhole(fs::path(folder_[0]) / "from-b.txt"));
  EXPECT_TRUE(fs::exists(fs::path(folder_[1]) / "plan.txt"));
}

// Large pseudo-random files written a chunk at a time.
void WriteLargeFile(const fs::path& path, int64_t size, uint64_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<uint64_t> chunk(1 << 17);  // 1 MiB
  for (int64_t left = size; left > 0;) {
    for (uint64_t& word : chunk) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      word = seed;
    }
    const int64_t bytes = std::min<int64_t>(left, chunk.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(chunk.data()), bytes);
    left -= bytes;
  }
}

int64_t BytesBelow(const std::string& root) {
  int64_t total = 0;
  for (const auto& [path, entry] : WalkFolder(root, false)) total += entry.size;
  return total;
}

TEST_F(TwoDevicesTest, DeviceKilledInTheMiddleOfALargeSyncCompletesItWhenStartedAgain) {
  constexpr int64_t kFile = 128 << 20;
  for (int i = 0; i < 8; ++i) {
    WriteLargeFile(fs::path(folder_[0]) / ("part" + std::to_string(i) + ".bin"), kFile, i + 1);
  }
  StartBoth();
  ASSERT_EQ(0u, device_[0]->Command("create docs " + folder_[0]).rfind("OK create sync=1", 0))
      << device_[0]->Transcript();
  ASSERT_NO_FATAL_FAILURE(JoinSync(1, 1));

  // Killed once part of the data has arrived, and before all of it has.
  ASSERT_TRUE(
      WaitUntil([&] { return BytesBelow(folder_[1]) > 64 << 20; }, kDeviceWaitLimit, kDevicePoll))
      << Difference();
  ASSERT_LT(BytesBelow(folder_[1]), 8 * kFile) << "the sync ended before the kill";
  device_[1]->Kill();

  ASSERT_TRUE(device_[1]->Start()) << device_[1]->Transcript() << device_[1]->LogTail();
  int round = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (round++ % 10 == 0) (void)device_[1]->Command("sync 1");
        return WalkFolder(folder_[0], false) == WalkFolder(folder_[1], false);
      },
      std::chrono::seconds(180), kDevicePoll))
      << Difference();
  // Equal folders: every file whole, none twice, no temporary file left.
  EXPECT_EQ("", DescribeDifference(WalkFolder(folder_[0]), WalkFolder(folder_[1])));
}

// Each file's inode and change time, by relative path: a file received again
// is written anew under another name and renamed into place.
std::map<std::string, std::pair<ino_t, int64_t>> FileIdentities(const std::string& root) {
  std::map<std::string, std::pair<ino_t, int64_t>> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out[it->path().string().substr(root.size())] = {
        st.st_ino, static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  }
  return out;
}

// A device that obeys file permissions although it runs as root, so that a
// folder of mode 000 is as unreadable to it as to a user's program.
class UnreadableFolderTest : public TwoDevicesTest {
 protected:
  void SetUp() override {
    TwoDevicesTest::SetUp();
    if (IsSkipped()) return;
    device_[0]->set_file_access_override(false);
  }

  // How many lines of device |i|'s log hold |text|.
  int LogCount(int i, const std::string& text) { return device_[i]->LogCount(text); }
  // Starts device |i| again and waits until its start-up scan of |root| is
  // over.
  bool RestartAndScan(int i, const std::string& root) {
    const std::string end = "End RefreshTask(" + root + ")";
    const int before = LogCount(i, end);
    if (!device_[i]->Stop() || !device_[i]->Start()) return false;
    return WaitUntil([&] { return LogCount(i, end) > before; }, kDeviceWaitLimit, kDevicePoll);
  }
  // Asks the first device, where the files are written, for a pass of its
  // sync |sync_id| now and then until |path| exists on the second; the
  // receiving side is never asked.
  bool Arrives(int sync_id, const fs::path& path,
               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    int round = 0;
    return WaitUntil(
        [&] {
          if (round++ % 10 == 0) (void)device_[0]->Command("sync " + std::to_string(sync_id));
          return fs::exists(path);
        },
        limit, kDevicePoll);
  }
  std::string Logs() {
    return "--- A\n" + device_[0]->Transcript() + device_[0]->LogTail() + "--- B\n" +
           device_[1]->Transcript() + device_[1]->LogTail();
  }
};

// A folder the first device cannot read is not taken for deleted: across
// its scans and syncs both devices keep every file, and once it is readable
// again nothing that did not change is sent anew.
TEST_F(UnreadableFolderTest, UnreadableSubfolderIsNeitherDeletedNorSentAgain) {
  const fs::path a = folder_[0];
  const fs::path b = folder_[1];
  WriteFile(a / "top.txt", "top\n");
  WriteFile(a / "sub/a.txt", "kept while unreadable\n");
  WriteFile(a / "sub/deep/b.txt", "deeper\n");
  MEET_ON_ONE_SYNC();
  const FolderState met = WalkFolder(folder_[1]);
  const auto ids_a = FileIdentities(folder_[0]);
  const auto ids_b = FileIdentities(folder_[1]);

  ASSERT_TRUE(device_[0]->Stop());
  ASSERT_EQ(0, chmod((a / "sub").c_str(), 0));
  ASSERT_TRUE(RestartAndScan(0, folder_[0])) << Logs();
  // What changes after the scan travels, so the devices have synced since.
  WriteFile(a / "after-scan.txt", "sent\n");
  ASSERT_TRUE(Arrives(1, b / "after-scan.txt")) << Logs();
  // A push still in flight shows its temporary folder for a moment: wait
  // until the second folder has settled.
  FolderState on_b;
  WaitUntil([&] {
    on_b = WalkFolder(folder_[1]);
    on_b.erase("/after-scan.txt");
    return on_b == met;
  }, kDeviceWaitLimit, kDevicePoll);
  EXPECT_EQ("", DescribeDifference(met, on_b)) << Logs();
  EXPECT_TRUE(fs::exists(a / "sub/deep/b.txt"));
  EXPECT_EQ(0, LogCount(0, "Remove File(")) << Logs();
  EXPECT_GE(LogCount(0, "Cannot read " + (a / "sub").string()), 1) << Logs();

  ASSERT_EQ(0, chmod((a / "sub").c_str(), 0755));
  ASSERT_TRUE(RestartAndScan(0, folder_[0])) << Logs();
  WriteFile(a / "after-chmod.txt", "sent too\n");
  ASSERT_TRUE(Arrives(1, b / "after-chmod.txt")) << Logs();
  EXPECT_TRUE(WaitUntil([&] { return WalkFolder(folder_[0]) == WalkFolder(folder_[1]); },
                        kDeviceWaitLimit, kDevicePoll))
      << Difference();
  const auto now_a = FileIdentities(folder_[0]);
  const auto now_b = FileIdentities(folder_[1]);
  for (const auto& [path, id] : ids_a) EXPECT_EQ(id, now_a.at(path)) << "A " << path;
  for (const auto& [path, id] : ids_b) EXPECT_EQ(id, now_b.at(path)) << "B " << path;
  EXPECT_EQ(0, LogCount(0, "Remove File(")) << Logs();
}

// A folder the first device can list but not search when it starts: once
// it can be searched, what is written in the folders below it travels
// without waiting for the periodic refresh.
TEST_F(UnreadableFolderTest, FolderThatBecomesSearchableSendsWhatIsWrittenBelowIt) {
  const fs::path a = folder_[0];
  const fs::path b = folder_[1];
  WriteFile(a / "sub/deep/b.txt", "deeper\n");
  MEET_ON_ONE_SYNC();

  ASSERT_TRUE(device_[0]->Stop());
  ASSERT_EQ(0, chmod((a / "sub").c_str(), 0644));
  ASSERT_TRUE(RestartAndScan(0, folder_[0])) << Logs();
  ASSERT_EQ(0, chmod((a / "sub").c_str(), 0755));
  WriteFile(a / "sub/deep/new.txt", "written once searchable\n");
  ASSERT_TRUE(Arrives(1, b / "sub/deep/new.txt")) << Logs();
  EXPECT_TRUE(WaitUntil([&] { return WalkFolder(folder_[0]) == WalkFolder(folder_[1]); },
                        kDeviceWaitLimit, kDevicePoll))
      << Difference();
  EXPECT_EQ(0, LogCount(0, "Remove File(")) << Logs();
}

// A tree root the first device cannot read: the device starts all the same,
// its other tree syncs, the tree waits (disabled) without losing a file on
// either side, and starts again by itself once the root is readable, with
// nothing unchanged sent anew.
TEST_F(UnreadableFolderTest, UnreadableTreeRootStopsOnlyItsTreeAndLosesNothing) {
  const fs::path a = folder_[0];
  const fs::path b = folder_[1];
  const fs::path photos_a = lan_->dir() + "/a/photos";
  const fs::path photos_b = lan_->dir() + "/b/photos";
  fs::create_directories(photos_b);
  WriteFile(a / "doc.txt", "doc\n");
  WriteFile(photos_a / "p1.jpg", RandomBytes(100000, 7));
  WriteFile(photos_a / "album/p2.jpg", RandomBytes(50000, 8));
  MEET_ON_ONE_SYNC();
  const std::string created = device_[0]->Command("create photos " + photos_a.string());
  ASSERT_EQ(0u, created.rfind("OK create sync=", 0)) << device_[0]->Transcript();
  // An id of its own on each device: the second device may have used up a
  // number while it heard of the first sync twice at once.
  const std::array<int, 2> photos_sync = {std::stoi(Field(created, "sync")),
                                          device_[1]->SyncId(Field(created, "uuid"))};
  ASSERT_NE(0, photos_sync[1]) << Logs();
  std::string answer;
  ASSERT_TRUE(WaitUntil([&] {
    answer = device_[1]->Command("tree " + std::to_string(photos_sync[1]) + " " + photos_b.string());
    return answer.rfind("OK tree", 0) == 0;
  }, kDeviceWaitLimit, kDevicePoll)) << answer << Logs();
  ASSERT_TRUE(Arrives(photos_sync[0], photos_b / "album/p2.jpg")) << Logs();
  ASSERT_TRUE(WaitUntil([&] { return WalkFolder(photos_a) == WalkFolder(photos_b); },
                        kDeviceWaitLimit, kDevicePoll))
      << Logs();
  const FolderState photos = WalkFolder(photos_b);
  const auto ids_a = FileIdentities(photos_a);
  const auto ids_b = FileIdentities(photos_b);
  auto photos_enabled = [&](const char* flag) {
    std::vector<std::string> lines;
    if (device_[0]->Command("syncs", &lines).rfind("OK", 0) != 0) return false;
    for (const std::string& line : lines) {
      if (line.rfind("TREE " + std::to_string(photos_sync[0]) + " ", 0) == 0 &&
          line.find(" local=1 ") != std::string::npos) {
        return line.find(flag) != std::string::npos;
      }
    }
    return false;
  };

  ASSERT_TRUE(device_[0]->Stop());
  ASSERT_EQ(0, chmod(photos_a.c_str(), 0));
  ASSERT_TRUE(RestartAndScan(0, folder_[0])) << Logs();
  // The listing's summaries follow the change shortly.
  EXPECT_TRUE(
      WaitUntil([&] { return photos_enabled(" enabled=0 "); }, kDeviceWaitLimit, kDevicePoll))
      << Logs();
  // The other tree syncs.
  WriteFile(a / "after-start.txt", "sent\n");
  ASSERT_TRUE(Arrives(1, b / "after-start.txt")) << Logs();
  for (int i = 0; i < 2; ++i) (void)device_[i]->Command("sync " + std::to_string(photos_sync[i]));
  EXPECT_EQ("", DescribeDifference(photos, WalkFolder(photos_b))) << Logs();
  EXPECT_TRUE(fs::exists(photos_a / "album/p2.jpg"));
  EXPECT_EQ(0, LogCount(0, "Remove File(")) << Logs();

  // Readable again: the root checks start the tree, and new files travel.
  ASSERT_EQ(0, chmod(photos_a.c_str(), 0755));
  WriteFile(photos_a / "p3.jpg", RandomBytes(1000, 9));
  ASSERT_TRUE(Arrives(photos_sync[0], photos_b / "p3.jpg", std::chrono::seconds(120))) << Logs();
  EXPECT_TRUE(
      WaitUntil([&] { return photos_enabled(" enabled=1 "); }, kDeviceWaitLimit, kDevicePoll))
      << Logs();
  ASSERT_TRUE(WaitUntil([&] { return WalkFolder(photos_a) == WalkFolder(photos_b); },
                        kDeviceWaitLimit, kDevicePoll))
      << Logs();
  const auto now_a = FileIdentities(photos_a);
  const auto now_b = FileIdentities(photos_b);
  for (const auto& [path, id] : ids_a) EXPECT_EQ(id, now_a.at(path)) << "A " << path;
  for (const auto& [path, id] : ids_b) EXPECT_EQ(id, now_b.at(path)) << "B " << path;
  EXPECT_EQ(0, LogCount(0, "Remove File(")) << Logs();
}

}  // namespace
}  // namespace qn

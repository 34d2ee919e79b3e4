#include "kernel/QuorelKernel.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <event2/event.h>
#include <gtest/gtest.h>
#include <zmq.h>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/libevent/ReportDataServer.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/IpPort.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "tests/libevent/DeviceMetaScript.h"
#include "tests/platform/PrivateNetwork.h"
#include "tests/platform/TempDir.h"
#include "tests/utils/WaitUntil.h"

namespace {

// How many more event bases libevent makes before it refuses every one, as
// it does when the process has no descriptor left; -1: no limit.
std::atomic<int> g_event_bases_left{-1};

}  // namespace

// Takes the place of libevent's own in this test program, which reaches it
// through the symbol lookup.
extern "C" event_base* event_base_new(void) {
  int left = g_event_bases_left.load();
  while (left > 0 && !g_event_bases_left.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) return nullptr;
  using MakeBase = event_base* (*)(void);
  static const MakeBase real = reinterpret_cast<MakeBase>(dlsym(RTLD_NEXT, "event_base_new"));
  return real();
}

namespace qn {
namespace {

// A socket held on a port for the length of a test.
class HeldPort {
 public:
  // port 0: one the system chooses.
  HeldPort(int type, int port) {
    fd_ = socket(AF_INET, type, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    if (type == SOCK_STREAM) (void)listen(fd_, 1);
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool held() const { return fd_ >= 0; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A free UDP port for the discover server, released at once.
int FreeUdpPort() { return HeldPort(SOCK_DGRAM, 0).port(); }

int EntryCount(const char* folder) {
  int count = 0;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

int ThreadCount() { return EntryCount("/proc/self/task"); }
// Open descriptors: sockets, databases, watches, event loops.
int DescriptorCount() { return EntryCount("/proc/self/fd"); }

// Collects the log lines of the test.
class LogLines : public ILogger {
 public:
  LogLines() {
    previous_ = GetLogger();
    SetLogger(this);
  }
  ~LogLines() override {
    SetLogger(previous_);
    if (::testing::Test::HasFailure()) {
      for (const std::string& line : lines_) fprintf(stderr, "log: %s\n", line.c_str());
    }
  }
  void Log(int /*level*/, const char* /*file*/, int /*line*/, const char* /*time_text*/,
           int /*thread_id*/, const char* text, int /*length*/) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  bool Contains(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  ILogger* previous_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The kernel with its home in a private directory; the user's own data is
// never touched.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = static_cast<QuorelKernel*>(GetKernel("actual"));
    ASSERT_NE(nullptr, kernel_);
    PlainConfig::Reset();
    setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    home_ = dir_ / "home";
    backup_root_ = dir_ / "backups";
    ASSERT_EQ(0, OsCreateDirectory(backup_root_, false));
  }
  void TearDown() override {
    if (kernel_->started()) kernel_->Shutdown();
    (void)kernel_->SetReportHost("");  // "" is always taken: the next test starts with none
    PlainConfig::Reset();
  }

  err_t Start(const char* prefix = nullptr) {
    return kernel_->Startup(home_.c_str(), FreeUdpPort(), nullptr, prefix, nullptr);
  }
  // A first run: the account is set up, then the kernel started.
  void StartNew(const char* prefix = nullptr) {
    ASSERT_EQ(ERR_READ_CONFIG, Start(prefix));
    ASSERT_EQ(ERR_SUCCESS, kernel_->Initialize(home_.c_str(), "alice", "", backup_root_.c_str(), nullptr));
    ASSERT_EQ(ERR_SUCCESS, Start(prefix));
  }

  // A device row of |uuid| online at the route port |port| of 127.0.0.1,
  // which the probe finds there; its id.
  int AddNearbyDevice(const char* uuid, const char* name, bool is_mine, int port) {
    ContentValues values(7);
    values.PutString("uuid", uuid, false);
    values.PutInt("is_mine", is_mine ? 1 : 0);
    values.PutString("name", name, false);
    values.PutInt("route_port", port);
    values.PutInt("data_port", 9526);
    values.PutInt("type", 2);
    values.PutInt("status", 1);
    const int id = GetContentResolver()->Insert(kDeviceUri, values, 0);
    EXPECT_GT(id, 0);
    ContentValues peer(5);
    peer.PutString("info_hash", "aa", false);
    peer.PutString("peer_host", "127.0.0.1", false);
    peer.PutInt("peer_port", port);
    peer.PutInt("peer_is_lan", 1);
    peer.PutInt("peer_is_ipv6", 0);
    EXPECT_GE(GetContentResolver()->Insert(kDHTPeerUri, peer, 0), 0);
    return id;
  }
  // Probes the nearby devices for the sync |sync_id| until the probe is
  // done; the probe's id in |probe|.
  DiscoverDeviceResult ProbeNearby(int32_t sync_id, int32_t* probe) {
    DiscoverDeviceResult result;
    EXPECT_EQ(ERR_SUCCESS, kernel_->StartupDiscoverDevice(sync_id, probe));
    for (int i = 0; i < 300 && !result.is_done; ++i) {
      EXPECT_EQ(ERR_SUCCESS, kernel_->GetDiscoveredDevice(*probe, &result));
      if (!result.is_done) usleep(20 * 1000);
    }
    return result;
  }

  test::TempDir dir_;
  std::string home_;
  std::string backup_root_;
  QuorelKernel* kernel_ = nullptr;
};

TEST(GetKernelTest, OnlyTheActualKernelIsGiven) {
  EXPECT_NE(nullptr, GetKernel("actual"));
  EXPECT_EQ(GetKernel("actual"), GetKernel("actual"));
  EXPECT_EQ(nullptr, GetKernel("virtual"));
  EXPECT_EQ(nullptr, GetKernel(nullptr));
}

TEST_F(KernelTest, FirstRunIsSetUpThenStarts) {
  LogLines log;
  kernel_->Shutdown();
  EXPECT_TRUE(log.Contains("You can not call Shutdown before call startup"));

  EXPECT_EQ(ERR_READ_CONFIG, Start());
  EXPECT_FALSE(kernel_->started());
  EXPECT_EQ(ERR_INVALID_PATH, kernel_->Initialize("relative/home", "alice", "", nullptr, nullptr));
  EXPECT_EQ(ERR_SUCCESS, kernel_->Initialize(home_.c_str(), "alice", "", backup_root_.c_str(), nullptr));
  EXPECT_EQ(ERR_SUCCESS, Start());
  EXPECT_TRUE(kernel_->started());
  EXPECT_EQ(ERR_SUCCESS, Start());  // a second start changes nothing
  EXPECT_EQ(ERR_GENERAL, kernel_->Initialize(home_.c_str(), "bob", "", nullptr, nullptr));
  EXPECT_TRUE(log.Contains("You can not call Initialize after call startup"));

  EXPECT_EQ("alice", kernel_->GetAccountName());
  EXPECT_EQ(36u, kernel_->GetDeviceUuid().size());
  EXPECT_EQ(Config::version(), kernel_->GetVersion());
  // The report host default is stored at the first start.
  EXPECT_FALSE(Config::report_host().empty());
  // Transfer tuning is accepted and ignored.
  EXPECT_EQ(0, kernel_->GetUploadLimit());
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetUploadLimit(1000));
  EXPECT_EQ(0, kernel_->GetUploadLimit());

  kernel_->Shutdown();
  EXPECT_FALSE(kernel_->started());
  EXPECT_EQ(std::string(), kernel_->GetDeviceUuid());
}

TEST_F(KernelTest, OperationsBeforeStartupAreRefusedByName) {
  LogLines log;
  std::vector<int> ids;
  SyncInfo sync;
  TreeInfo tree;
  BackupInfo backup;
  std::vector<IpPort> peers;
  std::vector<FileTransferStat> transfers;
  std::vector<HistoryInfo> history;
  std::vector<DeviceInfo> devices;
  DownloadStatus download;
  int32_t out = 0;
  std::string blob;
  struct Case {
    const char* log_line;
    std::function<int64_t()> call;
    int64_t expected;
  };
  const Case cases[] = {
      {"You can not call CreateSync before call startup",
       [&] { return kernel_->CreateSync("s", &sync); }, 1},
      {"You can not call DestroySync before", [&] { return kernel_->DestroySync(1); }, 1},
      {"You can not call CreateTree before", [&] { return kernel_->CreateTree(1, "/x", &tree); },
       1},
      {"You can not call QueryTreeInfo before", [&] { return kernel_->QueryTreeInfo(1, &tree); },
       1},
      {"You can not call AddFavorite before", [&] { return kernel_->AddFavorite(1, "/"); }, 1},
      {"You can not call IsFavorite before", [&] { return kernel_->IsFavorite(1, "/"); }, 1},
      {"You can not call HasFavorite before", [&] { return kernel_->HasFavorite(1) ? 1 : 0; }, 1},
      {"You can not call SyncOnce before", [&] { return kernel_->SyncOnce(1); }, 1},
      {"You can not call query transfer list before call startup",
       [&] { return kernel_->QueryTransferList(1, &transfers, 0, -1); }, 1},
      {"You can not call GetDiscoverPort before", [&] { return kernel_->GetDiscoverPort(); }, 1},
      {"You can not call GetDataPort before", [&] { return kernel_->GetDataPort(); }, 1},
      {"You can not call SetRoutePort before", [&] { return kernel_->SetRoutePort(2000); }, 1},
      {"You can not call GetDownloadCacheVolume before",
       [&] { return kernel_->GetDownloadCacheVolume(); }, 1},
      {"You can not call QueryDownloadStatus before",
       [&] { return kernel_->QueryDownloadStatus(1, &download); }, 1},
      {"You can not call GetUploadLimit before", [&] { return kernel_->GetUploadLimit(); }, 1},
      {"You can not call ExportSync before", [&] { return kernel_->ExportSync(1, &blob); }, 1},
      {"You can not call CreateBackup before",
       [&] { return kernel_->CreateBackup("b", "/x", &backup); }, 1},
      {"You can not call DelBackupTargetDevice before",
       [&] { return kernel_->DelBackupTargetDevice(1, 0); }, 1},
      {"You can not call ListBackupTargetDevice before",
       [&] { return kernel_->ListBackupTargetDevice(1, &devices); }, 1},
      {"You can not call QueryHistoryInfo before",
       [&] { return kernel_->QueryHistoryInfo(&history, -1, -1, 7); }, 1},
      {"You can not call GetShareSyncPerm before",
       [&] { return kernel_->GetShareSyncPerm(1, 1, &out); }, 1},
      {"You can not call SetSyncMode before", [&] { return kernel_->SetSyncMode(1, 2, 0, -1); },
       1},
      {"You can not call SetBackground before", [&] { return kernel_->SetBackground(60000); }, 1},
      {"You can not call GetStaticPeers before call startup.",
       [&] { return kernel_->GetStaticPeers(&peers); }, 1},
      {"You can not call Feedback before call startup.",
       [&] { return kernel_->Feedback("a", "b", "c", "d"); }, 1},
      {"You can not call QuerySyncInfo before", [&] { return kernel_->QuerySyncInfo(1, &sync); },
       1},
      {"You can not call SetSyncPerm before call startup.", [&] { return kernel_->SetSyncPerm(1, 3); }, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, c.call()) << c.log_line;
    EXPECT_TRUE(log.Contains(c.log_line)) << c.log_line;
  }
  EXPECT_EQ(std::string(), kernel_->GetDeviceUuid());
  EXPECT_EQ(std::string(), kernel_->GetBackupRoot());
  EXPECT_TRUE(log.Contains("You can not call GetDeviceUuid before call startup"));
  // Without a started kernel there is nothing to ask: refused, no crash.
  EXPECT_EQ(ERR_NOT_STARTUP, kernel_->RemoveRemoteFile(1, "/a"));
}

TEST_F(KernelTest, DataPortFallsBackWhileTheDefaultIsTaken) {
  // In a network of its own, where only this test holds the default port and
  // no other program on the machine can take it meanwhile.
  bool ran = RunInPrivateNetwork([&] {
    HeldPort taken(SOCK_STREAM, kDefaultDataPort);
    ASSERT_TRUE(taken.held());
    StartNew();
    EXPECT_NE(kDefaultDataPort, kernel_->GetDataPort());
    EXPECT_GE(kernel_->GetDataPort(), 1024);
    EXPECT_TRUE(IsTcpPortUsed(kernel_->GetDataPort()));  // the transfer server listens there
    kernel_->Shutdown();
    taken.Release();
    ASSERT_EQ(ERR_SUCCESS, Start());
    EXPECT_EQ(kDefaultDataPort, kernel_->GetDataPort());
    // Its threads end inside the namespace.
    kernel_->Shutdown();
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

TEST_F(KernelTest, BadDiscoverPortFailsTheStartWhichCanBeRetried) {
  StartNew();
  kernel_->Shutdown();
  EXPECT_EQ(ERR_INVALID_PORT, kernel_->Startup(home_.c_str(), 80, nullptr, nullptr, nullptr));
  EXPECT_FALSE(kernel_->started());
  HeldPort used(SOCK_DGRAM, 0);
  EXPECT_EQ(ERR_ADDR_IN_USE,
            kernel_->Startup(home_.c_str(), used.port(), nullptr, nullptr, nullptr));
  EXPECT_FALSE(kernel_->started());
  int port = FreeUdpPort();
  ASSERT_EQ(ERR_SUCCESS, kernel_->Startup(home_.c_str(), port, nullptr, nullptr, nullptr));
  EXPECT_EQ(port, kernel_->GetDiscoverPort());
  EXPECT_EQ(ERR_INVALID_PORT, kernel_->SetDiscoverPort(1023));
  EXPECT_EQ(ERR_ADDR_IN_USE, kernel_->SetDiscoverPort(used.port()));
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetDiscoverPort(port));  // the present port
  kernel_->Shutdown();
  // -1 keeps the stored port.
  ASSERT_EQ(ERR_SUCCESS, kernel_->Startup(home_.c_str(), -1, nullptr, nullptr, nullptr));
  EXPECT_EQ(port, kernel_->GetDiscoverPort());
}

TEST_F(KernelTest, TreeRootsFollowAPrefixChangeByWholeSegments) {
  const std::string old_prefix = dir_ / "old";
  const std::string new_prefix = dir_ / "new";
  for (const std::string& folder :
       {old_prefix + "/Docs", old_prefix + "ish", new_prefix + "/Docs"}) {
    ASSERT_EQ(0, OsCreateDirectory(folder, false));
  }
  StartNew(old_prefix.c_str());
  SyncInfo sync;
  ASSERT_EQ(ERR_SUCCESS, kernel_->CreateSync("s", &sync));
  TreeInfo inside, beside;
  ASSERT_EQ(ERR_SUCCESS, kernel_->CreateTree(sync.sync_id, (old_prefix + "/Docs").c_str(), &inside));
  SyncInfo other;
  ASSERT_EQ(ERR_SUCCESS, kernel_->CreateSync("t", &other));
  ASSERT_EQ(ERR_SUCCESS, kernel_->CreateTree(other.sync_id, (old_prefix + "ish").c_str(), &beside));
  kernel_->Shutdown();

  ASSERT_EQ(ERR_SUCCESS, Start(new_prefix.c_str()));
  TreeInfo info;
  ASSERT_EQ(ERR_SUCCESS, kernel_->QueryTreeInfo(inside.tree_id, &info));
  EXPECT_EQ(new_prefix + "/Docs", info.tree_root);
  // A root that only begins with the same letters is not below the prefix.
  ASSERT_EQ(ERR_SUCCESS, kernel_->QueryTreeInfo(beside.tree_id, &info));
  EXPECT_EQ(old_prefix + "ish", info.tree_root);
  EXPECT_EQ(new_prefix, Config::tree_root_prefix());
}

TEST_F(KernelTest, SyncTreeAndFavouriteReadBack) {
  StartNew();
  const std::string root = dir_ / "docs";
  ASSERT_EQ(0, OsCreateDirectory(root + "/sub", false));
  SyncInfo sync;
  ASSERT_EQ(ERR_SUCCESS, kernel_->CreateSync("Docs", &sync));
  EXPECT_EQ("Docs", sync.sync_name);
  TreeInfo tree;
  EXPECT_EQ(ERR_INVALID_PATH, kernel_->CreateTree(sync.sync_id, "docs", &tree));
  EXPECT_EQ(ERR_DIR_NOENT, kernel_->CreateTree(sync.sync_id, (dir_ / "none").c_str(), &tree));
  ASSERT_EQ(ERR_SUCCESS, kernel_->CreateTree(sync.sync_id, root.c_str(), &tree));
  EXPECT_FALSE(kernel_->HasFavorite(tree.tree_id));
  ASSERT_EQ(ERR_SUCCESS, kernel_->AddFavorite(tree.tree_id, "/sub"));
  EXPECT_EQ(ERR_FAVOURITE_EXIST, kernel_->AddFavorite(tree.tree_id, "/sub/deeper"));
  EXPECT_EQ(ERR_FAVOURITE_NOENT, kernel_->DelFavorite(tree.tree_id, "/other"));
  EXPECT_TRUE(kernel_->HasFavorite(tree.tree_id));
  EXPECT_EQ(1, kernel_->IsFavorite(tree.tree_id, "/sub"));
  EXPECT_EQ(2, kernel_->IsFavorite(tree.tree_id, "/sub/file"));
  EXPECT_EQ(0, kernel_->IsFavorite(tree.tree_id, "/"));
  EXPECT_EQ(0, kernel_->IsFavorite(tree.tree_id, "sub"));

  // The summaries are rebuilt on their own thread shortly after the change.
  SyncInfo listed;
  err_t found = ERR_SYNC_NOENT;
  for (int i = 0; i < 100 && (found != ERR_SUCCESS || listed.trees.empty()); ++i) {
    found = kernel_->QuerySyncInfo(sync.sync_id, &listed);
    if (found != ERR_SUCCESS || listed.trees.empty()) usleep(50 * 1000);
  }
  ASSERT_EQ(ERR_SUCCESS, found);
  EXPECT_EQ("Docs", listed.sync_name);
  ASSERT_EQ(1u, listed.trees.size());
  EXPECT_EQ(root, listed.trees[0].tree_root);

  TreeInfo read;
  ASSERT_EQ(ERR_SUCCESS, kernel_->QueryTreeInfo(tree.tree_id, &read));
  EXPECT_EQ(root, read.tree_root);
  EXPECT_TRUE(read.is_local);
  EXPECT_EQ(ERR_TREE_NOENT, kernel_->QueryTreeInfo(tree.tree_id + 100, &read));
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetTreeRoot(tree.tree_id, root.c_str()));  // unchanged

  EXPECT_EQ(ERR_SUCCESS, kernel_->DisableSync(tree.tree_id));
  ASSERT_EQ(ERR_SUCCESS, kernel_->QueryTreeInfo(tree.tree_id, &read));
  EXPECT_FALSE(read.is_enabled);
  EXPECT_EQ(ERR_TREE_NOENT, kernel_->EnableSync(tree.tree_id + 100));

  TreeStatus status;
  EXPECT_EQ(ERR_SUCCESS, kernel_->QueryTreeStatus(-1, &status));
  EXPECT_EQ(ERR_TREE_NOENT, kernel_->QueryTreeStatus(tree.tree_id + 100, &status));
  EXPECT_EQ(ERR_INVALID_SYNC_BLOB, kernel_->ImportSync("\xff\xff", nullptr));
  std::vector<FileMeta> files;  // the preview is of syncs made elsewhere
  EXPECT_EQ(ERR_SYNC_NOENT, kernel_->ListSync(sync.sync_id, "/", &files));

  // Sharing refusals on a sync made here.
  int32_t perm = 0;
  EXPECT_EQ(ERR_DEVICE_NOENT, kernel_->SetShareSyncPerm(0, sync.sync_id, 1));
  EXPECT_EQ(ERR_SHARE_SYNC_NOENT, kernel_->GetShareSyncPerm(5, sync.sync_id, &perm));
  EXPECT_EQ(ERR_SUCCESS, kernel_->GetShareSyncPerm(0, sync.sync_id, &perm));
  EXPECT_EQ(3, perm);
  EXPECT_EQ(ERR_SYNC_NOENT, kernel_->DisconnectShareSync(sync.sync_id));  // not a shared sync
  EXPECT_EQ(ERR_SYNC_HAS_CREATOR, kernel_->SetLocalDeviceAsCreator(sync.sync_id));
  EXPECT_EQ(ERR_GENERAL, kernel_->SetSyncPerm(sync.sync_id, 1));  // this device created it

  EXPECT_EQ(ERR_SUCCESS, kernel_->DestroyTree(tree.tree_id));
  EXPECT_EQ(ERR_TREE_NOENT, kernel_->QueryTreeInfo(tree.tree_id, &read));
  EXPECT_EQ(ERR_SUCCESS, kernel_->DestroySync(sync.sync_id));
  EXPECT_EQ(ERR_SYNC_NOENT, kernel_->DestroySync(sync.sync_id));
}

// The nearby-device probe of a running kernel calls a device of the account
// its own from the Device table (answers carry no token), and such a device
// is no share target: nothing is sent to it. In a network of its own, so no
// other program's devices are heard.
TEST_F(KernelTest, ProbeListsTheAccountsOwnDeviceWhichIsNoShareTarget) {
  // The fake device's socket is closed before the kernel ends its context.
  auto probe_own_device = [this] {
    SyncInfo sync;
    ASSERT_EQ(ERR_SUCCESS, kernel_->CreateSync("Docs", &sync));
    const char kLaptop[] = "00000000-0000-4000-8000-0000000000a1";
    test::ScriptedPeer laptop(test::DeviceMetaScript(test::MetaDevice(kLaptop, "laptop"), ""));
    const int laptop_id = AddNearbyDevice(kLaptop, "laptop", true, laptop.port());
    ASSERT_GT(laptop_id, 0);

    int32_t probe = -1;
    DiscoverDeviceResult result = ProbeNearby(sync.sync_id, &probe);
    ASSERT_TRUE(result.is_done);
    ASSERT_EQ(1u, result.devices.size());
    EXPECT_EQ("laptop", result.devices[0].device_name);
    EXPECT_TRUE(result.devices[0].is_mine);

    EXPECT_EQ(ERR_DEVICE_NOENT, kernel_->ShareSync(probe, result.devices[0].device_id, 1));
    EXPECT_EQ(1, laptop.requests()) << "only the device-description request";
    int32_t perm = 0;
    EXPECT_EQ(ERR_SHARE_SYNC_NOENT, kernel_->GetShareSyncPerm(laptop_id, sync.sync_id, &perm));
    EXPECT_EQ(ERR_SUCCESS, kernel_->ShutdownDiscoverDevice(probe));
  };
  bool ran = RunInPrivateNetwork([&] {
    StartNew();
    probe_own_device();
    // Its threads end inside the namespace.
    kernel_->Shutdown();
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

// The user's share with a device of another account makes the address that
// device answered at its only one: an address bound to it before (whoever
// offered a share in its name first) is dropped with the grant.
TEST_F(KernelTest, TheUsersShareBindsOnlyTheAddressTheDeviceAnsweredAt) {
  auto share_with_friend = [this] {
    SyncInfo sync;
    ASSERT_EQ(ERR_SUCCESS, kernel_->CreateSync("Docs", &sync));
    const char kFriend[] = "00000000-0000-4000-8000-0000000000b2";
    // Its record names the port it listens on, set once that is known and
    // before anything asks for it.
    MsgDevice record = test::MetaDevice(kFriend, "friend");
    test::ScriptedPeer peer([&](const test::ScriptedPeer::Received& got) {
      MsgHead head;
      if (got.Head(&head) && head.code() == MC_SHARE_SYNC_REQUEST) {
        MsgShareSyncResponse accepted;
        *accepted.mutable_device() = record;
        return test::ScriptedPeer::Reply(MC_SHARE_SYNC_RESPONSE, kFriend, accepted);
      }
      return test::DeviceMetaScript(record, "other account")(got);
    });
    record.set_route_port(peer.port());
    const int friend_id = AddNearbyDevice(kFriend, "friend", false, peer.port());
    ASSERT_GT(friend_id, 0);
    BindPeerAddress(friend_id, "10.0.0.66");  // a stranger's first offer in its name

    int32_t probe = -1;
    DiscoverDeviceResult result = ProbeNearby(sync.sync_id, &probe);
    ASSERT_TRUE(result.is_done);
    ASSERT_EQ(1u, result.devices.size());
    EXPECT_FALSE(result.devices[0].is_mine);
    EXPECT_EQ(ERR_SUCCESS, kernel_->ShareSync(probe, result.devices[0].device_id, 3));
    int32_t perm = 0;
    EXPECT_EQ(ERR_SUCCESS, kernel_->GetShareSyncPerm(friend_id, sync.sync_id, &perm));
    EXPECT_EQ(3, perm);
    EXPECT_TRUE(DeviceSpeaksFrom(friend_id, "127.0.0.1"));
    EXPECT_FALSE(DeviceSpeaksFrom(friend_id, "10.0.0.66"));
    EXPECT_EQ(ERR_SUCCESS, kernel_->ShutdownDiscoverDevice(probe));
  };
  bool ran = RunInPrivateNetwork([&] {
    StartNew();
    share_with_friend();
    kernel_->Shutdown();
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

TEST_F(KernelTest, BackupsAndTheirTargets) {
  StartNew();
  const std::string source = dir_ / "src";
  ASSERT_EQ(0, OsCreateDirectory(source, false));
  ASSERT_EQ(0, OsCreateDirectory(dir_ / "other", false));
  ASSERT_EQ(ERR_SUCCESS, kernel_->SetBackupRoot(dir_ / "other"));
  EXPECT_EQ(dir_ / "other", kernel_->GetBackupRoot());
  BackupInfo backup;
  ASSERT_EQ(ERR_SUCCESS, kernel_->CreateBackup("B", source.c_str(), &backup));
  BackupInfo again;
  EXPECT_EQ(ERR_BACKUP_SRC_EXIST, kernel_->CreateBackup("B", source.c_str(), &again));
  EXPECT_EQ(backup.backup_id, again.backup_id);
  TreeInfo target;
  EXPECT_EQ(ERR_INVALID_PATH, kernel_->AddBackupTargetDevice(backup.backup_id, 0, &target, "rel"));
  EXPECT_EQ(ERR_SYNC_NOENT, kernel_->AddBackupTargetDevice(backup.backup_id + 100, 0, &target,
                                                           nullptr));
  ASSERT_EQ(ERR_SUCCESS, kernel_->AddBackupTargetDevice(backup.backup_id, 0, &target, nullptr));
  std::vector<DeviceInfo> devices;
  ASSERT_EQ(ERR_SUCCESS, kernel_->ListBackupTargetDevice(backup.backup_id, &devices));
  ASSERT_EQ(1u, devices.size());
  EXPECT_TRUE(devices[0].is_backup);
  int32_t mode = -1, time = -1;
  ASSERT_EQ(ERR_SUCCESS,
            kernel_->GetSyncMode(backup.src_tree.tree_id, target.tree_id, &mode, &time));
  EXPECT_EQ(1, mode);  // a backup pair is manual until set
  ASSERT_EQ(ERR_SUCCESS, kernel_->SetSyncMode(backup.src_tree.tree_id, target.tree_id, 2, 3600));
  ASSERT_EQ(ERR_SUCCESS,
            kernel_->GetSyncMode(backup.src_tree.tree_id, target.tree_id, &mode, &time));
  EXPECT_EQ(2, mode);
  EXPECT_EQ(3600, time);
  EXPECT_EQ(ERR_TREE_NOENT, kernel_->SetSyncMode(target.tree_id + 100, target.tree_id, 0, -1));
  EXPECT_EQ(ERR_GENERAL, kernel_->SetSyncPerm(backup.backup_id, 1));
  EXPECT_EQ(ERR_TREE_NOENT, kernel_->DelBackupTarget(backup.src_tree.tree_id));
  EXPECT_EQ(ERR_SUCCESS, kernel_->DelBackupTargetDevice(backup.backup_id, 0));
  ASSERT_EQ(ERR_SUCCESS, kernel_->ListBackupTargetDevice(backup.backup_id, &devices));
  ASSERT_EQ(1u, devices.size());
  EXPECT_FALSE(devices[0].is_backup);
}

TEST_F(KernelTest, SettingsAndBackgroundMode) {
  StartNew();
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetSyncInterval(120));
  EXPECT_EQ(120, kernel_->GetSyncInterval());
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetDeviceName("box"));
  EXPECT_EQ("box", kernel_->GetDeviceName());
  EXPECT_EQ(ERR_INVALID_PATH, kernel_->StartupDownload(1, "a/b", nullptr, nullptr));
  int route = HeldPort(SOCK_STREAM, 0).port();
  ASSERT_EQ(ERR_SUCCESS, kernel_->SetRoutePort(route));
  EXPECT_EQ(route, kernel_->GetRoutePort());
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetBackground(0));
  EXPECT_FALSE(kernel_->background());
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetBackground(60000));
  EXPECT_TRUE(kernel_->background());
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetBackground(60000));
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetForeground());
  EXPECT_FALSE(kernel_->background());
  EXPECT_EQ(ERR_SUCCESS, kernel_->SetForeground());
  // Feedback with no report host set goes nowhere, and says so.
  EXPECT_EQ(ERR_REFUSED, kernel_->Feedback("Bug", "1.0.0.0", "text", ""));
  // No other device: nobody answers.
  SyncInfo sync;
  ASSERT_EQ(ERR_SUCCESS, kernel_->CreateSync("s", &sync));
  EXPECT_EQ(ERR_GENERAL, kernel_->RemoveRemoteFile(sync.sync_id, "/a"));
}

TEST_F(KernelTest, AReportHostGivenBeforeTheStartReplacesTheStoredOne) {
  StartNew();
  EXPECT_EQ(kDefaultReportHost, Config::report_host());
  kernel_->Shutdown();
  // What is no plain host name is refused and changes nothing.
  for (const char* bad : {"http://report.example.org", "report.example.org:8080", "a b",
                          "report.example.org/x", "a;b", "r\nHost: x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ERR_INVALID_FORMAT, kernel_->SetReportHost(bad));
  }
  ASSERT_EQ(ERR_SUCCESS, Start());
  EXPECT_EQ(kDefaultReportHost, Config::report_host());
  EXPECT_EQ(ERR_REFUSED, kernel_->Feedback("Bug", "1.0.0.0", "text", ""));
  kernel_->Shutdown();
  ASSERT_EQ(ERR_SUCCESS, kernel_->SetReportHost("report.example.org"));
  ASSERT_EQ(ERR_SUCCESS, Start());
  EXPECT_EQ("report.example.org", Config::report_host());
  EXPECT_TRUE(IsReportHostConfigured());
  kernel_->Shutdown();
  // "" keeps what is stored.
  ASSERT_EQ(ERR_SUCCESS, kernel_->SetReportHost(""));
  ASSERT_EQ(ERR_SUCCESS, Start());
  EXPECT_EQ("report.example.org", Config::report_host());
}

TEST_F(KernelTest, StartsAndStopsRepeatedlyWithoutLeavingThreads) {
  StartNew();
  kernel_->Shutdown();
  int threads = ThreadCount();
  int descriptors = DescriptorCount();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(ERR_SUCCESS, Start()) << i;
    kernel_->Shutdown();
    EXPECT_EQ(threads, ThreadCount()) << i;
    EXPECT_EQ(descriptors, DescriptorCount()) << i;
  }
}

// The task loop starts first, then the main loop; either failing fails the
// start, which leaves nothing running and can be tried again.
TEST_F(KernelTest, AnEventLoopThatCannotStartFailsTheStart) {
  StartNew();
  kernel_->Shutdown();
  int threads = ThreadCount();
  struct Case {
    int bases_made;
    const char* line;
  } cases[] = {{0, "Startup TaskEventBase fail : "}, {1, "Startup EventBase fail : "}};
  for (const Case& c : cases) {
    LogLines log;
    g_event_bases_left = c.bases_made;
    EXPECT_EQ(ERR_LIBEVENT, Start()) << c.line;
    g_event_bases_left = -1;
    EXPECT_FALSE(kernel_->started());
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
    EXPECT_EQ(threads, ThreadCount()) << c.line;
    ASSERT_EQ(ERR_SUCCESS, Start()) << c.line;
    kernel_->Shutdown();
  }
}

}  // namespace
}  // namespace qn

namespace qn {
namespace {

// An online device of the account with one address, on a route port that a
// test socket holds.
int AddOnlineDevice(const std::string& uuid, int route_port) {
  ContentValues device(8);
  device.PutString("uuid", uuid, true);
  device.PutString("name", "peer", false);
  device.PutInt("route_port", route_port);
  device.PutInt("data_port", route_port);
  device.PutInt("status", 1);
  device.PutInt("type", 2);
  device.PutInt("is_mine", 1);
  int id = GetContentResolver()->Insert(kDeviceUri, device, kConflictNone);
  ContentValues address(4);
  address.PutInt("device_id", id);
  address.PutString("ip", "127.0.0.1", false);
  address.PutInt("is_ipv6", 0);
  address.PutInt64("earliest_no_response_time", -1);
  EXPECT_GT(GetContentResolver()->Insert(kDeviceIPUri, address, kConflictNone), 0);
  return id;
}

TEST_F(KernelTest, ShutdownTellsTheAccountsDevicesThatThisOneLeaves) {
  StartNew();
  ZmqContext context;
  ZmqSocket peer(context, ZMQ_REP, 0);
  ASSERT_EQ(ERR_SUCCESS, peer.Bind("tcp://127.0.0.1:*"));
  char endpoint[128];
  size_t length = sizeof(endpoint);
  ASSERT_EQ(0, zmq_getsockopt(peer.handle(), ZMQ_LAST_ENDPOINT, endpoint, &length));
  int port = atoi(strrchr(endpoint, ':') + 1);
  ASSERT_GT(AddOnlineDevice("0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d", port), 0);
  const std::string uuid = kernel_->GetDeviceUuid();
  kernel_->Shutdown();

  ClearAbortFlag();  // the stopped kernel left it set; the test's wait polls it
  AnnounceExitRequest notice;
  std::string sender;
  // The start's push of this device's record may reach the peer first.
  err_t received = ERR_GENERAL;
  for (int i = 0; i < 3 && received != ERR_SUCCESS; ++i) {
    received = Response::RecvFromWithTimeout(notice, peer, 3000, &sender);
    if (received != ERR_SUCCESS) {
      PushDeviceInfoResponse answer;
      (void)Request::SendTo(answer, peer);  // the REP socket's turn; nobody waits for it
    }
  }
  ASSERT_EQ(ERR_SUCCESS, received);
  EXPECT_EQ(uuid, notice.body.device_uuid());
  EXPECT_EQ(uuid, sender);
}

}  // namespace
}  // namespace qn

namespace qn {
namespace {

// The paths of every row of a tree's File table, whatever their status.
std::vector<std::string> RowPaths(const std::string& tree_uuid) {
  std::vector<std::string> paths;
  const char* projection[] = {"path"};
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      GenTreeProviderFileUri(tree_uuid), projection, 1, nullptr, "path"));
  while (cursor != nullptr && cursor->MoveToNext()) paths.push_back(cursor->GetString(0));
  return paths;
}

bool HasRow(const std::string& tree_uuid, const std::string& path) {
  std::vector<std::string> paths = RowPaths(tree_uuid);
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// How long a change may take to travel, and how often to look meanwhile.
constexpr std::chrono::seconds kWaitLimit{30};
constexpr std::chrono::milliseconds kWaitPoll{50};

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The kernel's operations that delete, move or announce, each run in a
// network of its own (the kernel broadcasts on every interface).
class KernelOperationsTest : public KernelTest {
 protected:
  // Runs |body| on a started kernel inside a private network; false when the
  // network cannot be made.
  bool RunStarted(const std::function<void()>& body) {
    return RunInPrivateNetwork([&] {
      StartNew();
      if (!HasFatalFailure()) body();
      kernel_->Shutdown();  // its threads end inside the namespace
    });
  }
  // A sync with one local tree on |root| (made), whose first scan recorded
  // |first_path|.
  void MakeTree(const std::string& root, const std::string& first_path, SyncInfo* sync,
                TreeInfo* tree) {
    ASSERT_EQ(ERR_SUCCESS, kernel_->CreateSync("s", sync));
    ASSERT_EQ(ERR_SUCCESS, kernel_->CreateTree(sync->sync_id, root.c_str(), tree));
    ASSERT_TRUE(
        test::WaitUntil([&] { return HasRow(tree->tree_uuid, first_path); }, kWaitLimit, kWaitPoll))
        << first_path;
  }

  LogLines log_;  // shown when a test fails
};

// A favourite that is taken back takes its local copy with it: the folder
// or file and its rows, nothing beside it, and never anything a link inside
// the tree points to or a path through a link leads to.
TEST_F(KernelOperationsTest, DelFavoriteDeletesTheLocalCopyNeverThroughALink) {
  const std::string root = dir_ / "tree";
  const std::string outside = dir_ / "outside";
  for (const std::string& folder : {root, root + "/fav", root + "/fav/inner"}) {
    ASSERT_EQ(0, OsCreateDirectory(folder, false));
  }
  ASSERT_EQ(0, OsCreateDirectory(outside, false));
  test::WriteText(root + "/keep.txt", "kept");
  test::WriteText(root + "/fav/a.txt", "a");
  test::WriteText(root + "/fav/inner/b.txt", "b");
  test::WriteText(outside + "/secret", "not the tree's");
  test::WriteText(outside + "/x.txt", "reached through a link");
  ASSERT_EQ(0, symlink(outside.c_str(), (root + "/fav/out").c_str()));
  ASSERT_EQ(0, symlink(outside.c_str(), (root + "/lnk").c_str()));

  struct Case {
    const char* favourite;
    std::vector<std::string> gone;  // below dir_
    std::vector<std::string> kept;  // below dir_
    std::vector<std::string> rows;  // left in the File table
  };
  const Case cases[] = {
      {"/fav", {"tree/fav"}, {"tree/keep.txt", "outside/secret"}, {"/keep.txt"}},
      {"/lnk/x.txt", {}, {"tree/lnk", "outside/x.txt"}, {"/keep.txt"}},
      {"/", {"tree/keep.txt", "tree/lnk"}, {"tree", "outside/secret", "outside/x.txt"}, {}},
  };
  bool ran = RunStarted([&] {
    SyncInfo sync;
    TreeInfo tree;
    ASSERT_NO_FATAL_FAILURE(MakeTree(root, "/fav/inner/b.txt", &sync, &tree));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.favourite);
      ASSERT_EQ(ERR_SUCCESS, kernel_->AddFavorite(tree.tree_id, c.favourite));
      ASSERT_EQ(ERR_SUCCESS, kernel_->DelFavorite(tree.tree_id, c.favourite));
      EXPECT_EQ(0, kernel_->IsFavorite(tree.tree_id, c.favourite));
      for (const std::string& path : c.gone) EXPECT_FALSE(Exists(dir_ / path)) << path;
      for (const std::string& path : c.kept) EXPECT_TRUE(Exists(dir_ / path)) << path;
      EXPECT_EQ(c.rows, RowPaths(tree.tree_uuid));
    }
    EXPECT_EQ(ERR_FAVOURITE_NOENT, kernel_->DelFavorite(tree.tree_id, "/fav"));
    EXPECT_EQ(ERR_INVALID_PATH, kernel_->DelFavorite(tree.tree_id, "fav"));
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

// A tree given another folder keeps its identity; its rows are rebuilt from
// the new folder, with no row of the old one left behind as a deletion for
// the other devices, and no file is moved or deleted.
TEST_F(KernelOperationsTest, SetTreeRootRebuildsTheTreeFromTheNewFolder) {
  const std::string old_root = dir_ / "old";
  const std::string new_root = dir_ / "new";
  ASSERT_EQ(0, OsCreateDirectory(old_root, false));
  ASSERT_EQ(0, OsCreateDirectory(new_root, false));
  test::WriteText(old_root + "/a.txt", "in the old folder");
  test::WriteText(new_root + "/b.txt", "in the new folder");
  bool ran = RunStarted([&] {
    SyncInfo sync;
    TreeInfo tree;
    ASSERT_NO_FATAL_FAILURE(MakeTree(old_root, "/a.txt", &sync, &tree));

    // Refused, or the present root: the tree and its rows stay.
    const struct {
      std::string root;
      err_t result;
    } refusals[] = {
        {"new", ERR_INVALID_PATH},
        {dir_ / "missing", ERR_DIR_NOENT},
        {old_root, ERR_SUCCESS},
    };
    for (const auto& refusal : refusals) {
      EXPECT_EQ(refusal.result, kernel_->SetTreeRoot(tree.tree_id, refusal.root.c_str()))
          << refusal.root;
      TreeInfo read;
      ASSERT_EQ(ERR_SUCCESS, kernel_->QueryTreeInfo(tree.tree_id, &read));
      EXPECT_EQ(old_root, read.tree_root);
      EXPECT_EQ(std::vector<std::string>{"/a.txt"}, RowPaths(tree.tree_uuid));
    }
    EXPECT_EQ(ERR_TREE_NOENT, kernel_->SetTreeRoot(tree.tree_id + 100, new_root.c_str()));

    ASSERT_EQ(ERR_SUCCESS, kernel_->SetTreeRoot(tree.tree_id, new_root.c_str()));
    TreeInfo moved;
    ASSERT_EQ(ERR_SUCCESS, kernel_->QueryTreeInfo(tree.tree_id, &moved));
    EXPECT_EQ(new_root, moved.tree_root);
    EXPECT_EQ(tree.tree_uuid, moved.tree_uuid);
    EXPECT_TRUE(
        test::WaitUntil([&] { return HasRow(tree.tree_uuid, "/b.txt"); }, kWaitLimit, kWaitPoll));
    EXPECT_EQ(std::vector<std::string>{"/b.txt"}, RowPaths(tree.tree_uuid));
    EXPECT_TRUE(Exists(old_root + "/a.txt"));
    EXPECT_TRUE(Exists(new_root + "/b.txt"));
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

// A pair set back from manual to automatic syncs at once: what waited while
// it was manual arrives without any other request.
TEST_F(KernelOperationsTest, SyncModeBackToAutomaticSyncsThePairAtOnce) {
  const std::string one = dir_ / "one";
  const std::string two = dir_ / "two";
  ASSERT_EQ(0, OsCreateDirectory(one, false));
  ASSERT_EQ(0, OsCreateDirectory(two, false));
  test::WriteText(one + "/first.txt", "first");
  bool ran = RunStarted([&] {
    SyncInfo sync;
    TreeInfo first;
    ASSERT_NO_FATAL_FAILURE(MakeTree(one, "/first.txt", &sync, &first));
    TreeInfo second;
    ASSERT_EQ(ERR_SUCCESS, kernel_->CreateTree(sync.sync_id, two.c_str(), &second));
    // Each tree takes its whole folder, as the desktop makes them.
    ASSERT_EQ(ERR_SUCCESS, kernel_->AddFavorite(first.tree_id, "/"));
    ASSERT_EQ(ERR_SUCCESS, kernel_->AddFavorite(second.tree_id, "/"));
    // automatic at first
    ASSERT_TRUE(test::WaitUntil([&] { return Exists(two + "/first.txt"); }, kWaitLimit, kWaitPoll));
    ASSERT_EQ(ERR_SUCCESS, kernel_->SetSyncMode(first.tree_id, second.tree_id, 1, -1));
    ASSERT_EQ(ERR_SUCCESS, kernel_->SetSyncMode(second.tree_id, first.tree_id, 1, -1));

    test::WriteText(one + "/later.txt", "written while manual");
    ASSERT_TRUE(test::WaitUntil([&] { return HasRow(first.tree_uuid, "/later.txt"); }, kWaitLimit,
                                kWaitPoll));
    EXPECT_FALSE(Exists(two + "/later.txt"));
    int32_t mode = -1;
    int32_t time = -1;
    ASSERT_EQ(ERR_SUCCESS, kernel_->SetSyncMode(second.tree_id, first.tree_id, 0, -1));
    ASSERT_EQ(ERR_SUCCESS, kernel_->GetSyncMode(second.tree_id, first.tree_id, &mode, &time));
    EXPECT_EQ(0, mode);
    EXPECT_TRUE(test::WaitUntil([&] { return Exists(two + "/later.txt"); }, kWaitLimit, kWaitPoll));
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

// A device of the account online at 127.0.0.1, whose route port is a REP
// socket of the test.
class PeerOfAccount {
 public:
  PeerOfAccount() : socket_(context_, ZMQ_REP, 0) {
    if (socket_.Bind("tcp://127.0.0.1:*") != ERR_SUCCESS) return;
    char endpoint[128];
    size_t length = sizeof(endpoint);
    if (zmq_getsockopt(socket_.handle(), ZMQ_LAST_ENDPOINT, endpoint, &length) != 0) return;
    id_ = AddOnlineDevice("0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4e", atoi(strrchr(endpoint, ':') + 1));
  }
  bool ready() const { return id_ > 0; }

  // Answers every request that arrives within |timeout_ms| until one parses
  // as a |T| sent at |level| for which |wanted| holds; true when one came.
  template <class T>
  bool Await(MsgEncryptLevel level, const std::function<bool(const T&)>& wanted,
             int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) return false;
      T message;
      err_t got = Response::RecvFromWithTimeout(message, socket_, level, left, nullptr);
      if (got == ERR_TIMEOUT) return false;
      PushDeviceInfoResponse answer;  // the REP socket's turn; its content is not read here
      (void)Request::SendTo(answer, socket_);
      if (got == ERR_SUCCESS && wanted(message)) return true;
    }
  }

 private:
  ZmqContext context_;
  ZmqSocket socket_;
  int id_ = -1;
};

// The account changes only when its name does (the password is never
// kept): then the devices known to this one hear the new token, and only
// then.
TEST_F(KernelOperationsTest, SetAccountAnnouncesTheNewTokenOnlyWhenTheAccountChanges) {
  bool ran = RunStarted([&] {
    PeerOfAccount peer;
    ASSERT_TRUE(peer.ready());
    const std::string first_token = Config::token();
    ASSERT_EQ(ERR_SUCCESS, kernel_->SetAccount("alice", "a password that is not kept"));
    EXPECT_EQ("alice", kernel_->GetAccountName());
    EXPECT_EQ(first_token, Config::token());
    EXPECT_TRUE(Config::account_passwd().empty());

    ASSERT_EQ(ERR_SUCCESS, kernel_->SetAccount("bob", ""));
    EXPECT_EQ("bob", kernel_->GetAccountName());
    const std::string new_token = Config::token();
    EXPECT_NE(first_token, new_token);
    // The first announcement the peer hears carries the new token: the
    // unchanged account announced nothing.
    std::string heard;
    std::string sender;
    ASSERT_TRUE(peer.Await<AnnounceTokenChangedRequest>(
        EL_NONE,
        [&](const AnnounceTokenChangedRequest& request) {
          heard = request.body.new_token();
          sender = request.body.device_uuid();
          return true;
        },
        15000));
    EXPECT_EQ(new_token, heard);
    EXPECT_EQ(kernel_->GetDeviceUuid(), sender);
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

// The data port moves only to a valid free port; then the transfer server
// listens there, this device's row says so and the account's devices hear
// it. A refused port changes nothing.
TEST_F(KernelOperationsTest, SetDataPortMovesTheTransferServerAndTellsTheDevices) {
  bool ran = RunStarted([&] {
    PeerOfAccount peer;
    ASSERT_TRUE(peer.ready());
    const int present = kernel_->GetDataPort();
    HeldPort taken(SOCK_STREAM, 0);
    ASSERT_TRUE(taken.held());
    const struct {
      int port;
      err_t result;
    } refusals[] = {
        {present, ERR_SUCCESS},
        {1023, ERR_INVALID_PORT},
        {65536, ERR_INVALID_PORT},
        {taken.port(), ERR_ADDR_IN_USE},
    };
    for (const auto& refusal : refusals) {
      EXPECT_EQ(refusal.result, kernel_->SetDataPort(refusal.port)) << refusal.port;
      EXPECT_EQ(present, kernel_->GetDataPort());
    }

    const int port = HeldPort(SOCK_STREAM, 0).port();  // free again once released
    ASSERT_EQ(ERR_SUCCESS, kernel_->SetDataPort(port));
    EXPECT_EQ(port, kernel_->GetDataPort());
    EXPECT_TRUE(IsTcpPortUsed(port));  // the transfer server listens there
    EXPECT_EQ(port, GetContentResolver()->QueryInt(kDeviceUri, "data_port", -1, "%s = %d", "id", 0));
    EXPECT_TRUE(peer.Await<PushDeviceInfoRequest>(
        EL_ENCRYPT_WITH_ACCOUNT,
        [&](const PushDeviceInfoRequest& request) { return request.body.device().data_port() == port; },
        15000));
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

// The address of the interface that the static-peer test adds to its
// private network: the discovery query leaves from every interface but the
// loopback one, so the peers listen here.
constexpr char kPeerAddress[] = "10.213.0.1";

// A UDP socket on kPeerAddress standing for a static peer.
class UdpListener {
 public:
  UdpListener() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    inet_pton(AF_INET, kPeerAddress, &address.sin_addr);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~UdpListener() { close(fd_); }
  int port() const { return port_; }
  IpPort peer() const { return IpPort{kPeerAddress, port_}; }
  // Whether a datagram arrives within |timeout_ms|; empties the queue.
  bool Hears(int timeout_ms) {
    pollfd ready = {fd_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) != 1) return false;
    char buffer[2048];
    while (recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
    }
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Whether the discovery query would leave from kPeerAddress's interface.
bool PeerAddressIsListed() {
  std::vector<sockaddr_in> ipv4;
  if (OsGetIpAddresses(&ipv4, nullptr) != 0) return false;
  in_addr peer;
  inet_pton(AF_INET, kPeerAddress, &peer);
  return std::any_of(ipv4.begin(), ipv4.end(), [&](const sockaddr_in& local) {
    return local.sin_addr.s_addr == peer.s_addr;
  });
}

std::vector<int> Ports(const std::vector<IpPort>& peers) {
  std::vector<int> ports;
  for (const IpPort& peer : peers) {
    EXPECT_EQ(kPeerAddress, peer.ip);
    ports.push_back(peer.port);
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

// Static peers are kept as given (invalid ports left out), a peer that is
// added is asked at once, and a saved list replaces the whole one.
TEST_F(KernelOperationsTest, StaticPeersAreKeptAndNewOnesAreAskedAtOnce) {
  bool ran = RunStarted([&] {
    ASSERT_EQ(0, system("ip link add qn-peer0 type veth peer name qn-peer1 && "
                        "ip addr add 10.213.0.1/24 dev qn-peer0 && "
                        "ip link set qn-peer0 up && ip link set qn-peer1 up"));
    // Queries leave only from running interfaces, and a new veth pair gets
    // its carrier a moment after it is set up.
    ASSERT_TRUE(test::WaitUntil([] { return PeerAddressIsListed(); }, kWaitLimit, kWaitPoll));
    UdpListener first;
    UdpListener second;
    ASSERT_GT(first.port(), 0);
    ASSERT_GT(second.port(), 0);
    std::vector<IpPort> peers;
    ASSERT_EQ(ERR_SUCCESS, kernel_->GetStaticPeers(&peers));
    EXPECT_TRUE(peers.empty());

    ASSERT_EQ(ERR_SUCCESS, kernel_->AddStaticPeers({first.peer(), IpPort{kPeerAddress, 80},
                                                    IpPort{kPeerAddress, 70000}}));
    EXPECT_TRUE(first.Hears(5000));
    ASSERT_EQ(ERR_SUCCESS, kernel_->GetStaticPeers(&peers));
    EXPECT_EQ(std::vector<int>{first.port()}, Ports(peers));

    ASSERT_EQ(ERR_SUCCESS, kernel_->AddStaticPeers({second.peer()}));
    EXPECT_TRUE(second.Hears(5000));
    ASSERT_EQ(ERR_SUCCESS, kernel_->GetStaticPeers(&peers));
    std::vector<int> both = {first.port(), second.port()};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, Ports(peers));

    ASSERT_EQ(ERR_SUCCESS, kernel_->DeleteStaticPeers({first.peer()}));
    ASSERT_EQ(ERR_SUCCESS, kernel_->GetStaticPeers(&peers));
    EXPECT_EQ(std::vector<int>{second.port()}, Ports(peers));

    ASSERT_EQ(ERR_SUCCESS, kernel_->SaveStaticPeers({first.peer()}));
    EXPECT_TRUE(first.Hears(5000));
    ASSERT_EQ(ERR_SUCCESS, kernel_->GetStaticPeers(&peers));
    EXPECT_EQ(std::vector<int>{first.port()}, Ports(peers));

    ASSERT_EQ(ERR_SUCCESS, kernel_->SaveStaticPeers({}));
    ASSERT_EQ(ERR_SUCCESS, kernel_->GetStaticPeers(&peers));
    EXPECT_TRUE(peers.empty());
  });
  if (!ran) GTEST_SKIP() << "needs root for a private network namespace";
}

}  // namespace
}  // namespace qn

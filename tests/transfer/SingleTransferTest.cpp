// Single-file download and upload against a fake peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/platform/OsPath.h"
#include "kernel/transfer/Download.h"
#include "kernel/transfer/DownloadCache.h"
#include "kernel/transfer/UpDownloadMonitor.h"
#include "kernel/transfer/Upload.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Config.h"
#include "libevent/LogCapture.h"
#include "platform/TempDir.h"
#include "transfer/SinglePeers.h"
#include "transfer/SingleRows.h"
#include "utils/TempStore.h"

namespace qn {
namespace {

using test::FakeDataPeer;
using test::FakeFindFilePeer;

// This device's uuid; SetUp stores it in Config and inserts it as device row 0, and the find-file
// requests carry it as device_uuid.
const char kSelf[] = "00000000-0000-4000-8000-000000000001";
const char kPeer[] = "0000000a-0000-4000-8000-00000000000a";
const char kPhone[] = "0000000b-0000-4000-8000-00000000000b";
// Names the sync's folder in the cache: a download with no target goes to home/Cache/<this
// uuid>/<path>.
const char kSyncUuid[] = "5a5a5a5a-0000-4000-8000-000000000001";
const char kTreeX[] = "7e7e7e7e-0000-4000-8000-00000000000f";
const char kTreeY[] = "7e7e7e7e-0000-4000-8000-00000000000c";
const char kTreeZ[] = "7e7e7e7e-0000-4000-8000-00000000000d";
const char kLocalTree[] = "7e7e7e7e-0000-4000-8000-00000000000e";
const int kSyncId = 3;
const int kPeerId = 5;
const int kPhoneId = 6;
// The mtime the fake peer reports; a cached copy counts as current only when its mtime equals this
// and its length matches.
const int64_t kMtime = 1600000000123;

class SingleTransferTest : public testing::Test {
 protected:
  void SetUp() override {
    // Shared state is reset first, with the abort flag cleared so no abort left set earlier ends
    // this test's tasks.
    InitGlobalContext();
    ClearAbortFlag();
    Config::set_device_uuid(kSelf);
    Config::SetHomeDir(home_.path());
    // The Cache folder is made before the global download cache is initialized over it.
    ASSERT_EQ(0, OsCreateDirectory(home_.path() + "/Cache", false));
    GetDownloadCache()->Initialize();
    // The store must exist before the device and sync rows are inserted into it.
    store_.reset(new TempStore());
    AddDevice(0, kSelf, 2, 1, 1);
    AddSync(kSyncId, kSyncUuid, 3);

    // Port 0 lets the system choose; the server is registered with the loop before Startup.
    server_.Initialize(0, nullptr);
    loop_.RegisterVirtualServer(&server_);
    ASSERT_EQ(ERR_SUCCESS, loop_.Startup());
  }
  void TearDown() override {
    // Both task services are cleaned up while the event loop still runs; the loop is then shut
    // down and the server unregistered, and the store goes last.
    download_.CleanUp();
    upload_.CleanUp();
    loop_.Shutdown();
    loop_.UnregisterVirtualServer(&server_);
    store_.reset();
  }

  void AddDevice(int id, const char* uuid, int type, int route_port, int data_port) {
    test::AddDeviceRow(id, uuid, type, route_port, data_port);
  }
  void AddIp(int device_id, const char* ip) { test::AddDeviceIpRow(device_id, ip); }
  void AddSync(int id, const char* uuid, int permission) { test::AddSyncRow(id, uuid, permission); }
  void AddTree(const char* uuid, int device_id) { test::AddTreeRow(uuid, device_id, kSyncId); }
  // The peer device at 127.0.0.1 with its route and data ports.
  void AddPeer(const FakeFindFilePeer& route, const FakeDataPeer& data) {
    // Device type 2 with the fakes' ports, reached through an address row of 127.0.0.1.
    AddDevice(kPeerId, kPeer, 2, route.port(), data.port());
    AddIp(kPeerId, "127.0.0.1");
  }
  // Makes the peer behind |route| hold the one other tree, kTreeX.
  void ServeTreeX(FakeFindFilePeer* route, const FakeDataPeer& data) {
    AddPeer(*route, data);
    AddTree(kTreeX, kPeerId);
  }
  // A regular file of |length| bytes changed at kMtime.
  static FakeFindFilePeer::Answer FileOf(int64_t length) {
    FakeFindFilePeer::Answer answer;
    answer.length = length;
    answer.mtime = kMtime;
    return answer;
  }

  // Polls a task until it has finished; the distinct statuses seen, in order.
  template <typename Service>
  std::vector<int> Follow(Service* service, int task_id, UpDownloadStatus* last) {
    // Polls up to 1000 times, 10 ms apart, so about 10 s at most; a status is appended only when
    // it differs from the last, so {1, 2, 3} means each state was seen once in that order, and any
    // status at or past kDone stops the loop.
    std::vector<int> seen;
    for (int i = 0; i < 1000; ++i) {
      UpDownloadStatus status;
      EXPECT_EQ(ERR_SUCCESS, service->QueryStatus(task_id, &status));
      if (seen.empty() || seen.back() != status.status) seen.push_back(status.status);
      *last = status;
      if (status.status >= UpDownloadStatus::kDone) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen;
  }

  test::TempDir home_;
  std::unique_ptr<TempStore> store_;
  TransferServer2 server_;
  LibEventBase loop_;
  // The services keep a pointer to server_, declared above them, so it is built before and
  // destroyed after them.
  Download download_{&server_};
  Upload upload_{&server_};
  // Captures the log so tests can assert on the messages tasks write.
  LogCapture log_;
};

TEST_F(SingleTransferTest, DownloadIntoTheCacheMovesThroughItsStates) {
  const std::string data = "hello, cache";
  // Both fakes wait 200 ms before answering, long enough for Follow to see states 1 and 2 before
  // 3.
  FakeFindFilePeer route(kPeer, 200);
  route.SetAnswer(kTreeX, FileOf(static_cast<int64_t>(data.size())));
  FakeDataPeer peer(FakeDataPeer::TarAnswer("/a/doc.txt", data), 200);
  ServeTreeX(&route, peer);

  std::string target;
  int task_id = -1;
  // The first task gets id 0 and, with no target given, the path inside the sync's cache folder.
  ASSERT_EQ(ERR_SUCCESS, download_.Startup(kSyncId, "/a/doc.txt", &target, &task_id));
  EXPECT_EQ(0, task_id);
  EXPECT_EQ(home_.path() + "/Cache/" + kSyncUuid + "/a/doc.txt", target);

  UpDownloadStatus last;
  std::vector<int> seen = Follow(&download_, task_id, &last);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), seen);
  EXPECT_EQ(ERR_SUCCESS, last.error_code);
  EXPECT_EQ(static_cast<int64_t>(data.size()), last.num_byte_total);
  EXPECT_EQ(0, last.num_byte_left);
  // Speed reads 0 once the task is done.
  EXPECT_EQ(0, last.speed);
  EXPECT_EQ(data, test::ReadText(target));
  EXPECT_TRUE(DownloadCache::IsCached(target, kMtime, static_cast<int64_t>(data.size())));
  EXPECT_EQ(static_cast<int64_t>(data.size()), download_.GetCacheAmount());

  // No tree of this sync here: neither the request nor the head names one.
  ASSERT_EQ(1u, route.requests().size());
  EXPECT_FALSE(route.requests()[0].has_local_tree_uuid());
  EXPECT_EQ(kSelf, route.requests()[0].device_uuid());
  EXPECT_EQ("/a/doc.txt", route.requests()[0].path());
  ASSERT_EQ(1u, peer.requests().size());
  // The data request starts with the GET tar line and names the source tree in a header.
  EXPECT_EQ(0u, peer.requests()[0].find("GET tar HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, peer.requests()[0].find(std::string("Quorel-Remote-Tree-Uuid:") + kTreeX));
  EXPECT_EQ(std::string::npos, peer.requests()[0].find("Quorel-Local-Tree-Uuid"));
  EXPECT_EQ(ERR_SUCCESS, download_.Shutdown(task_id));

  // The same version again comes from the cache without a transfer.
  std::string again;
  // Same mtime and length as the cached copy: the second task, id 1, ends done with no bytes to
  // transfer and no new connection.
  ASSERT_EQ(ERR_SUCCESS, download_.Startup(kSyncId, "/a/doc.txt", &again, &task_id));
  EXPECT_EQ(1, task_id);
  Follow(&download_, task_id, &last);
  EXPECT_EQ(UpDownloadStatus::kDone, last.status);
  EXPECT_EQ(0, last.num_byte_total);
  EXPECT_EQ(1, peer.connections());
  EXPECT_TRUE(log_.Has(kLogInfo, "Download file already has download cache"));
}

TEST_F(SingleTransferTest, AFailedDownloadLeavesTheTargetAsItWas) {
  FakeFindFilePeer route(kPeer);
  route.SetAnswer(kTreeX, FileOf(5));
  // The peer closes without an answer.
  FakeDataPeer peer("", 0);
  ServeTreeX(&route, peer);

  test::TempDir user;
  // A target chosen by the caller holds existing content that must survive the failure.
  std::string target = user / "chosen.txt";
  test::WriteText(target, "precious");
  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, download_.Startup(kSyncId, "/doc.txt", &target, &task_id));
  EXPECT_EQ(user / "chosen.txt", target);
  UpDownloadStatus last;
  Follow(&download_, task_id, &last);
  EXPECT_EQ(UpDownloadStatus::kFailed, last.status);
  EXPECT_NE(ERR_SUCCESS, last.error_code);
  EXPECT_EQ("precious", test::ReadText(target));
  // Nothing but the target is left in its folder.
  int entries = 0;
  // Counts every entry the traverser visits; ignoring none, one entry means no partial or
  // temporary file was left beside the target.
  struct Counter : IFsVisitor {
    int* count;
    int Visit(const OsFileStat&) override { return ++*count, 0; }
    bool IsIgnored(const std::string&) override { return false; }
  } counter;
  counter.count = &entries;
  OsFsTraverser(user.path(), &counter).Traverse();
  EXPECT_EQ(1, entries);
  EXPECT_TRUE(log_.Has(kLogError, "ExecuteTransferTask fail"));
}

TEST_F(SingleTransferTest, AFailedDownloadKeepsTheStaleCachedCopyRecorded) {
  FakeFindFilePeer route(kPeer);
  route.SetAnswer(kTreeX, FileOf(5));
  FakeDataPeer peer("", 0);
  ServeTreeX(&route, peer);

  // A copy at the cache path with an mtime 1000 below kMtime, which Initialize finds as 3 recorded
  // bytes.
  std::string stale = GenDownloadCachePath(kSyncUuid, "/d/f");
  ASSERT_EQ(0, OsCreateDirectory(OsDirName(stale), false));
  test::WriteText(stale, "old");
  ASSERT_EQ(0, OsSetMtime(stale, kMtime - 1000));
  ASSERT_TRUE(download_.Initialize());
  ASSERT_EQ(3, download_.GetCacheAmount());

  std::string target;
  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, download_.Startup(kSyncId, "/d/f", &target, &task_id));
  // With no target chosen, the download aims at the stale cache path itself.
  EXPECT_EQ(stale, target);
  UpDownloadStatus last;
  Follow(&download_, task_id, &last);
  EXPECT_EQ(UpDownloadStatus::kFailed, last.status);
  EXPECT_EQ("old", test::ReadText(stale));
  // After the failed transfer the old content and its 3-byte record are both still there.
  EXPECT_EQ(3, download_.GetCacheAmount());
}

TEST_F(SingleTransferTest, TheFirstTreeThatHoldsTheFileIsTheSource) {
  FakeFindFilePeer route(kPeer);
  FakeFindFilePeer::Answer missing;
  missing.error = ERR_FILE_NOENT;
  // kTreeX answers that the file is missing, so the search goes on to kTreeY, which holds it.
  route.SetAnswer(kTreeX, missing);
  route.SetAnswer(kTreeY, FileOf(3));
  FakeDataPeer peer(FakeDataPeer::TarAnswer("/f", "abc"), 0);
  AddPeer(route, peer);
  AddTree(kTreeX, kPeerId);
  AddTree(kTreeY, kPeerId);

  std::string target;
  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, download_.Startup(kSyncId, "/f", &target, &task_id));
  UpDownloadStatus last;
  Follow(&download_, task_id, &last);
  EXPECT_EQ(UpDownloadStatus::kDone, last.status);
  EXPECT_EQ(ERR_SUCCESS, last.error_code);
  ASSERT_EQ(1u, peer.requests().size());
  EXPECT_NE(std::string::npos,
            peer.requests()[0].find(std::string("Quorel-Remote-Tree-Uuid:") + kTreeY));
}

TEST_F(SingleTransferTest, PhonesAreNeverAskedAndTheSearchEndsWithTimeout) {
  // Device type 4 with an address and a tree of this sync; no other device holds a tree, so no
  // source is found and the task fails with ERR_TIMEOUT.
  AddDevice(kPhoneId, kPhone, 4, 1, 1);
  AddIp(kPhoneId, "127.0.0.1");
  AddTree(kTreeZ, kPhoneId);
  std::string target;
  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, download_.Startup(kSyncId, "/f", &target, &task_id));
  UpDownloadStatus last;
  std::vector<int> seen = Follow(&download_, task_id, &last);
  EXPECT_EQ(UpDownloadStatus::kFailed, last.status);
  EXPECT_EQ(ERR_TIMEOUT, last.error_code);
  EXPECT_TRUE(log_.Has(kLogError, "Get Source fail"));
}

TEST_F(SingleTransferTest, UploadNeverReplacesARemoteFile) {
  test::TempDir local;
  test::WriteText(local / "up.txt", "upload me");
  FakeFindFilePeer route(kPeer);
  // The peer reports an existing normal file, so the upload fails with ERR_FILE_EXIST before any
  // data connection.
  route.SetAnswer(kTreeX, FileOf(1));
  FakeDataPeer peer("HTTP/1.1 200 OK\r\n\r\n", 0);
  ServeTreeX(&route, peer);

  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, upload_.Startup(kSyncId, "/up.txt", local / "up.txt", &task_id));
  UpDownloadStatus last;
  Follow(&upload_, task_id, &last);
  EXPECT_EQ(UpDownloadStatus::kFailed, last.status);
  EXPECT_EQ(ERR_FILE_EXIST, last.error_code);
  EXPECT_EQ(0, peer.connections());
}

TEST_F(SingleTransferTest, UploadGoesWhereTheNameIsOnlyARemovedRow) {
  test::TempDir local;
  test::WriteText(local / "up.txt", "upload me");
  FakeFindFilePeer route(kPeer, 200);
  FakeFindFilePeer::Answer removed;
  // A removed status counts as no file, so the upload proceeds; the 200 ms delays let Follow see
  // every state.
  removed.status = FS_REMOVE;
  route.SetAnswer(kTreeX, removed);
  FakeDataPeer peer("HTTP/1.1 200 OK\r\n\r\n", 200);
  ServeTreeX(&route, peer);

  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, upload_.Startup(kSyncId, "/dir/up.txt", local / "up.txt", &task_id));
  UpDownloadStatus last;
  std::vector<int> seen = Follow(&upload_, task_id, &last);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), seen);
  EXPECT_EQ(ERR_SUCCESS, last.error_code);
  // 9 is the length of "upload me".
  EXPECT_EQ(9, last.num_byte_total);
  ASSERT_EQ(1u, peer.requests().size());
  const std::string request = peer.requests()[0];
  // The body sent after the PUT head carries the remote path and the file's bytes.
  EXPECT_EQ(0u, request.find("PUT tar/upload HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, request.find("/dir/up.txt"));
  EXPECT_NE(std::string::npos, request.find("upload me"));
}

TEST_F(SingleTransferTest, UploadOfANewNameGoesAhead) {
  test::TempDir local;
  test::WriteText(local / "new.txt", "new");
  FakeFindFilePeer route(kPeer);
  FakeFindFilePeer::Answer missing;
  missing.error = ERR_FILE_NOENT;
  route.SetAnswer(kTreeX, missing);
  FakeDataPeer peer("HTTP/1.1 200 OK\r\n\r\n", 0);
  ServeTreeX(&route, peer);

  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, upload_.Startup(kSyncId, "/new.txt", local / "new.txt", &task_id));
  UpDownloadStatus last;
  Follow(&upload_, task_id, &last);
  EXPECT_EQ(UpDownloadStatus::kDone, last.status);
  EXPECT_EQ(ERR_SUCCESS, last.error_code);
  EXPECT_EQ(1, peer.connections());

  // A local file that is gone fails the task after the search.
  ASSERT_EQ(ERR_SUCCESS, upload_.Startup(kSyncId, "/new.txt", local / "gone.txt", &task_id));
  // The search succeeds because the name is still missing remotely; then the absent local file
  // ends the task with ERR_FILE_NOENT.
  Follow(&upload_, task_id, &last);
  EXPECT_EQ(UpDownloadStatus::kFailed, last.status);
  EXPECT_EQ(ERR_FILE_NOENT, last.error_code);
}

TEST_F(SingleTransferTest, UnknownIdsAndSyncsAreRefused) {
  UpDownloadStatus status;
  // 42 was never handed out; both services answer with the download id error, uploads included.
  EXPECT_EQ(ERR_DOWNLOAD_ID_NOENT, download_.Shutdown(42));
  EXPECT_EQ(ERR_DOWNLOAD_ID_NOENT, download_.QueryStatus(42, &status));
  EXPECT_TRUE(log_.Has(kLogError, "QueryStatus(42) fail : Nonexistent Download task ID"));
  EXPECT_EQ(ERR_DOWNLOAD_ID_NOENT, upload_.Shutdown(42));

  std::string target;
  int task_id = -1;
  EXPECT_EQ(ERR_SYNC_NOENT, download_.Startup(99, "/f", &target, &task_id));
  EXPECT_TRUE(log_.Has(kLogError, "Noent Sync(99)"));
  EXPECT_EQ(ERR_SYNC_NOENT, upload_.Startup(99, "/f", "/tmp/x", &task_id));
  // A path that would leave the cache never becomes a target.
  EXPECT_EQ(ERR_INVALID_PATH, download_.Startup(kSyncId, "/../../escape", &target, &task_id));
  // The target is left empty when the path is refused.
  EXPECT_TRUE(target.empty());
  // A sync whose share ended is gone for downloads.
  AddSync(4, "5a5a5a5a-0000-4000-8000-000000000002", 6);
  // Permission 6, unlike the 3 of kSyncId, makes Startup answer ERR_SYNC_NOENT.
  EXPECT_EQ(ERR_SYNC_NOENT, download_.Startup(4, "/f", &target, &task_id));
}

TEST_F(SingleTransferTest, CancellingEndsTheSearchAtItsNextSlice) {
  // The route fake never replies and the data fake holds any connection, so the task stays in its
  // search.
  FakeFindFilePeer silent(kPeer, 0, true);
  FakeDataPeer peer("", -1);
  ServeTreeX(&silent, peer);

  std::string target;
  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, download_.Startup(kSyncId, "/f", &target, &task_id));
  // Gives the search time to start before it is cancelled.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ERR_SUCCESS, download_.Shutdown(task_id));
  auto waited = std::chrono::steady_clock::now() - start;
  // Shutdown must return within 2 s while the peer is still silent; afterwards the task id is
  // gone.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 2000);
  UpDownloadStatus status;
  EXPECT_EQ(ERR_DOWNLOAD_ID_NOENT, download_.QueryStatus(task_id, &status));
}

TEST_F(SingleTransferTest, CancellingARunningTransferEndsIt) {
  FakeFindFilePeer route(kPeer);
  route.SetAnswer(kTreeX, FileOf(10));
  FakeDataPeer peer("", -1);  // takes the request and stays silent
  ServeTreeX(&route, peer);

  test::TempDir user;
  std::string target = user / "t.bin";
  int task_id = -1;
  ASSERT_EQ(ERR_SUCCESS, download_.Startup(kSyncId, "/f", &target, &task_id));
  UpDownloadStatus status;
  // Waits up to about 3 s for the task to reach kInProcess.
  for (int i = 0; i < 300 && status.status != UpDownloadStatus::kInProcess; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ERR_SUCCESS, download_.QueryStatus(task_id, &status));
  }
  ASSERT_EQ(UpDownloadStatus::kInProcess, status.status) << ErrorText(status.error_code);
  // Then up to about 3 s more for the data fake to accept the connection, so the cancel hits a
  // running transfer.
  for (int i = 0; i < 300 && peer.connections() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ERR_SUCCESS, download_.Shutdown(task_id));
  EXPECT_TRUE(log_.Has(kLogError, "Execute DownloadTask fail : Task abort due to cancel"));
  // The cancelled transfer leaves no file at the chosen target.
  EXPECT_FALSE(OsExists(target));
}

// Clock for the monitor, moved by hand so sample times are exact.
int64_t g_fake_now = 0;
int64_t FakeNow() { return g_fake_now; }

TEST(UpDownloadMonitorTest, SpeedSamplesHandleZeroTime) {
  g_fake_now = 10000;
  // Total of 1000 bytes, reading time from FakeNow.
  UpDownloadMonitor monitor(1000, FakeNow);
  int64_t total = 0, left = 0, speed = 0;

  // The first bytes come in the same millisecond as the start.
  monitor.OnByteTransferred(100);
  monitor.GetCounters(&total, &left, &speed);
  EXPECT_EQ(1000, total);
  EXPECT_EQ(900, left);
  // No time has passed since the start, so no speed is computed and it stays 0.
  EXPECT_EQ(0, speed);

  g_fake_now += 500;
  monitor.OnByteTransferred(200);
  // The timer samples 300 bytes over 500 ms: 300 * 1000 / 500 = 600 bytes per second.
  monitor.OnTimer();
  monitor.GetCounters(&total, &left, &speed);
  EXPECT_EQ(700, left);
  EXPECT_EQ(600, speed);  // 300 bytes in 500 ms

  // Another sample in the same millisecond keeps the speed.
  monitor.OnFileWillTransfer("/x");
  monitor.GetCounters(&total, &left, &speed);
  // OnFileWillTransfer samples again with 0 ms elapsed; the zero interval leaves the speed
  // unchanged.
  EXPECT_EQ(600, speed);

  g_fake_now += 3;
  monitor.OnByteTransferred(1);
  monitor.OnTimer();
  monitor.GetCounters(&total, &left, &speed);
  // Only the 1 byte since the last sample counts over 3 ms: 1 * 1000 / 3 = 333.33, kept as 333.
  EXPECT_EQ(333, speed);  // truncated

  monitor.Stop();
  monitor.GetCounters(&total, &left, &speed);
  // Stop resets the speed to 0.
  EXPECT_EQ(0, speed);
}

}  // namespace
}  // namespace qn

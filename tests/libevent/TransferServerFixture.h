// The transfer server's test fixture: a store with a local tree and a
// peer's trees, a server on an event loop of its own, and the fakes around
// it (monitors, receivers, an agent, peers that answer by script or not at
// all) with the raw socket helpers the exchanges use.
#ifndef QN_TESTS_LIBEVENT_TRANSFER_SERVER_FIXTURE_H_
#define QN_TESTS_LIBEVENT_TRANSFER_SERVER_FIXTURE_H_

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel.pb.h"
#include "kernel/SyncTreeAgent.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/libevent/IDownloadTask.h"
#include "kernel/libevent/IGetTask.h"
#include "kernel/libevent/IPutTask.h"
#include "kernel/libevent/IUploadTask.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/TarHeader.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/platform/FileSha1.h"
#include "kernel/platform/OsFile.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/transfer/IGetHandler.h"
#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/IPutHandler.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/TreePairLock.h"
#include "libevent/ReadUntilClosed.h"
#include "transfer.pb.h"
#include "utils/TreeFixture.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace test {

constexpr char kLocalUuid[] = "55555555-5555-4555-8555-555555555555";
// A peer tree whose uuid sorts after the local one, and one that sorts
// before it.
constexpr char kPeerUuid[] = "77777777-7777-4777-8777-777777777777";
constexpr char kLowPeerUuid[] = "33333333-3333-4333-8333-333333333333";
constexpr char kOtherSyncUuid[] = "99999999-9999-4999-8999-999999999999";
constexpr char kUnknownUuid[] = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";

inline std::string ReadFile(const std::string& path) {
  OsFile file;
  std::string data;
  if (file.Open(path, "rb") != 0) return "<missing>";
  file.ReadAll(&data);
  return data;
}

inline void WriteFile(const std::string& path, const std::string& data) {
  OsCreateDirectory(path.substr(0, path.rfind('/')), false);
  OsFile file;
  ASSERT_EQ(0, file.Open(path, "wb")) << path;
  ASSERT_EQ(data.size(), file.Write(data));
}

inline std::string Sha1Of(const std::string& path) {
  std::string hex;
  EXPECT_EQ(ERR_SUCCESS, FileSha1(path, &hex)) << path;
  return hex;
}

inline std::string Pattern(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
  return data;
}

// What one monitor was told.
struct MonitorLog {
  std::mutex mutex;
  int type = -1;
  std::string tree_uuid;
  std::string peer_tree_uuid;
  int total_files = 0;
  int64_t total_bytes = 0;
  std::vector<std::string> appended;
  std::vector<std::string> will_transfer;
  int transferred = 0;
  int skipped = 0;
  int64_t bytes = 0;
  int64_t bytes_skipped = 0;
};

class RecordingMonitor : public ITaskMonitor {
 public:
  explicit RecordingMonitor(std::shared_ptr<MonitorLog> log) : log_(std::move(log)) {}
  void OnFileTransferred(int n) override { Locked()->transferred += n; }
  void OnFileSkipped(int n) override { Locked()->skipped += n; }
  void OnByteTransferred(int64_t n) override { Locked()->bytes += n; }
  void OnByteSkipped(int64_t n) override { Locked()->bytes_skipped += n; }
  void OnFileWillTransfer(const std::string& path) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->will_transfer.push_back(path);
  }
  void AppendFile(const std::string& local_path, const std::string& remote_path,
                  const std::string& relative_path, int64_t size) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->appended.push_back(local_path + "|" + remote_path + "|" + relative_path + "|" +
                             std::to_string(size));
  }

 private:
  MonitorLog* Locked() { return log_.get(); }
  std::shared_ptr<MonitorLog> log_;
};

struct Entry {
  std::string tar_path;
  std::string data;
  std::string sha1;
};

// What the receivers of one stream were handed.
struct PutLog {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::vector<std::string> tmp_dirs;
  int destroyed = 0;
  bool tree_locked_at_end = false;
};

class RecordingPutHandler : public IPutHandler {
 public:
  RecordingPutHandler(std::string tmp_dir, PutLog* log, int tree_id)
      : tmp_dir_(std::move(tmp_dir)), log_(log), tree_id_(tree_id) {}
  ~RecordingPutHandler() override {
    bool held = !TryLock(tree_id_, tree_id_);
    if (!held) Unlock(tree_id_, tree_id_);
    OsDeleteDirectories(tmp_dir_, true);
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->destroyed++;
    log_->tree_locked_at_end = held;
  }
  bool OnHandleFile(const std::string& tar_path, const std::string& tmp_path,
                    const std::string& sha1) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->entries.push_back({tar_path, ReadFile(tmp_path), sha1});
    return true;
  }

 private:
  std::string tmp_dir_;
  PutLog* log_;
  int tree_id_;
};

// Moves each file into the tree and never replaces one.
class MovingUploadHandler : public IPutHandler {
 public:
  MovingUploadHandler(std::string root, std::string tmp_dir)
      : root_(std::move(root)), tmp_dir_(std::move(tmp_dir)) {}
  ~MovingUploadHandler() override { OsDeleteDirectories(tmp_dir_, true); }
  bool OnHandleFile(const std::string& tar_path, const std::string& tmp_path,
                    const std::string& /*sha1*/) override {
    if (root_.empty() || !IsValidPeerPath(tar_path)) return false;
    std::string target = root_ + tar_path;
    if (OsExists(target)) return false;
    return OsRename(tmp_path, target, false) == 0;
  }

 private:
  std::string root_;
  std::string tmp_dir_;
};

class RecordingGetHandler : public IGetHandler {
 public:
  void OnHandleFile(const std::string& path, const std::string& sha1) override {
    files.push_back(path + "|" + sha1);
  }
  std::vector<std::string> files;
};

// The real tree agent over the test's store, with recording receivers and
// monitors in place of the sync engine's.
class TestAgent : public SyncTreeAgent {
 public:
  IPutHandler* CreatePutHandler(const std::string& tmp_dir,
                                const std::string& /*sender_tree_uuid*/) override {
    std::lock_guard<std::mutex> lock(puts.mutex);
    puts.tmp_dirs.push_back(tmp_dir);
    return new RecordingPutHandler(tmp_dir, &puts, local_tree_id);
  }
  IPutHandler* CreateUploadHandler(const std::string& tree_uuid,
                                   const std::string& tmp_dir) override {
    return new MovingUploadHandler(GetTreeRoot(tree_uuid), tmp_dir);
  }
  ITaskMonitor* CreateTaskMonitor(int type, const std::string& local_uuid,
                                  const std::string& remote_uuid, int files,
                                  int64_t bytes) override {
    auto log = std::make_shared<MonitorLog>();
    log->type = type;
    log->tree_uuid = local_uuid;
    log->peer_tree_uuid = remote_uuid;
    log->total_files = files;
    log->total_bytes = bytes;
    std::lock_guard<std::mutex> lock(mutex);
    monitors.push_back(log);
    return new RecordingMonitor(log);
  }
  std::shared_ptr<MonitorLog> LastMonitor() {
    std::lock_guard<std::mutex> lock(mutex);
    return monitors.empty() ? nullptr : monitors.back();
  }

  int local_tree_id = -1;
  std::mutex mutex;
  std::vector<std::shared_ptr<MonitorLog>> monitors;
  PutLog puts;
};

// A listening socket on 127.0.0.1 that accepts nothing and answers nothing.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 4);
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPeer() { close(fd_); }
  int port() const { return port_; }
  int fd() const { return fd_; }
  // Whether a connection is waiting to be accepted.
  bool HasConnection() {
    pollfd poller = {fd_, POLLIN, 0};
    return poll(&poller, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Accepts one connection on 127.0.0.1, reads the request up to its end (or
// a head's worth when told not to wait for the end), sends |answer| and
// closes (or keeps the connection open while |keep_open|).
class ScriptedPeer {
 public:
  ScriptedPeer(std::string answer, bool wait_for_end, bool keep_open)
      : answer_(std::move(answer)), wait_for_end_(wait_for_end), keep_open_(keep_open) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return peer_.port(); }
  std::string request() {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_;
  }

 private:
  void Serve() {
    pollfd poller = {listen_fd(), POLLIN, 0};
    while (!stop_ && poll(&poller, 1, 20) != 1) {
    }
    if (stop_) return;
    int fd = accept(listen_fd(), nullptr, nullptr);
    std::string request;
    char buffer[4096];
    for (;;) {
      pollfd reader = {fd, POLLIN, 0};
      if (poll(&reader, 1, 2000) != 1) break;
      ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
      if (!wait_for_end_ && request.find("\r\n\r\n") != std::string::npos) break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request_ = request;
    }
    send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    while (keep_open_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(fd);
  }
  int listen_fd() { return peer_.fd(); }

  SilentPeer peer_;
  std::string answer_;
  bool wait_for_end_;
  bool keep_open_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// One tar entry of the transfer's variant.
inline std::string TarEntry(const std::string& path, const std::string& data) {
  TarHeader header;
  header.Build(path, kTarTypeFile, 0644, static_cast<int64_t>(data.size()));
  return std::string(header.data(), kTarBlockSize) + data;
}

// A new connection to |port| on 127.0.0.1 from the loopback address |from|,
// or -1.
inline int Connect(int port, const char* from = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in source = {};
  source.sin_family = AF_INET;
  if (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends |request| on a new connection to |port|, ends the sending side
// unless told not to, and reads until the server closes (at most |wait_ms|).
inline std::string Exchange(int port, const std::string& request, bool end_request = true,
                     int wait_ms = 3000, const char* from = "127.0.0.1") {
  int fd = Connect(port, from);
  if (fd < 0) return "<no connection>";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  if (end_request) shutdown(fd, SHUT_WR);
  std::string answer = ReadUntilClosed(fd, wait_ms);
  close(fd);
  return answer;
}

inline std::string Head(const std::string& request_line, const std::string& addressed,
                 const std::string& requester) {
  std::string head = request_line + "\r\nQuorel-Remote-Tree-Uuid:" + addressed + "\r\n";
  if (!requester.empty()) head += "Quorel-Local-Tree-Uuid:" + requester + "\r\n";
  return head + "Quorel-Total-Size:0\r\nQuorel-Total-Files:0\r\n\r\n";
}

inline std::string GetBody(const std::vector<std::string>& paths) {
  TarGetFileList list;
  for (const std::string& path : paths) list.add_relative_paths(path);
  return list.SerializeAsString();
}

// Whether a ".qntm" folder lies directly in |root|.
inline bool HasTempFolder(const std::string& root) {
  DIR* dir = opendir(root.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, ".qntm", 5) == 0) found = true;
  }
  closedir(dir);
  return found;
}

constexpr char kRefused[] = "HTTP/1.1 401 unsupported\r\n\r\n";

class TransferServerTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    sync_id_ = NewSync("transfer");
    root_ = MakeDir("local");
    peer_device_ = InsertDevice("peer", true);
    local_id_ = InsertTreeRow(sync_id_, 0, kLocalUuid, root_);
    peer_id_ = InsertTreeRow(sync_id_, peer_device_, kPeerUuid, "/peer/root");
    low_peer_id_ = InsertTreeRow(sync_id_, peer_device_, kLowPeerUuid, "/peer/low");
    int other_sync = NewSync("other");
    other_sync_tree_id_ = InsertTreeRow(other_sync, peer_device_, kOtherSyncUuid, "/peer/other");
    // The peer's requests come from its address.
    BindPeerAddress(peer_device_, "127.0.0.1");
    ASSERT_GT(local_id_, 0);
    ASSERT_GT(peer_id_, 0);
    agent_.local_tree_id = local_id_;

    server_.reset(new TransferServer2());
    server_->Initialize(0, &agent_);
    loop_.RegisterVirtualServer(server_.get());
    ASSERT_EQ(ERR_SUCCESS, loop_.Startup());
    port_ = server_->data_port();
    ASSERT_GT(port_, 0);
    address_ = "tcp://127.0.0.1:" + std::to_string(port_);
  }

  void TearDown() override {
    loop_.Shutdown();
    loop_.UnregisterVirtualServer(server_.get());
    server_.reset();
    TreeStoreTest::TearDown();
  }

  // Whether a pair is free now (it is taken and let go again).
  static bool IsFree(int first, int second) {
    if (!TryLock(first, second)) return false;
    Unlock(first, second);
    return true;
  }

  // Whether the local tree is free, alone and paired with the peer's tree.
  bool TreesFree() const { return IsFree(local_id_, peer_id_) && IsFree(local_id_, local_id_); }

  // Whether |count| receivers of pushes have been let go.
  bool PutsDestroyed(int count) {
    std::lock_guard<std::mutex> lock(agent_.puts.mutex);
    return agent_.puts.destroyed == count;
  }

  // How long a wait for the server's side of an exchange may take.
  static constexpr std::chrono::seconds kWaitLimit{2};

  TestAgent agent_;
  LibEventBase loop_;
  std::unique_ptr<TransferServer2> server_;
  int port_ = 0;
  std::string address_;
  std::string root_;
  int sync_id_ = -1;
  int peer_device_ = -1;
  int local_id_ = -1;
  int peer_id_ = -1;
  int low_peer_id_ = -1;
  int other_sync_tree_id_ = -1;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_LIBEVENT_TRANSFER_SERVER_FIXTURE_H_

// Transfer connections end whatever the requester does: a stream that
// trickles is cut at the rate floor, and a stream that fills the disk is
// answered, dropped and its temporary data removed at once; in both cases
// the tree is free again for the next sync.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libevent/TransferServerFixture.h"

namespace qn {
namespace {

using namespace test;  // NOLINT: the fixture and its fakes

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Whether the server has closed |fd| (its end or an error), reading and
// dropping whatever else arrived.
bool ServerClosed(int fd, std::string* answer) {
  for (;;) {
    pollfd poller = {fd, POLLIN, 0};
    if (poll(&poller, 1, 0) != 1) return false;
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got == 0) return true;
    if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    if (answer != nullptr) answer->append(buffer, static_cast<size_t>(got));
  }
}

// Sends |prefix|, then one byte every |interval_ms| until the server closes
// the connection: the milliseconds that took, or -1 when it was still open
// after |limit_ms|.
int64_t Trickle(int port, const std::string& prefix, int interval_ms, int limit_ms) {
  int fd = Connect(port);
  if (fd < 0) return -1;
  send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL);
  Clock::time_point start = Clock::now();
  int64_t closed_after = -1;
  while (MsSince(start) < limit_ms) {
    if (ServerClosed(fd, nullptr) || send(fd, "x", 1, MSG_NOSIGNAL) < 0) {
      closed_after = MsSince(start);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
  }
  close(fd);
  return closed_after;
}

// Asks for |request| and then reads the answer one byte every |interval_ms|
// through a small receive buffer until |stop|.
void ReadSlowly(int port, const std::string& request, int interval_ms,
                const std::atomic<bool>& stop) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    while (!stop) {
      char byte;
      if (recv(fd, &byte, 1, MSG_DONTWAIT) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
  }
  close(fd);
}

// Sends |request| in pieces of |piece| bytes every |interval_ms| while
// reading, ends the sending side, and reads until the server closes (at
// most |limit_ms|; "<open>" is appended when it did not). A send that the
// server refuses ends the sending early, as it would for a real peer.
std::string Stream(int port, const std::string& request, size_t piece, int interval_ms,
                   int limit_ms) {
  int fd = Connect(port);
  if (fd < 0) return "<no connection>";
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string answer;
  size_t sent = 0;
  bool sending = true;
  Clock::time_point start = Clock::now();
  Clock::time_point next_piece = start;
  while (MsSince(start) < limit_ms) {
    if (sending && Clock::now() >= next_piece) {
      size_t end = std::min(request.size(), sent + piece);
      while (sent < end) {
        ssize_t put = send(fd, request.data() + sent, end - sent, MSG_NOSIGNAL);
        if (put <= 0) break;
        sent += static_cast<size_t>(put);
      }
      if (sent == request.size()) {
        shutdown(fd, SHUT_WR);
        sending = false;
      }
      next_piece = Clock::now() + std::chrono::milliseconds(interval_ms);
    }
    pollfd poller = {fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    poll(&poller, 1, 10);
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got == 0) {
      close(fd);
      return answer;
    }
    if (got > 0) answer.append(buffer, static_cast<size_t>(got));
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      close(fd);
      return answer;
    }
  }
  close(fd);
  return answer + "<open>";
}

// The bound is injected short (4 KiB a second) so that each case runs in a
// few seconds.
TEST_F(TransferServerTest, ATransferBelowTheRateFloorIsClosedAndLetsTheTreeGo) {
  server_->SetRateFloor(1000, 4096);
  // The idle time-out alone restarts with every byte.
  ASSERT_GE(server_->idle_timeout_ms(), 60000);

  // A push that trickles a byte every 50 ms inside its first entry holds
  // both locks while it lasts.
  std::string head = Head("PUT tar HTTP/1.1", kLocalUuid, kPeerUuid);
  std::string entry = TarEntry("/a", std::string(1 << 20, 'a'));
  auto pushed = std::async(std::launch::async,
                           [&] { return Trickle(port_, head + entry.substr(0, 600), 50, 8000); });
  ASSERT_TRUE(WaitUntil([&] { return !IsFree(local_id_, local_id_); }, kWaitLimit));
  int64_t push_closed = pushed.get();
  EXPECT_GE(push_closed, 0) << "a trickling push was never closed";
  EXPECT_TRUE(WaitUntil([&] { return TreesFree(); }, kWaitLimit));
  EXPECT_FALSE(HasTempFolder(root_));

  // A head that trickles in.
  EXPECT_GE(Trickle(port_, "PUT tar HTTP/1.1\r\n", 50, 8000), 0);

  // A pull whose requester reads the answer a byte at a time holds the pair;
  // what is already in the socket buffers may still reach it, but the pair
  // is let go.
  WriteFile(root_ + "/big", std::string(4 << 20, 'b'));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    ReadSlowly(port_, Head("GET tar HTTP/1.1", kLocalUuid, kPeerUuid) + GetBody({"/big"}), 50,
               stop);
  });
  EXPECT_TRUE(WaitUntil([&] { return !IsFree(local_id_, peer_id_); }, kWaitLimit));
  EXPECT_TRUE(WaitUntil([&] { return IsFree(local_id_, peer_id_); }, std::chrono::seconds(8)))
      << "a slow reader held the pair";
  stop = true;
  reader.join();
}

TEST_F(TransferServerTest, ATransferAboveTheRateFloorIsNotCut) {
  server_->SetRateFloor(1000, 4096);
  // 8 KiB every 100 ms for about 1.5 s: slow, yet far above the floor in
  // every window.
  std::string request = Head("PUT tar HTTP/1.1", kLocalUuid, kPeerUuid) +
                        TarEntry("/slow", Pattern(120000, 3));
  EXPECT_EQ("HTTP/1.1 200 OK\r\n\r\n", Stream(port_, request, 8192, 100, 6000));
  ASSERT_TRUE(WaitUntil([&] { return PutsDestroyed(1); }, kWaitLimit));
  std::lock_guard<std::mutex> lock(agent_.puts.mutex);
  ASSERT_EQ(1u, agent_.puts.entries.size());
  EXPECT_TRUE(agent_.puts.entries[0].data == Pattern(120000, 3));
}

// A small file system mounted over a folder for the life of the object.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const char* size) : path_(path) {
    std::string options = std::string("size=") + size;
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = errno;
    }
  }
  ~SmallDisk() {
    if (mounted_ && umount2(path_.c_str(), 0) != 0) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST_F(TransferServerTest, AFullDiskFailsTheStreamAndTheNextOneGoesThrough) {
  SmallDisk disk(root_, "256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(disk.error());
  struct Case {
    const char* name;
    const char* request_line;
    const char* requester;
  };
  const Case cases[] = {
      {"push", "PUT tar HTTP/1.1", kPeerUuid},
      {"upload", "PUT tar/upload HTTP/1.1", ""},
  };
  for (const Case& c : cases) {
    // 1 MiB into 256 KiB: the disk fills inside the entry while the
    // requester goes on sending.
    std::string request = Head(c.request_line, kLocalUuid, c.requester) +
                          TarEntry("/big", Pattern(1 << 20, 5)) + TarEntry("/after", "x");
    std::string answer = Stream(port_, request, 64 << 10, 0, 10000);
    EXPECT_EQ("HTTP/1.1 500 Internal Server Error\r\n\r\n", answer) << c.name;
    // The temporary data went at once and the tree is free.
    EXPECT_TRUE(WaitUntil([&] { return !HasTempFolder(root_); }, kWaitLimit)) << c.name;
    EXPECT_TRUE(WaitUntil([&] { return TreesFree(); }, kWaitLimit)) << c.name;

    // With the space back, the next stream goes through without a restart.
    std::string small = Head(c.request_line, kLocalUuid, c.requester) +
                        TarEntry(std::string("/small-") + c.name, "fits");
    EXPECT_EQ("HTTP/1.1 200 OK\r\n\r\n", Exchange(port_, small)) << c.name;
    EXPECT_TRUE(WaitUntil([&] { return TreesFree(); }, kWaitLimit)) << c.name;
  }
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(root_ + "/small-upload") == "fits"; }, kWaitLimit));
}

}  // namespace
}  // namespace qn

// Transfer connections end whatever the requester does: a stream that fills
// the disk is answered, dropped and its temporary data removed at once, and
// the tree is free again for the next sync.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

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
    std::string answer = Stream(port_, request, 64 << 10, 0, 5000);
    EXPECT_EQ("HTTP/1.1 500 Internal Server Error\r\n\r\n", answer) << c.name;
    // The temporary data went at once and the tree is free.
    EXPECT_TRUE(Eventually([&] { return !HasTempFolder(root_); })) << c.name;
    EXPECT_TRUE(Eventually([&] {
      return IsFree(local_id_, peer_id_) && IsFree(local_id_, local_id_);
    })) << c.name;

    // With the space back, the next stream goes through without a restart.
    std::string small = Head(c.request_line, kLocalUuid, c.requester) +
                        TarEntry(std::string("/small-") + c.name, "fits");
    EXPECT_EQ("HTTP/1.1 200 OK\r\n\r\n", Exchange(port_, small)) << c.name;
    EXPECT_TRUE(
        Eventually([&] { return IsFree(local_id_, peer_id_) && IsFree(local_id_, local_id_); }))
        << c.name;
  }
  EXPECT_TRUE(Eventually([&] { return ReadFile(root_ + "/small-upload") == "fits"; }));
}

}  // namespace
}  // namespace qn

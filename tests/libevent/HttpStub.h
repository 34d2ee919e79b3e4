// A one-connection HTTP server on 127.0.0.1 for tests: it reads one request
// head, then writes a canned answer and closes, or, with an empty answer,
// stays silent until the client goes away.
#ifndef TESTS_LIBEVENT_HTTP_STUB_H_
#define TESTS_LIBEVENT_HTTP_STUB_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qn {
namespace test {

// A listening TCP socket on a free port of 127.0.0.1; -1 on failure.
inline int ListenOnLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Waits until |fd| has something to read; false once |stop| is set.
inline bool WaitReadable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd item = {fd, POLLIN, 0};
    if (poll(&item, 1, 20) > 0) return true;
  }
  return false;
}

class HttpStub {
 public:
  explicit HttpStub(const std::string& answer) : answer_(answer) {
    listen_fd_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpStub() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }

  int port() const { return port_; }

  // The request head, once it has arrived (empty after 5 s).
  std::string WaitForRequest() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return !request_.empty(); });
    return request_;
  }
  // Whether the client closed the connection (within 5 s).
  bool WaitForClientClose() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return client_closed_; });
    return client_closed_;
  }

  // A port on which nothing listens.
  static int FreePort() {
    int port = 0;
    int fd = ListenOnLoopback(&port);
    if (fd >= 0) close(fd);
    return port;
  }

 private:
  void Serve() {
    if (!WaitReadable(listen_fd_, stop_)) return;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(fd, stop_)) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      head.append(buffer, n);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request_ = head;
    }
    changed_.notify_all();
    if (!answer_.empty()) {
      send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
    }
    while (WaitReadable(fd, stop_)) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        client_closed_ = true;
        break;
      }
    }
    changed_.notify_all();
    close(fd);
  }

  std::string answer_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string request_;
  bool client_closed_ = false;
};

}  // namespace test
}  // namespace qn

#endif  // TESTS_LIBEVENT_HTTP_STUB_H_

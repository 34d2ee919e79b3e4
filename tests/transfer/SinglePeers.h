// Fakes of a peer device for the single-file tests: a find-file script on
// the route protocol and a data server that answers one kind of transfer.
// Both listen on ports of 127.0.0.1 chosen by the system.
#ifndef TESTS_TRANSFER_SINGLE_PEERS_H_
#define TESTS_TRANSFER_SINGLE_PEERS_H_

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel.pb.h"
#include "kernel/libevent/TarHeader.h"
#include "kernel/utils/MsgErrorMap.h"
#include "libevent/HttpStub.h"
#include "utils/ScriptedPeer.h"

namespace qn {
namespace test {

// Answers find-file requests by the asked tree: an error, or a stat, after
// |delay_ms|; a silent peer never answers.
class FakeFindFilePeer {
 public:
  struct Answer {
    err_t error = ERR_SUCCESS;
    MsgFileType type = FT_REG;
    MsgFileStatus status = FS_NORMAL;
    int64_t length = 0;
    int64_t mtime = 0;
  };

  FakeFindFilePeer(const std::string& uuid, int delay_ms = 0, bool silent = false)
      : uuid_(uuid),
        delay_ms_(delay_ms),
        peer_(silent ? ScriptedPeer::Script()
                     : [this](const ScriptedPeer::Received& received) { return Reply(received); }) {}

  void SetAnswer(const std::string& tree_uuid, const Answer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[tree_uuid] = answer;
  }

  int port() const { return peer_.port(); }
  std::vector<MsgFindFileRequest> requests() {
    std::vector<MsgFindFileRequest> requests;
    for (const ScriptedPeer::Received& received : peer_.received()) {
      requests.emplace_back();
      received.Body(&requests.back());
    }
    return requests;
  }

 private:
  ScriptedPeer::Answer Reply(const ScriptedPeer::Received& received) {
    MsgFindFileRequest request;
    received.Body(&request);
    Answer answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answer = answers_[request.remote_tree_uuid()];
    }
    if (answer.error != ERR_SUCCESS) {
      return ScriptedPeer::Refusal(uuid_, ErrToMsgErrorCode(answer.error)).After(delay_ms_);
    }
    MsgFindFileResponse response;
    MsgStat* stat = response.mutable_stat();
    stat->set_path(request.path());
    stat->set_type(answer.type);
    stat->set_status(answer.status);
    stat->set_mtime(answer.mtime);
    stat->set_length(answer.length);
    stat->set_usn(1);
    stat->set_sha1("");
    stat->set_win_attr(0);
    stat->set_unix_attr(0644);
    stat->set_android_attr(0);
    stat->set_modifier("peer");
    stat->set_time_stamp(0);
    return ScriptedPeer::Reply(MC_FIND_FILE_RESPONSE, uuid_, response).After(delay_ms_);
  }

  std::string uuid_;
  int delay_ms_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  ScriptedPeer peer_;  // last: its thread ends before the answers go
};

// The data port of the peer: for every connection it reads the request head
// and the body up to the client's end of sending, waits |delay_ms|, then
// writes |answer| and closes. An empty answer closes without a byte; a
// negative delay holds the connection until the fake is destroyed, and so
// does |hold_after_answer| once the answer is written (a transfer cut short
// that never ends by itself).
class FakeDataPeer {
 public:
  FakeDataPeer(const std::string& answer, int delay_ms, bool hold_after_answer = false)
      : answer_(answer), delay_ms_(delay_ms), hold_after_answer_(hold_after_answer) {
    listen_fd_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeDataPeer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }

  // "GET tar" answer with one entry.
  static std::string TarAnswer(const std::string& path, const std::string& data) {
    TarHeader header;
    header.Build(path, kTarTypeFile, 0644, static_cast<int64_t>(data.size()));
    return "HTTP/1.1 200 OK\r\n\r\n" + std::string(header.data(), kTarBlockSize) + data;
  }

  int port() const { return port_; }
  int connections() const { return connections_; }
  // Head and body of every request.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Run() {
    while (WaitReadable(listen_fd_, stop_)) {
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      std::string request;
      char buffer[65536];
      while (WaitReadable(fd, stop_)) {
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.append(buffer, n);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      if (delay_ms_ < 0) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
        send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        while (hold_after_answer_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      close(fd);
    }
  }

  std::string answer_;
  int delay_ms_;
  bool hold_after_answer_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace test
}  // namespace qn

#endif  // TESTS_TRANSFER_SINGLE_PEERS_H_

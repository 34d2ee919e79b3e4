// A peer on a ZeroMQ socket that the test scripts: a thread receives each
// message, records its frames and sends back what the script answers for
// it. Bound on a port of 127.0.0.1 chosen by the system, or on the address
// the test names.
#ifndef QN_TESTS_UTILS_SCRIPTED_PEER_H_
#define QN_TESTS_UTILS_SCRIPTED_PEER_H_

#include <gtest/gtest.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel.pb.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqMsg.h"
#include "kernel/utils/ZmqSocket.h"
#include "utils/MessagingTestUtil.h"

namespace qn {
namespace test {

class ScriptedPeer {
 public:
  // One message as it arrived: its frames, the head first.
  struct Received {
    std::vector<std::string> frames;

    // Parses the head frame; false when there is none or it does not parse.
    bool Head(MsgHead* head) const { return !frames.empty() && head->ParseFromString(frames[0]); }
    // Parses the body frame of a two-frame message; false otherwise.
    bool Body(google::protobuf::Message* body) const {
      return frames.size() == 2 && body->ParseFromString(frames[1]);
    }
  };

  // What the peer sends back: nothing, or these frames after |delay_ms|.
  struct Answer {
    bool silent = true;
    int delay_ms = 0;
    std::vector<std::string> frames;

    Answer After(int ms) const {
      Answer later = *this;
      later.delay_ms = ms;
      return later;
    }
  };

  using Script = std::function<Answer(const Received&)>;

  static Answer Silence() { return Answer(); }
  // A head of |code| that names the device |uuid|, alone.
  static Answer Reply(MsgCode code, const std::string& uuid) {
    Answer answer;
    answer.silent = false;
    answer.frames.push_back(HeadBytes(code, uuid));
    return answer;
  }
  // A head of |code| that names |uuid|, then |body|.
  static Answer Reply(MsgCode code, const std::string& uuid,
                      const google::protobuf::Message& body) {
    Answer answer = Reply(code, uuid);
    answer.frames.push_back(body.SerializeAsString());
    return answer;
  }
  // An error reply from |uuid| carrying |code|.
  static Answer Refusal(const std::string& uuid, MsgErrorCode code) {
    MsgError error;
    error.set_errcode(code);
    return Reply(MC_ERROR, uuid, error);
  }
  // A script that answers every message alike.
  static Script Always(const Answer& answer) {
    return [answer](const Received&) { return answer; };
  }

  // A REP socket answers each message as |script| says; with no script it
  // never answers. A socket that cannot send, such as PULL, only records.
  explicit ScriptedPeer(Script script = nullptr, int type = ZMQ_REP,
                        const std::string& address = "tcp://127.0.0.1:*")
      : script_(std::move(script)), socket_(*GetGlobalContext(), type, 0) {
    bound_ = socket_.Bind(address.c_str()) == ERR_SUCCESS;
    EXPECT_TRUE(bound_) << address;
    endpoint_ = testing_util::LastEndpoint(socket_);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedPeer() {
    stop_ = true;
    thread_.join();
  }

  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  bool bound() const { return bound_; }
  const std::string& endpoint() const { return endpoint_; }
  // The TCP port bound; 0 for another transport.
  int port() const {
    if (endpoint_.compare(0, 6, "tcp://") != 0) return 0;
    return std::stoi(endpoint_.substr(endpoint_.rfind(':') + 1));
  }
  // How many messages arrived so far.
  int requests() const { return requests_; }
  // Every message that arrived so far.
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // The messages not taken yet, once none has arrived for |quiet_ms|.
  std::vector<Received> TakeWhenQuiet(int quiet_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      size_t count = received_.size();
      if (!arrived_.wait_for(lock, std::chrono::milliseconds(quiet_ms),
                             [&] { return received_.size() != count; })) {
        break;
      }
    }
    std::vector<Received> taken(received_.begin() + taken_, received_.end());
    taken_ = received_.size();
    return taken;
  }

 private:
  static std::string HeadBytes(MsgCode code, const std::string& uuid) {
    MsgHead head;
    head.set_version(kMsgHeadVersion);
    head.set_code(code);
    head.set_level(EL_NONE);
    head.set_uuid(uuid);
    return head.SerializeAsString();
  }

  void Run() {
    while (!stop_) {
      if (!testing_util::Readable(socket_, 20)) continue;
      Received message;
      bool more = true;
      while (more) {
        ZmqMsg frame;
        if (frame.RecvFrom(socket_) != ERR_SUCCESS) break;
        message.frames.emplace_back(static_cast<const char*>(frame.data()), frame.size());
        more = frame.more();
      }
      Answer answer = script_ ? script_(message) : Silence();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(message);
        ++requests_;
      }
      arrived_.notify_all();
      if (answer.silent) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
      for (size_t i = 0; i < answer.frames.size(); ++i) {
        ZmqMsg frame(answer.frames[i].data(), answer.frames[i].size());
        // A reply the client no longer waits for is lost, as on a real peer.
        (void)frame.SendTo(socket_, i + 1 < answer.frames.size() ? ZMQ_SNDMORE : 0);
      }
    }
  }

  Script script_;
  ZmqSocket socket_;
  bool bound_ = false;
  std::string endpoint_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Received> received_;
  size_t taken_ = 0;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UTILS_SCRIPTED_PEER_H_

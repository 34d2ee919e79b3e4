// A hostile device on the test LAN: a thread that enters a network namespace
// of its own and speaks the route and data ports' framing as any device it
// likes, from its own address. It can also answer on a route port of its
// own, count what reaches that port and a data port of its own, and send
// discovery datagrams.
#ifndef QN_TESTS_E2E_HOSTILE_PEER_H_
#define QN_TESTS_E2E_HOSTILE_PEER_H_

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace qn {

class Message;
class ZmqSocket;

class HostilePeer {
 public:
  // What the route port answers a request it refuses, as the asker reads it.
  static err_t Refused();
  // What the data port answers a request it refuses.
  static constexpr char kRefusedTransfer[] = "HTTP/1.1 401 unsupported\r\n\r\n";
  // The head of a data-port request |line| for the tree |tree|, asked for
  // by the tree |requester| (none when empty), announcing no content.
  static std::string DataHead(const std::string& line, const std::string& tree,
                              const std::string& requester);

  // Requests leave from the network namespace |ns|.
  explicit HostilePeer(std::string ns) : ns_(std::move(ns)) {}
  ~HostilePeer();  // stops serving
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  // Sends |body| with code |code| in the clear, its head naming the device
  // |uuid|, to the route port |host|:|port|, and reads the answer into
  // |answer|: ERR_SUCCESS, or the error answered (ERR_TIMEOUT when none came).
  err_t Ask(const std::string& host, int port, MsgCode code,
            const google::protobuf::Message& body, const std::string& uuid, Message* answer) {
    return Send(host, port, code, &body, uuid, answer);
  }
  // The same for a request that carries no body.
  err_t Ask(const std::string& host, int port, MsgCode code, const std::string& uuid,
            Message* answer) {
    return Send(host, port, code, nullptr, uuid, answer);
  }
  // Sends |request| to the data port |host|:|port|, ends the sending side
  // and returns everything read until the server closes (at most 5 s).
  std::string Exchange(const std::string& host, int port, const std::string& request);

  // Sends |datagram| over UDP from the port |from_port| of this peer to
  // |host|:|port|; false when it could not be sent.
  bool SendDatagram(int from_port, const std::string& host, int port,
                    const std::string& datagram);

  // An answer of the route port: its code (MC_ERROR: an error answer, the
  // general error), the device uuid of its head, and its body serialised
  // (none when empty).
  struct Reply {
    MsgCode code = MC_ERROR;
    std::string uuid;
    std::string body;
  };
  // Makes the answer to a request with head |head| and serialised body
  // |body|. Runs on the serving thread.
  using Answerer = std::function<Reply(const MsgHead& head, const std::string& body)>;

  // Starts serving on a thread of its own, at this peer's address |host|: a
  // route port whose requests |answerer| answers, and a data port that takes
  // each connection and closes it at once; both are free ports picked now,
  // and both count what reaches them. False when they could not be opened.
  // At most once per peer.
  bool Serve(const std::string& host, Answerer answerer);
  int route_port() const { return route_port_; }
  int data_port() const { return data_port_; }
  // The requests that reached the route port so far, by code (-1: a
  // message without a readable head).
  std::map<int, int> RequestsReceived();
  // The connections taken on the data port so far.
  int DataConnections();

 private:
  // Ask with |body| null for none.
  err_t Send(const std::string& host, int port, MsgCode code,
             const google::protobuf::Message* body, const std::string& uuid, Message* answer);
  // The serving thread's loop, after it entered the namespace.
  void ServeLoop(const std::string& host, std::function<void(bool)> started);
  // Receives one request on |route| and answers it.
  void AnswerOne(const ZmqSocket& route);

  std::string ns_;
  Answerer answerer_;
  std::thread server_;
  std::atomic<bool> stop_{false};
  int route_port_ = -1;
  int data_port_ = -1;
  std::mutex mutex_;
  std::map<int, int> requests_;
  int data_connections_ = 0;
};

}  // namespace qn

#endif  // QN_TESTS_E2E_HOSTILE_PEER_H_

// A hostile device on the test LAN: a thread that enters a network namespace
// of its own and speaks the route and data ports' framing as any device it
// likes, from its own address.
#ifndef QN_TESTS_E2E_HOSTILE_PEER_H_
#define QN_TESTS_E2E_HOSTILE_PEER_H_

#include <string>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace qn {

class Message;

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

 private:
  // Ask with |body| null for none.
  err_t Send(const std::string& host, int port, MsgCode code,
             const google::protobuf::Message* body, const std::string& uuid, Message* answer);

  std::string ns_;
};

}  // namespace qn

#endif  // QN_TESTS_E2E_HOSTILE_PEER_H_

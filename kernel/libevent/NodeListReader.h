// The reader of a node list that a bootstrap service sends over a
// connection: the bootstrap client's first contacts, one per line.
//
// A line ends at a line feed, with or without a carriage return before it.
// The reader starts in state 1 (kWaitBody): it skips lines up to the first
// empty one (the end of an HTTP head) and goes to state 2 (kNodes), where
// each line "udp://<host>:<port>" whose host is an IPv4 address and whose
// port is 1 to 65535 names a DHT node, which is pinged. State 0
// (kWaitStatus) waits for the line "HTTP/1.1 200 OK" before state 1.
//
// What the service sends is bounded: a line, whole or still waiting for its
// end, may hold at most kMaxLineLength bytes; a longer one refuses the list.
#ifndef QN_LIBEVENT_NODE_LIST_READER_H_
#define QN_LIBEVENT_NODE_LIST_READER_H_

#include <netinet/in.h>
#include <stddef.h>
#include <sys/socket.h>

#include <functional>

struct evbuffer;

namespace qn {

class NodeListReader {
 public:
  enum State { kWaitStatus = 0, kWaitBody = 1, kNodes = 2 };
  enum Result { kNeedMore = 0, kRefused = 1 };

  static constexpr size_t kMaxLineLength = 8192;
  // Longest host text of a node line.
  static constexpr size_t kMaxHostLength = 128;

  using PingFunction = std::function<int(const sockaddr* address, int length)>;

  explicit NodeListReader(PingFunction ping, State state = kWaitBody);

  // Takes every whole line out of |input| and handles it; an unfinished line
  // stays there for the next read. kRefused when a line is too long (the
  // reader then reads nothing more).
  Result Read(evbuffer* input);

  State state() const { return state_; }

  // One node line ("udp://" host ":" port, anything after the port's digits
  // ignored); true with |out| set when it names an IPv4 node. The line ends
  // at |length| or at a zero byte before.
  static bool ParseNodeLine(const char* line, size_t length, sockaddr_in* out);

 private:
  void HandleLine(const char* line, size_t length);

  PingFunction ping_;
  State state_;
  bool refused_ = false;
};

}  // namespace qn

#endif  // QN_LIBEVENT_NODE_LIST_READER_H_

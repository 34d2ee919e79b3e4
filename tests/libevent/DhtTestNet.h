// A network of DHT nodes inside one test process: every node has an IPv4
// address, its datagrams go into one queue instead of a socket, and Deliver
// hands each to the node with the destination address. Time and random
// numbers are the net's own, so a test moves the clock by hand.
#ifndef QN_TESTS_LIBEVENT_DHT_TEST_NET_H_
#define QN_TESTS_LIBEVENT_DHT_TEST_NET_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kernel/libevent/DhtNode.h"

namespace qn {
namespace dhttest {

inline sockaddr_in Addr(const char* ip, int port) {
  sockaddr_in sin;
  memset(&sin, 0, sizeof(sin));
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &sin.sin_addr);
  return sin;
}

inline const sockaddr* Sa(const sockaddr_in& sin) { return reinterpret_cast<const sockaddr*>(&sin); }

inline const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// An id of 20 bytes: |first| then |rest| repeated.
inline std::string Id(unsigned char first, unsigned char rest = 0) {
  std::string id(20, static_cast<char>(rest));
  id[0] = static_cast<char>(first);
  return id;
}

struct Event {
  int event;
  std::string info_hash;
  std::string data;
};

struct Datagram {
  int from;  // index of the sending node, -1 for a sender outside the net
  sockaddr_in from_addr;
  sockaddr_in to;
  int fd;
  std::string bytes;
};

class DhtTestNet {
 public:
  int64_t clock = 1700000000;
  unsigned rand_state = 12345;
  bool random_bytes_fail = false;
  std::deque<Datagram> queue;
  std::vector<Datagram> lost;       // sent to an address outside the net
  std::vector<Datagram> delivered;  // every datagram Deliver handed on
  std::deque<std::vector<Event>> events;  // per node; a deque keeps them in place

  ~DhtTestNet() {
    for (int fd : fds_) close(fd);
  }

  DhtEnvironment Env(int index) {
    DhtEnvironment env;
    env.now = [this] { return clock; };
    env.rand = [this] {
      rand_state = rand_state * 1103515245u + 12345u;
      return static_cast<int>((rand_state >> 1) & 0x7FFFFFFF);
    };
    env.random_bytes = [this](unsigned char* out, int length) {
      if (random_bytes_fail) return -1;
      return MakeDhtRandomBytes(out, length);
    };
    env.send = [this, index](int fd, const void* data, int length, const sockaddr* to,
                             int to_len) {
      if (to->sa_family != AF_INET || to_len < static_cast<int>(sizeof(sockaddr_in))) return -1;
      Datagram d;
      d.from = index;
      d.from_addr = addrs_[static_cast<size_t>(index)];
      memcpy(&d.to, to, sizeof(sockaddr_in));
      d.fd = fd;
      d.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(length));
      queue.push_back(d);
      return length;
    };
    return env;
  }

  // A node at |ip|:8848 with |id|, started on a socket of its own that no
  // datagram ever leaves through.
  DhtNode* Add(const char* ip, const std::string& id, bool start = true) {
    int index = static_cast<int>(nodes_.size());
    addrs_.push_back(Addr(ip, 8848));
    events.emplace_back();
    nodes_.emplace_back(new DhtNode(Env(index)));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    fds_.push_back(fd);
    if (start) nodes_.back()->Init(fd, -1, U(id), reinterpret_cast<const unsigned char*>("QRL"));
    return nodes_.back().get();
  }

  DhtNode* node(int i) { return nodes_[static_cast<size_t>(i)].get(); }
  int fd(int i) const { return fds_[static_cast<size_t>(i)]; }
  const sockaddr_in& addr(int i) const { return addrs_[static_cast<size_t>(i)]; }
  int size() const { return static_cast<int>(nodes_.size()); }

  static void Record(void* closure, int event, const unsigned char* info_hash, const void* data,
                     int length) {
    std::vector<Event>* list = static_cast<std::vector<Event>*>(closure);
    Event e;
    e.event = event;
    e.info_hash.assign(reinterpret_cast<const char*>(info_hash), 20);
    if (data != nullptr) e.data.assign(static_cast<const char*>(data), static_cast<size_t>(length));
    list->push_back(e);
  }

  // Hands |bytes| from |from| to node |to| (followed by the zero byte).
  int Receive(int to, const std::string& bytes, const sockaddr_in& from, int64_t* wait = nullptr) {
    std::string buf = bytes;
    buf.push_back('\0');
    int64_t ignored = 0;
    return node(to)->Periodic(buf.data(), static_cast<int>(bytes.size()), Sa(from),
                              sizeof(sockaddr_in), wait ? wait : &ignored, &DhtTestNet::Record,
                              &events[to]);
  }

  // Runs the timers of node |i| with no datagram.
  int Tick(int i, int64_t* wait = nullptr) {
    int64_t ignored = 0;
    return node(i)->Periodic(nullptr, 0, nullptr, 0, wait ? wait : &ignored, &DhtTestNet::Record,
                             &events[i]);
  }

  int IndexOf(const sockaddr_in& to) const {
    for (size_t i = 0; i < addrs_.size(); ++i) {
      if (addrs_[i].sin_addr.s_addr == to.sin_addr.s_addr && addrs_[i].sin_port == to.sin_port) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // Delivers queued datagrams (and those they cause) until none is left.
  void Deliver(int limit = 10000) {
    while (!queue.empty() && limit-- > 0) {
      Datagram d = queue.front();
      queue.pop_front();
      int to = IndexOf(d.to);
      if (to < 0) {
        lost.push_back(d);
        continue;
      }
      delivered.push_back(d);
      Receive(to, d.bytes, d.from_addr);
    }
  }

  // Takes what node |i| sent, leaving the rest queued.
  std::vector<Datagram> TakeSent(int i) {
    std::vector<Datagram> sent;
    std::deque<Datagram> rest;
    for (const Datagram& d : queue) {
      if (d.from == i) sent.push_back(d);
      else rest.push_back(d);
    }
    queue.swap(rest);
    return sent;
  }

 private:
  std::vector<std::unique_ptr<DhtNode>> nodes_;
  std::vector<sockaddr_in> addrs_;
  std::vector<int> fds_;
};

}  // namespace dhttest
}  // namespace qn

#endif  // QN_TESTS_LIBEVENT_DHT_TEST_NET_H_

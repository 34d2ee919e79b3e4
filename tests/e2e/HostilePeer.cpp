/*
 * Implements the hostile test peer so that all its traffic leaves from its own network namespace.
 * Each outgoing operation (a route request, a data-port exchange, a discovery datagram) does its
 * socket work on a short-lived thread that first joins that namespace, while the caller waits for
 * it. Serving runs on one long-lived thread: it enters the namespace, binds a ZeroMQ ROUTER socket
 * and a plain TCP listener on ports the system picks, and reports success or failure back to Serve
 * through a promise. It then polls both sockets every 100 ms until the destructor sets stop_. The
 * request and connection counters are written on that thread and read by callers under mutex_.
 */
#include "tests/e2e/HostilePeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "kernel/utils/Message.h"
#include "kernel/utils/MsgErrorMap.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqMsg.h"
#include "kernel/utils/ZmqSocket.h"
#include "tests/libevent/ReadUntilClosed.h"

namespace qn {

namespace {

// Moves the calling thread into the network namespace |ns|: every socket
// it opens afterwards, and every thread it starts (ZeroMQ's), lives there.
bool EnterNamespace(const std::string& ns) {
  // Named network namespaces are files under /var/run/netns. setns with CLONE_NEWNET moves only
  // the calling thread, so the descriptor can be closed as soon as it has joined.
  int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool entered = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return entered;
}

// Runs |work| on a thread inside the network namespace |ns|.
bool RunInNamespace(const std::string& ns, const std::function<void()>& work) {
  // A fresh thread is used so the caller's own namespace never changes. If entering fails, |work|
  // is never run and false is returned.
  bool entered = false;
  std::thread runner([&] {
    entered = EnterNamespace(ns);
    if (entered) work();
  });
  // Joining before returning keeps the references captured by |work| valid and makes whatever it
  // wrote visible to the caller.
  runner.join();
  return entered;
}

// The IPv4 socket address |host|:|port|; false when |host| is not one.
bool Ipv4Address(const std::string& host, int port, sockaddr_in* address) {
  *address = {};
  address->sin_family = AF_INET;
  // The port is narrowed to 16 bits in network byte order. Port 0 lets a later bind pick a free
  // port.
  address->sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton returns 1 only for dotted IPv4 text, so a host name or an IPv6 address gives false.
  return inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1;
}

}  // namespace

// Converts ERR_PERMISSION_DENY to its wire code and back. The result therefore equals what an
// asker obtains after decoding the route port's error answer, not the local code itself.
err_t HostilePeer::Refused() { return MsgErrorCodeToErr(ErrToMsgErrorCode(ERR_PERMISSION_DENY)); }

std::string HostilePeer::DataHead(const std::string& line, const std::string& tree,
                                  const std::string& requester) {
  // Head lines are CRLF-separated, and the blank line at the end closes the head. For example,
  // tree "T" with no requester gives line, then "Quorel-Remote-Tree-Uuid:T", then both zero
  // totals, then the empty line.
  std::string text = line + "\r\nQuorel-Remote-Tree-Uuid:" + tree + "\r\n";
  if (!requester.empty()) text += "Quorel-Local-Tree-Uuid:" + requester + "\r\n";
  return text + "Quorel-Total-Size:0\r\nQuorel-Total-Files:0\r\n\r\n";
}

HostilePeer::~HostilePeer() {
  // The serve loop looks at stop_ after each poll of at most 100 ms, so this join waits about that
  // long. Nothing is joinable if Serve was never called.
  stop_ = true;
  if (server_.joinable()) server_.join();
}

err_t HostilePeer::Send(const std::string& host, int port, MsgCode code,
                        const google::protobuf::Message* body, const std::string& uuid,
                        Message* answer) {
  // Stays ERR_GENERAL when connecting or sending fails inside the namespace; ERR_OS_SOCKET is
  // returned instead when the namespace could not be entered.
  err_t result = ERR_GENERAL;
  bool ran = RunInNamespace(ns_, [&] {
    // Creating the context inside the lambda means its I/O threads are started by a thread that is
    // already in the namespace.
    ZmqContext context;  // its threads start here, inside the namespace
    ZmqSocket socket(context, ZMQ_REQ, 0);
    if (socket.Connect(("tcp://" + host + ":" + std::to_string(port)).c_str()) != ERR_SUCCESS) {
      return;
    }
    MsgHead head;
    head.set_version(kMsgHeadVersion);
    head.set_code(code);
    head.set_level(EL_NONE);
    head.set_uuid(uuid);
    ZmqMsg head_frame(head);
    // With a body, the head goes with ZMQ_SNDMORE so that head and body form one two-frame
    // message. Without one, the head frame alone ends the message.
    if (head_frame.SendTo(socket, body != nullptr ? ZMQ_SNDMORE : 0) != ERR_SUCCESS) return;
    if (body != nullptr && ZmqMsg(*body).SendTo(socket, 0) != ERR_SUCCESS) return;
    // Waits for the answer with a limit of 10000 and writes it through |answer|, which must
    // therefore not be null.
    result = Response::RecvFromWithTimeout(*answer, socket, EL_NONE, 10000, nullptr);
  });
  return ran ? result : ERR_OS_SOCKET;
}

std::string HostilePeer::Exchange(const std::string& host, int port, const std::string& request) {
  // Returned unchanged when the namespace, the socket, the address or the connect fails.
  std::string answer = "<no connection>";
  RunInNamespace(ns_, [&] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address;
    if (fd < 0 || !Ipv4Address(host, port, &address) ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      if (fd >= 0) close(fd);
      return;
    }
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Closing only the write side tells the server the request has ended, while the read side
    // stays open for its answer.
    shutdown(fd, SHUT_WR);
    // Reads until the server closes the connection or the 5000 limit passes.
    answer = test::ReadUntilClosed(fd, 5000);
    close(fd);
  });
  return answer;
}

bool HostilePeer::SendDatagram(int from_port, const std::string& host, int port,
                               const std::string& datagram) {
  bool sent = false;
  RunInNamespace(ns_, [&] {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in from, to;
    // Binds to every address of the namespace at |from_port|, so receivers see the datagram come
    // from that port.
    if (Ipv4Address("0.0.0.0", from_port, &from) && Ipv4Address(host, port, &to) &&
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0) {
      // Counts as sent only when the whole datagram was accepted in one sendto.
      sent = sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof(to)) == static_cast<ssize_t>(datagram.size());
    }
    close(fd);
  });
  return sent;
}

bool HostilePeer::Serve(const std::string& host, Answerer answerer) {
  // A second call fails at once while the first serving thread still exists.
  if (server_.joinable()) return false;
  answerer_ = std::move(answerer);
  // The promise makes Serve block until both ports are bound or have failed. |started| is captured
  // by reference but used only once: ServeLoop calls its callback exactly once, before it starts
  // looping. So the reference is never touched after Serve returns.
  std::promise<bool> started;
  std::future<bool> ready = started.get_future();
  server_ = std::thread([this, host, &started] {
    if (!EnterNamespace(ns_)) {
      started.set_value(false);
      return;
    }
    ServeLoop(host, [&started](bool ok) { started.set_value(ok); });
  });
  // route_port_ and data_port_ are written before set_value, so they are visible here once
  // ready.get() returns true.
  if (ready.get()) return true;
  // On failure the thread has already reported and is returning, so this join is prompt.
  server_.join();
  return false;
}

void HostilePeer::ServeLoop(const std::string& host, std::function<void(bool)> started) {
  ZmqContext context;  // its threads start here, inside the namespace
  ZmqSocket route(context, ZMQ_ROUTER, 0);
  char endpoint[256] = {0};
  size_t length = sizeof(endpoint) - 1;
  if (route.Bind(("tcp://" + host + ":*").c_str()) != ERR_SUCCESS ||
      zmq_getsockopt(route.handle(), ZMQ_LAST_ENDPOINT, endpoint, &length) != 0 ||
      strrchr(endpoint, ':') == nullptr) {
    started(false);
    return;
  }
  // The digits after the last colon become the port: 43512 in the example above.
  route_port_ = atoi(strrchr(endpoint, ':') + 1);
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address;
  socklen_t address_length = sizeof(address);
  // Binding port 0 lets the system pick the data port; getsockname then reads the chosen one back
  // into |address|.
  if (listener < 0 || !Ipv4Address(host, 0, &address) ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &address_length) != 0) {
    if (listener >= 0) close(listener);
    started(false);
    return;
  }
  data_port_ = ntohs(address.sin_port);
  // Success is reported only now, once both ports are known.
  started(true);
  while (!stop_) {
    // The poll items are rebuilt on each pass. zmq_poll watches the ZeroMQ socket and the plain
    // listener descriptor together. The 100 ms limit bounds how long a set stop_ goes unnoticed.
    zmq_pollitem_t items[2] = {{route.handle(), 0, ZMQ_POLLIN, 0},
                               {nullptr, listener, ZMQ_POLLIN, 0}};
    // EINTR is retried. Any other poll failure ends serving silently, and the listener is then
    // closed.
    if (zmq_poll(items, 2, 100) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((items[1].revents & ZMQ_POLLIN) != 0) {
      // Each connection is closed without reading from it and is then counted, so the asker sees
      // its connection closed at once.
      int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        close(connection);
        std::lock_guard<std::mutex> lock(mutex_);
        ++data_connections_;
      }
    }
    // At most one route request is answered per wake-up; any others wait for the next poll.
    if ((items[0].revents & ZMQ_POLLIN) != 0) AnswerOne(route);
  }
  close(listener);
}

void HostilePeer::AnswerOne(const ZmqSocket& route) {
  // A ROUTER socket reads the asker's envelope (its identity, then the
  // empty frame a REQ socket puts before the message) before the head.
  std::vector<std::string> frames;
  // Collects every frame of one message, continuing while the frame just read has more frames
  // following it.
  for (bool more = true; more;) {
    ZmqMsg frame;
    if (frame.RecvFrom(route) != ERR_SUCCESS) return;
    frames.emplace_back(static_cast<const char*>(frame.data()), frame.size());
    more = frame.more();
  }
  // The envelope ends at the first empty frame, and head_at lands just past it. For frames [id,
  // "", head, body], the scan stops at 1 and ++ gives 2, the head, with the body at 3. With no
  // empty frame at all, head_at becomes size + 1.
  size_t head_at = 0;
  while (head_at < frames.size() && !frames[head_at].empty()) ++head_at;
  ++head_at;  // past the empty frame
  MsgHead head;
  // The head counts as readable only when its frame exists and parses with all required fields
  // set.
  const bool readable =
      head_at < frames.size() && head.ParseFromString(frames[head_at]) && head.IsInitialized();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unreadable messages are all counted under -1, including ones with no envelope.
    ++requests_[readable ? static_cast<int>(head.code()) : -1];
  }
  // Only a message without an empty frame has head_at > size. A message whose empty frame comes
  // last (head_at == size) is still answered, with the general error.
  if (head_at > frames.size()) return;  // no envelope: nobody to answer
  Reply reply;
  if (readable) {
    // The answerer gets an empty body when no frame follows the head. Unreadable requests keep the
    // default Reply, which is MC_ERROR with no body.
    reply = answerer_(head, head_at + 1 < frames.size() ? frames[head_at + 1] : std::string());
  }
  // An error answer carries a MsgError. When the answerer left the body empty, it is filled with
  // QE_GENERAL.
  if (reply.code == MC_ERROR && reply.body.empty()) {
    MsgError error;
    error.set_errcode(QE_GENERAL);
    reply.body = error.SerializeAsString();
  }
  MsgHead answer;
  answer.set_version(kMsgHeadVersion);
  answer.set_code(reply.code);
  answer.set_level(EL_NONE);
  answer.set_uuid(reply.uuid);
  // The envelope frames (identity and empty delimiter) are sent back first, because the ROUTER
  // socket uses them to route the answer to the right asker.
  for (size_t i = 0; i < head_at && i < frames.size(); ++i) {
    if (ZmqMsg(frames[i].data(), frames[i].size()).SendTo(route, ZMQ_SNDMORE) != ERR_SUCCESS) {
      return;
    }
  }
  // The head ends the message when there is no body; otherwise the body follows as a second frame,
  // mirroring Send's framing.
  if (ZmqMsg(answer).SendTo(route, reply.body.empty() ? 0 : ZMQ_SNDMORE) != ERR_SUCCESS) return;
  if (!reply.body.empty()) (void)ZmqMsg(reply.body.data(), reply.body.size()).SendTo(route, 0);
}

std::map<int, int> HostilePeer::RequestsReceived() {
  // Returns a copy taken under the lock, so the caller holds a snapshot while the serving thread
  // keeps counting.
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int HostilePeer::DataConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_connections_;
}

}  // namespace qn

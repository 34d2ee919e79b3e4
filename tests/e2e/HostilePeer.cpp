#include "tests/e2e/HostilePeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "kernel/utils/Message.h"
#include "kernel/utils/MsgErrorMap.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqMsg.h"
#include "kernel/utils/ZmqSocket.h"
#include "tests/libevent/ReadUntilClosed.h"

namespace qn {

namespace {

// Runs |work| on a thread inside the network namespace |ns|: every socket
// it opens, and every thread it starts (ZeroMQ's), lives there.
bool RunInNamespace(const std::string& ns, const std::function<void()>& work) {
  bool entered = false;
  std::thread runner([&] {
    int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    if (entered) work();
  });
  runner.join();
  return entered;
}

}  // namespace

err_t HostilePeer::Refused() { return MsgErrorCodeToErr(ErrToMsgErrorCode(ERR_PERMISSION_DENY)); }

std::string HostilePeer::DataHead(const std::string& line, const std::string& tree,
                                  const std::string& requester) {
  std::string text = line + "\r\nQuorel-Remote-Tree-Uuid:" + tree + "\r\n";
  if (!requester.empty()) text += "Quorel-Local-Tree-Uuid:" + requester + "\r\n";
  return text + "Quorel-Total-Size:0\r\nQuorel-Total-Files:0\r\n\r\n";
}

err_t HostilePeer::Send(const std::string& host, int port, MsgCode code,
                        const google::protobuf::Message* body, const std::string& uuid,
                        Message* answer) {
  err_t result = ERR_GENERAL;
  bool ran = RunInNamespace(ns_, [&] {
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
    if (head_frame.SendTo(socket, body != nullptr ? ZMQ_SNDMORE : 0) != ERR_SUCCESS) return;
    if (body != nullptr && ZmqMsg(*body).SendTo(socket, 0) != ERR_SUCCESS) return;
    result = Response::RecvFromWithTimeout(*answer, socket, EL_NONE, 10000, nullptr);
  });
  return ran ? result : ERR_OS_SOCKET;
}

std::string HostilePeer::Exchange(const std::string& host, int port, const std::string& request) {
  std::string answer = "<no connection>";
  RunInNamespace(ns_, [&] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      if (fd >= 0) close(fd);
      return;
    }
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    answer = test::ReadUntilClosed(fd, 5000);
    close(fd);
  });
  return answer;
}

}  // namespace qn

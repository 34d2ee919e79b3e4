/*
 * Owns one IPv4 TCP descriptor and the uri it was made for. The public constructor opens the
 * socket at once. Bind parses the uri through OsParseSocketUri and OsMakeIpv4Address, and Connect
 * resolves it with OsAddrInfo. Accept wraps each accepted descriptor in a new object built with
 * the private constructor. The destructor closes any descriptor still held.
 */
#include "kernel/platform/OsTcpSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include "kernel/platform/OsAddrInfo.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

int NewStreamSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

}  // namespace

OsTcpSocket::OsTcpSocket(const std::string& uri) : fd_(NewStreamSocket()), uri_(uri) {}

OsTcpSocket::OsTcpSocket(int fd, const std::string& uri) : fd_(fd), uri_(uri) {}

OsTcpSocket::~OsTcpSocket() {
  if (fd_ >= 0) close(fd_);
}

int OsTcpSocket::Listen(int backlog) { return listen(fd_, backlog); }

int OsTcpSocket::Accept(OsTcpSocket** out) {
  *out = nullptr;
  sockaddr_in remote;
  socklen_t length = sizeof(remote);
  // accept4 with SOCK_CLOEXEC sets close-on-exec atomically, matching the sockets from
  // NewStreamSocket.
  int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  char ip[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &remote.sin_addr, ip, sizeof(ip));
  *out = new OsTcpSocket(fd, StringPrintf("tcp://%s:%d", ip, ntohs(remote.sin_port)));
  return 0;
}

int OsTcpSocket::Bind() {
  std::string host;
  int port = 0;
  sockaddr_in addr;
  if (!OsParseSocketUri(uri_, &host, &port) || !OsMakeIpv4Address(host, port, &addr)) {
    errno = EINVAL;
    return -1;
  }
  // A port whose old connections linger in TIME_WAIT counts as free; one with
  // a listener on it still fails with EADDRINUSE.
  int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return 0;
  // errno is read right after bind so that EADDRINUSE can be told apart from other failures.
  return errno == EADDRINUSE ? EADDRINUSE : -1;
}

int OsTcpSocket::Connect() {
  OsAddrInfo addresses(uri_);
  for (const struct addrinfo* info = addresses.Next(); info != nullptr; info = addresses.Next()) {
    // Only IPv4 results are tried, since the descriptor is an AF_INET socket.
    if (info->ai_family != AF_INET) continue;
    // fd_ is negative when an earlier socket creation failed, so a fresh one is made before this
    // attempt.
    if (fd_ < 0) fd_ = NewStreamSocket();
    if (connect(fd_, info->ai_addr, info->ai_addrlen) == 0) return 0;
    int error = errno;
    DebugPrint("connet() faid: %d", error);
    // A socket whose connect failed cannot be used again.
    close(fd_);
    fd_ = NewStreamSocket();
    // errno is saved around close and socket so that the caller sees connect's error after the
    // loop.
    errno = error;
  }
  return -1;
}

int OsTcpSocket::GetSockOpt(int level, int option, void* value, socklen_t* length) {
  return getsockopt(fd_, level, option, value, length);
}

int OsTcpSocket::SetSockOpt(int level, int option, const void* value, socklen_t length) {
  return setsockopt(fd_, level, option, value, length);
}

int OsTcpSocket::Shutdown(const char* how) { return OsShutdownSocket(fd_, how); }

int OsTcpSocket::Send(const std::string& data, int flags) {
  return Send(data.data(), static_cast<int>(data.size()), flags);
}

int OsTcpSocket::Send(const char* data, int length, int flags) {
  if (length < 0) return -1;
  return static_cast<int>(send(fd_, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL));
}

int OsTcpSocket::Recv(std::string* out, int flags) {
  char buffer[512];
  int n = Recv(buffer, sizeof(buffer), flags);
  if (n > 0) {
    // strnlen stops at the first NUL, so any bytes after it in the chunk are dropped.
    out->assign(buffer, strnlen(buffer, static_cast<size_t>(n)));
  } else {
    out->clear();
  }
  return n;
}

int OsTcpSocket::Recv(char* buffer, int size, int flags) {
  if (size < 0) return -1;
  return static_cast<int>(recv(fd_, buffer, static_cast<size_t>(size), flags));
}

}  // namespace qn

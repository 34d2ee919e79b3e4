/*
 * Wraps one IPv4 UDP socket created in the constructor. Bind attaches it to the uri's port on all
 * interfaces, the multicast calls add group memberships to it, and RecvFrom reads one datagram at
 * a time into a string. Every method works on fd_ as the constructor left it, so a failed socket()
 * leaves -1 there and each later call fails with the system's error.
 */
#include "kernel/platform/OsUdpSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "kernel/platform/OsNetwork.h"

namespace qn {

OsUdpSocket::OsUdpSocket(const std::string& uri)
    : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)), uri_(uri) {}

OsUdpSocket::~OsUdpSocket() {
  if (fd_ >= 0) close(fd_);
}

int OsUdpSocket::Bind() {
  std::string host;
  int port = 0;
  sockaddr_in addr;
  // The host parsed from the uri is discarded; "*" picks the wildcard address, so only the port
  // matters.
  if (!OsParseSocketUri(uri_, &host, &port) || !OsMakeIpv4Address("*", port, &addr)) {
    errno = EINVAL;
    return -1;
  }
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return 0;
  // EADDRINUSE is answered as a positive value, so a caller can tell a taken port from other
  // failures.
  return errno == EADDRINUSE ? EADDRINUSE : -1;
}

int OsUdpSocket::Shutdown(const char* how) { return OsShutdownSocket(fd_, how); }

int OsUdpSocket::AddMulticastGroup(const std::string& group_ip) {
  struct ip_mreq request;
  memset(&request, 0, sizeof(request));
  if (inet_pton(AF_INET, group_ip.c_str(), &request.imr_multiaddr) != 1) {
    errno = EINVAL;
    return -1;
  }
  request.imr_interface.s_addr = htonl(INADDR_ANY);
  return setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0 ? 0 : -1;
}

int OsUdpSocket::JoinMulticastGroupOnInterfaces(const std::string& group_ip) {
  struct ip_mreq request;
  memset(&request, 0, sizeof(request));
  if (inet_pton(AF_INET, group_ip.c_str(), &request.imr_multiaddr) != 1) {
    errno = EINVAL;
    return -1;
  }
  std::vector<sockaddr_in> ipv4;
  std::vector<sockaddr_in6> ipv6;
  // The group is parsed before the addresses are listed, so a bad group fails with EINVAL. When
  // the list cannot be read or holds no IPv4 address, the join falls back to the default
  // interface.
  if (OsGetIpAddresses(&ipv4, &ipv6) != 0 || ipv4.empty()) return AddMulticastGroup(group_ip);
  int joined = 0;
  for (const sockaddr_in& local : ipv4) {
    request.imr_interface = local.sin_addr;
    // A failed join on one interface does not stop the others.
    if (setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0) ++joined;
  }
  return joined > 0 ? 0 : -1;
}

int OsUdpSocket::RecvFrom(std::string* buffer, int flags, std::string* from) {
  char data[2048];
  sockaddr_in sender;
  memset(&sender, 0, sizeof(sender));
  socklen_t length = sizeof(sender);
  // MSG_TRUNC answers the datagram's whole length, so a cut one is seen.
  ssize_t n = recvfrom(fd_, data, sizeof(data), flags | MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(&sender), &length);
  if (n < 0) {
    buffer->clear();
    return errno == ECONNREFUSED ? 0 : -1;
  }
  // With MSG_TRUNC, n is the datagram's full length: a 3000-byte datagram gives 3000 here though
  // only 2048 bytes were copied.
  if (n > static_cast<ssize_t>(sizeof(data))) {
    buffer->clear();
    errno = EMSGSIZE;
    return -1;
  }
  buffer->assign(data, static_cast<size_t>(n));
  if (from != nullptr) from->assign(reinterpret_cast<const char*>(&sender), sizeof(sender));
  return static_cast<int>(n);
}

}  // namespace qn

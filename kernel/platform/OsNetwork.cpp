/*
 * Thin helpers over the BSD socket calls that keep no state of their own. OsGetIpAddresses takes
 * the system's interface list, passes it to OsCollectIpAddresses to filter by adapter flags and
 * the two address tests in the anonymous namespace, then frees it. OsTcpSocket::Bind feeds the
 * host and port from OsParseSocketUri into OsMakeIpv4Address.
 */
#include "kernel/platform/OsNetwork.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace qn {

namespace {

bool IsSkippedIpv4(const sockaddr_in& addr) {
  uint32_t ip = ntohl(addr.sin_addr.s_addr);
  return (ip & 0xFFFF0000u) == 0xA9FE0000u;  // 169.254.0.0/16, link-local
}

bool IsSkippedIpv6(const sockaddr_in6& addr) {
  const uint8_t* b = addr.sin6_addr.s6_addr;
  // (b[1] & 0xC0) == 0x80 keeps the ten prefix bits, so second bytes 0x80 through 0xBF all match.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;                // fe80::/10
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) return true;  // Teredo
  return false;
}

}  // namespace

int OsGetRandomTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 asks the kernel to choose a free port, which getsockname then reads back.
  addr.sin_port = 0;
  int port = -1;
  socklen_t length = sizeof(addr);
  // The && skips getsockname after a failed bind, leaving port at -1; the descriptor is closed
  // either way.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

void OsCollectIpAddresses(const struct ifaddrs* list, std::vector<sockaddr_in>* ipv4_list,
                          std::vector<sockaddr_in6>* ipv6_list) {
  for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    unsigned int flags = entry->ifa_flags;
    // An adapter needs both IFF_UP and IFF_RUNNING; if either flag is missing, all its addresses
    // are dropped.
    if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0) continue;
    if ((flags & IFF_LOOPBACK) != 0) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in addr;
      memcpy(&addr, entry->ifa_addr, sizeof(addr));
      if (!IsSkippedIpv4(addr) && ipv4_list != nullptr) ipv4_list->push_back(addr);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 addr;
      memcpy(&addr, entry->ifa_addr, sizeof(addr));
      if (!IsSkippedIpv6(addr) && ipv6_list != nullptr) ipv6_list->push_back(addr);
    }
  }
}

int OsGetIpAddresses(std::vector<sockaddr_in>* ipv4_list, std::vector<sockaddr_in6>* ipv6_list) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  OsCollectIpAddresses(list, ipv4_list, ipv6_list);
  freeifaddrs(list);
  return 0;
}

int OsSockaddrToIpString(const struct sockaddr* addr, std::string* out) {
  if (addr == nullptr) return -1;
  char text[INET6_ADDRSTRLEN];
  const void* raw = nullptr;
  if (addr->sa_family == AF_INET) {
    raw = &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr;
  } else if (addr->sa_family == AF_INET6) {
    raw = &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
  } else {
    return -1;
  }
  if (inet_ntop(addr->sa_family, raw, text, sizeof(text)) == nullptr) return -1;
  out->assign(text);
  return 0;
}

bool OsParseSocketUri(const std::string& uri, std::string* host, int* port) {
  size_t marker = uri.find("://");
  if (marker == std::string::npos) return false;
  size_t host_start = marker + 3;
  size_t colon = uri.find(':', host_start);
  if (colon == std::string::npos) return false;
  std::string port_text = uri.substr(colon + 1);
  // Five digits at most keeps atoi within int range; the check below then caps the value, so
  // "99999" fails and "65535" passes.
  if (port_text.empty() || port_text.size() > 5) return false;
  for (char c : port_text) {
    if (c < '0' || c > '9') return false;
  }
  int value = atoi(port_text.c_str());
  if (value > 65535) return false;
  *host = uri.substr(host_start, colon - host_start);
  *port = value;
  return true;
}

bool OsMakeIpv4Address(const std::string& host, int port, sockaddr_in* addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sin_family = AF_INET;
  addr->sin_port = htons(static_cast<uint16_t>(port));
  // "*" maps to INADDR_ANY before inet_pton, which would not accept that text.
  if (host == "*") {
    addr->sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  // inet_pton answers 1 only for valid dotted IPv4 text; 0 and -1 both become false.
  return inet_pton(AF_INET, host.c_str(), &addr->sin_addr) == 1;
}

int OsShutdownSocket(int fd, const char* how) {
  if (how == nullptr) return -1;
  int mode;
  // Only exact matches count: "R" or "wr" reach the -1 branch without calling shutdown.
  if (strcmp(how, "r") == 0) {
    mode = SHUT_RD;
  } else if (strcmp(how, "w") == 0) {
    mode = SHUT_WR;
  } else if (strcmp(how, "rw") == 0) {
    mode = SHUT_RDWR;
  } else {
    return -1;
  }
  return shutdown(fd, mode);
}

}  // namespace qn

/*
 * Splits the uri, resolves host and port with getaddrinfo into a list the object owns, hands its
 * entries out one at a time through Next, and frees the list in the destructor.
 */
#include "kernel/platform/OsAddrInfo.h"

#include <string.h>
#include <sys/socket.h>

namespace qn {

bool OsAddrInfo::Split(const std::string& uri, std::string* scheme, std::string* host,
                       std::string* port) {
  size_t host_start = 0;
  size_t marker = uri.find("://");
  if (marker != std::string::npos) {
    *scheme = uri.substr(0, marker);
    host_start = marker + 3;
  } else {
    scheme->clear();
  }
  size_t colon = uri.rfind(':');
  if (colon == std::string::npos || colon < host_start) return false;
  *host = uri.substr(host_start, colon - host_start);
  *port = uri.substr(colon + 1);
  return true;
}

OsAddrInfo::OsAddrInfo(const std::string& uri) {
  std::string scheme, host, port;
  if (!Split(uri, &scheme, &host, &port)) return;
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  if (scheme == "tcp" || scheme == "http") {
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
  } else {
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
  }
  // A failed lookup leaves list_ null, so Next returns null at once and the destructor frees
  // nothing.
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list_) != 0) list_ = nullptr;
  next_ = list_;
}

OsAddrInfo::~OsAddrInfo() {
  if (list_ != nullptr) freeaddrinfo(list_);
}

const struct addrinfo* OsAddrInfo::Next() {
  struct addrinfo* current = next_;
  if (current != nullptr) next_ = current->ai_next;
  return current;
}

}  // namespace qn

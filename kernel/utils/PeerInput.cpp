/*
 * Syntactic checks on text from peers or the user: paths, uuids, ports, host names and numeric
 * addresses, plus a sanitiser for a single path name. Each function reads only its arguments.
 */
#include "kernel/utils/PeerInput.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace qn {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

bool IsValidPeerPath(const std::string& path) {
  // The length bound counts the whole path, including the leading "/".
  if (path.empty() || path[0] != '/' || path.size() > kMaxPeerPathLength) return false;
  if (path == "/") return true;
  // Each loop checks one segment: start is the byte after a "/", end is the next "/" or the end of
  // the path. "/a//b" fails on the empty middle segment, and "/a/" fails on the empty segment
  // after its trailing "/".
  size_t start = 1;
  for (;;) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    size_t length = end - start;
    if (length == 0 || length > kMaxPeerNameLength) return false;
    if (length == 1 && path[start] == '.') return false;
    if (length == 2 && path[start] == '.' && path[start + 1] == '.') return false;
    for (size_t i = start; i < end; ++i) {
      // IsControl covers bytes below 0x20 and 0x7f, NUL included; bytes 0x80 and up pass, so UTF-8
      // names are accepted.
      if (IsControl(static_cast<unsigned char>(path[i]))) return false;
    }
    if (end == path.size()) return true;
    start = end + 1;
  }
}

bool IsValidUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only lowercase hexadecimal passes, so an uppercase uuid is rejected.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string SafePathComponent(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(c == '/' || IsControl(u) ? '_' : c);
  }
  // out[cut] is the first byte to drop. If it is a continuation byte, the cut moves back onto its
  // lead byte, which is dropped with its tail.
  if (out.size() > kMaxPeerNameLength) {
    size_t cut = kMaxPeerNameLength;
    // Step back over UTF-8 continuation bytes so no sequence is split.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  // Checked after the cut, because the cut can leave nothing when every byte before it is a
  // continuation byte.
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

// Ports below 1024 are refused.
bool IsValidPort(int port) { return port >= 1024 && port <= 65535; }

bool IsValidHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool IsValidPeerAddress(const std::string& host, bool allow_ipv6, bool* is_ipv6) {
  unsigned char buffer[sizeof(in6_addr)];
  // The length bound and the NUL check make c_str() hold the whole text, so inet_pton parses
  // exactly what was given; INET6_ADDRSTRLEN counts the terminator.
  if (host.empty() || host.size() >= INET6_ADDRSTRLEN || host.find('\0') != std::string::npos) {
    return false;
  }
  if (inet_pton(AF_INET, host.c_str(), buffer) == 1) {
    if (is_ipv6 != nullptr) *is_ipv6 = false;
    return true;
  }
  // IPv4 is tried first, so an IPv4 text always reports is_ipv6 false, even when allow_ipv6 is
  // set.
  if (allow_ipv6 && inet_pton(AF_INET6, host.c_str(), buffer) == 1) {
    if (is_ipv6 != nullptr) *is_ipv6 = true;
    return true;
  }
  return false;
}

}  // namespace qn

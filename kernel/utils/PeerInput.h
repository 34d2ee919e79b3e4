// Checks for values that arrive from peers before they name a file, a folder
// or reach a query.
#ifndef QN_UTILS_PEER_INPUT_H_
#define QN_UTILS_PEER_INPUT_H_

#include <stddef.h>

#include <string>

namespace qn {

// Longest tree-relative path and longest single name we accept from a peer.
constexpr size_t kMaxPeerPathLength = 4096;
constexpr size_t kMaxPeerNameLength = 255;

// A tree-relative path from a peer: "/" (the whole tree) or "/a/b": starts
// with "/", no empty, "." or ".." segment, no NUL or control character, each
// segment at most kMaxPeerNameLength bytes, the whole at most
// kMaxPeerPathLength bytes.
bool IsValidPeerPath(const std::string& path);

// A uuid text: 36 characters, lowercase hexadecimal digits with hyphens at
// positions 8, 13, 18 and 23.
bool IsValidUuid(const std::string& text);

// A port that a device may listen on: 1024 to 65535.
bool IsValidPort(int port);
// An address text that a peer or the user may give for a peer: a numeric
// IPv4 address, or IPv6 when |allow_ipv6|; |is_ipv6| (may be null) tells
// which.
bool IsValidPeerAddress(const std::string& host, bool allow_ipv6, bool* is_ipv6);

// A host name or numeric IPv4 address that the user names for a service:
// 1 to 253 letters, digits, dots and hyphens (no port, no scheme).
bool IsValidHostName(const std::string& host);

// Turns a name from a peer (device name, sync name) into one safe path
// component: "/", "\0" and control characters become "_", "", "." and ".."
// become "_", and the result is cut to kMaxPeerNameLength bytes without
// splitting a UTF-8 sequence.
std::string SafePathComponent(const std::string& name);

}  // namespace qn

#endif  // QN_UTILS_PEER_INPUT_H_

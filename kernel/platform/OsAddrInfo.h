// Resolves "scheme://host:port" into socket addresses.
#ifndef QN_PLATFORM_OS_ADDR_INFO_H_
#define QN_PLATFORM_OS_ADDR_INFO_H_

#include <netdb.h>

#include <string>

namespace qn {

// The scheme is the text before "://" (empty when there is none; the host
// then starts at the beginning), the host the text up to the last ':', the
// port the text after it. "tcp" and "http" ask for stream addresses, any
// other scheme for datagram addresses.
class OsAddrInfo {
 public:
  explicit OsAddrInfo(const std::string& uri);
  ~OsAddrInfo();

  OsAddrInfo(const OsAddrInfo&) = delete;
  OsAddrInfo& operator=(const OsAddrInfo&) = delete;

  // The next address in the resolver's order; null when there is no more (or
  // the uri did not resolve).
  const struct addrinfo* Next();

  // Splits |uri| as described above; false when it has no ':' after the host.
  static bool Split(const std::string& uri, std::string* scheme, std::string* host,
                    std::string* port);

 private:
  struct addrinfo* list_ = nullptr;
  struct addrinfo* next_ = nullptr;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_ADDR_INFO_H_

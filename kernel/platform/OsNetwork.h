// Small network services: a free TCP port, the addresses of the local
// adapters, address text, and the host/port parts of a socket uri.
#ifndef QN_PLATFORM_OS_NETWORK_H_
#define QN_PLATFORM_OS_NETWORK_H_

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace qn {

// Binds a fresh IPv4 stream socket to port 0 on every interface and answers
// the port that the system chose (the socket is closed again), or -1.
int OsGetRandomTcpPort();

// Appends the unicast addresses of the adapters that are up, in adapter
// order; loopback adapters, 169.254.0.0/16, fe80::/10 and 2001:0::/32 are
// left out. 0, or -1 (nothing appended) when the system cannot list them.
int OsGetIpAddresses(std::vector<sockaddr_in>* ipv4_list, std::vector<sockaddr_in6>* ipv6_list);
// The filter of OsGetIpAddresses over a list of interface addresses.
void OsCollectIpAddresses(const struct ifaddrs* list, std::vector<sockaddr_in>* ipv4_list,
                          std::vector<sockaddr_in6>* ipv6_list);

// The address of |addr| as text, without the port; 0, or -1 for a family
// other than IPv4 and IPv6 or when the conversion fails.
int OsSockaddrToIpString(const struct sockaddr* addr, std::string* out);

// Parses a socket uri "scheme://host:port": |host| is the text between
// "://" and the ':' after it, |port| the number after that ':'. False when
// the uri has no such parts or the port is not a number from 0 to 65535.
bool OsParseSocketUri(const std::string& uri, std::string* host, int* port);

// Fills |addr| for |host| ("*" = every interface, else a dotted IPv4
// address) and |port|; false when host is not an IPv4 address.
bool OsMakeIpv4Address(const std::string& host, int port, sockaddr_in* addr);

// shutdown() of |fd| by text: "r" the receive side, "w" the send side, "rw"
// both; the system result, or -1 for any other text.
int OsShutdownSocket(int fd, const char* how);

}  // namespace qn

#endif  // QN_PLATFORM_OS_NETWORK_H_

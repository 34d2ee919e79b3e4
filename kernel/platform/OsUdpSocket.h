// A thin IPv4 datagram socket, used by LAN discovery.
#ifndef QN_PLATFORM_OS_UDP_SOCKET_H_
#define QN_PLATFORM_OS_UDP_SOCKET_H_

#include <string>

namespace qn {

class OsUdpSocket {
 public:
  // Creates the socket; |uri| is "udp://host:port".
  explicit OsUdpSocket(const std::string& uri);
  virtual ~OsUdpSocket();

  OsUdpSocket(const OsUdpSocket&) = delete;
  OsUdpSocket& operator=(const OsUdpSocket&) = delete;

  // Binds every interface on the uri's port (the host part is not used); 0,
  // EADDRINUSE when the port is in use, else -1.
  int Bind();
  // "r", "w" or "rw"; -1 for any other text.
  int Shutdown(const char* how);
  // Joins the IPv4 group |group_ip| on the default interface; 0 or -1.
  int AddMulticastGroup(const std::string& group_ip);
  // Joins the group on every interface that has an IPv4 address (on the
  // default interface when there is none); 0 when at least one join held.
  int JoinMulticastGroupOnInterfaces(const std::string& group_ip);
  // One datagram of at most 2048 bytes into |buffer| (a longer one is
  // consumed and answered -1 with EMSGSIZE); |from| (may be null) =
  // the sender's raw 16-byte IPv4 socket address. Answers the length. On
  // failure |buffer| is emptied and the answer is 0 for a refused-port report
  // left by an earlier send, -1 otherwise.
  int RecvFrom(std::string* buffer, int flags, std::string* from);

  int Handle() const { return fd_; }
  const std::string& Uri() const { return uri_; }

 private:
  int fd_;
  std::string uri_;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_UDP_SOCKET_H_

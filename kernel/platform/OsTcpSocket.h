// A thin IPv4 stream socket, used for port tests and the random free port.
#ifndef QN_PLATFORM_OS_TCP_SOCKET_H_
#define QN_PLATFORM_OS_TCP_SOCKET_H_

#include <sys/socket.h>

#include <string>

namespace qn {

class OsTcpSocket {
 public:
  // Creates the socket; |uri| is "tcp://host:port".
  explicit OsTcpSocket(const std::string& uri);
  virtual ~OsTcpSocket();

  OsTcpSocket(const OsTcpSocket&) = delete;
  OsTcpSocket& operator=(const OsTcpSocket&) = delete;

  // The system result.
  int Listen(int backlog);
  // One connection: *out = a new socket whose uri is "tcp://ip:port" of the
  // remote end; 0, or -1 with *out null.
  int Accept(OsTcpSocket** out);
  // Binds the uri's host ("*" = every interface, else a dotted IPv4 address)
  // and port; 0, EADDRINUSE when the address is in use, else -1.
  int Bind();
  // Tries the uri's resolved addresses in order; 0 when one connects, -1
  // when none does.
  int Connect();
  int GetSockOpt(int level, int option, void* value, socklen_t* length);
  int SetSockOpt(int level, int option, const void* value, socklen_t length);
  // "r", "w" or "rw"; -1 for any other text.
  int Shutdown(const char* how);
  // One send call (never raises SIGPIPE); its result.
  int Send(const std::string& data, int flags);
  int Send(const char* data, int length, int flags);
  // One receive call; the string form receives at most 512 bytes and keeps
  // the text up to the first NUL. The count, or -1.
  int Recv(std::string* out, int flags);
  int Recv(char* buffer, int size, int flags);

  int Handle() const { return fd_; }
  const std::string& Uri() const { return uri_; }

 private:
  OsTcpSocket(int fd, const std::string& uri);

  int fd_;
  std::string uri_;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_TCP_SOCKET_H_

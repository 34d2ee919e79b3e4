// Splits an address text "scheme://host:port" into host and port.
#ifndef QN_LIBEVENT_URL_PARSER_H_
#define QN_LIBEVENT_URL_PARSER_H_

#include <string>

namespace qn {

class UrlParser {
 public:
  // The scheme and "://" are optional. The host runs up to the last ':' that
  // follows the scheme; the port is the text after that ':'. Without such a
  // ':' the host is the whole rest and the port is empty (number 0).
  explicit UrlParser(const std::string& url);

  const std::string& url() const { return url_; }
  const std::string& host() const { return host_; }
  const std::string& port_string() const { return port_string_; }
  // The port text read as a decimal number; 0 when it holds none.
  int port() const { return port_; }

 private:
  std::string url_;
  std::string host_;
  std::string port_string_;
  int port_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_URL_PARSER_H_

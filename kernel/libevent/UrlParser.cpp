#include "kernel/libevent/UrlParser.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

namespace qn {

UrlParser::UrlParser(const std::string& url) : url_(url) {
  size_t host_begin = 0;
  size_t scheme_end = url_.find("://");
  if (scheme_end != std::string::npos) host_begin = scheme_end + 3;

  size_t colon = url_.rfind(':');
  if (colon == std::string::npos || colon < host_begin) {
    host_ = url_.substr(host_begin);
    return;
  }
  host_ = url_.substr(host_begin, colon - host_begin);
  port_string_ = url_.substr(colon + 1);
  // Leading blanks, a sign and digits, as "%d" reads them; a value out of
  // the int range counts as no number.
  const char* text = port_string_.c_str();
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end != text && errno == 0 && value >= INT_MIN && value <= INT_MAX) {
    port_ = static_cast<int>(value);
  }
}

}  // namespace qn

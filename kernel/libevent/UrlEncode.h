// Form encoding of a text for one segment of a request path.
#ifndef QN_LIBEVENT_URL_ENCODE_H_
#define QN_LIBEVENT_URL_ENCODE_H_

#include <string>

namespace qn {

// Byte by byte: ASCII letters, digits, '-', '_' and '~' stay; a blank
// becomes '+'; any other byte becomes '%' and two upper-case hex digits.
std::string UrlEncode(const std::string& text);

// Removes every '/' at the end of |text|.
void TrimTrailingSlashes(std::string& text);

}  // namespace qn

#endif  // QN_LIBEVENT_URL_ENCODE_H_

/*
 * Form-encodes a text byte by byte, and strips the slashes at the end of a path.
 */
#include "kernel/libevent/UrlEncode.h"

namespace qn {

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three characters per byte is the most any byte can take.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The byte is unsigned, so high bytes encode as well: '/' (0x2F) gives "%2F" and 0xE9 gives
      // "%E9".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

void TrimTrailingSlashes(std::string& text) {
  size_t end = text.find_last_not_of('/');
  // "a//" becomes "a"; a text of slashes only, such as "///", has no other character (npos) and
  // becomes empty.
  text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace qn

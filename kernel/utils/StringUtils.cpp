/*
 * Text helpers built on vsnprintf, OpenSSL EVP digests and fixed digit tables. FormatAt backs the
 * three format entry points. RawDigest and DigestHex back the digest pairs, and DigestHex uses
 * HexEncode to turn raw digests into text.
 */
#include "kernel/utils/StringUtils.h"

#include <stdio.h>
#include <string.h>

#include <openssl/evp.h>

namespace qn {

namespace {

constexpr int kFirstFormatSize = 200;

const char kLowerDigits[] = "0123456789abcdef";
const char kUpperDigits[] = "0123456789ABCDEF";
const std::string kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Formats into |out| starting at byte |offset|; returns the expansion length.
int FormatAt(std::string* out, size_t offset, const char* format, va_list args) {
  // Tries 200 bytes first, then exactly the reported length plus one for the terminator: a
  // 350-byte expansion is written on the second try with size 351.
  size_t size = kFirstFormatSize;
  for (;;) {
    // vsnprintf writes straight into the string after offset; the terminator lands inside the
    // resized buffer and the later resize removes it.
    out->resize(offset + size);
    va_list copy;
    // args may be read again on a retry, so each attempt uses a fresh copy and the caller's
    // va_list is never consumed.
    va_copy(copy, args);
    int n = vsnprintf(&(*out)[offset], size, format, copy);
    va_end(copy);
    // An n equal to size means the output was cut to make room for the terminator, so it also
    // needs a retry.
    if (n >= 0 && static_cast<size_t>(n) < size) {
      out->resize(offset + static_cast<size_t>(n));
      return n;
    }
    if (n < 0) {
      // An encoding error: nothing sensible can be produced.
      out->resize(offset);
      return 0;
    }
    size = static_cast<size_t>(n) + 1;
  }
}

void DigestHex(const EVP_MD* md, const std::string& data, std::string* out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // length comes back as the digest size (20 for SHA-1, 16 for MD5), and the hex text is twice
  // that long.
  EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  HexEncode('x', std::string(reinterpret_cast<char*>(digest), length), out);
}

int NibbleOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Letters lose all but four bits after subtracting 55: 'A' (65) and 'a' (97) both give 10, and
  // 'F' and 'f' both give 15. Any other byte still yields some value from 0 to 15.
  return (c - 55) & 15;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // -1 marks '=' and every other non-alphabet byte; Base64Decode stops there.
  return -1;
}

}  // namespace

int StringFormat(std::string* out, const char* format, va_list args) {
  return FormatAt(out, 0, format, args);
}

int StringAppendFormat(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The expansion starts at the current end of out, so earlier text is kept.
  int n = FormatAt(out, out->size(), format, args);
  va_end(args);
  return n;
}

std::string StringPrintf(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  // The length is discarded; on an encoding error the result is an empty string.
  FormatAt(&out, 0, format, args);
  va_end(args);
  return out;
}

int StringJoin(std::string* out, const char** items, int count, const char* separator) {
  for (int i = 0; i < count; ++i) {
    // The separator goes only between items, so zero items append nothing and one item is appended
    // alone.
    if (i > 0) out->append(separator);
    out->append(items[i]);
  }
  return 0;
}

bool PathIsAtOrBelow(const std::string& folder, const std::string& path) {
  size_t length = folder.size();
  while (length > 0 && folder[length - 1] == '/') --length;
  if (length == 0) return !folder.empty() && !path.empty() && path[0] == '/';
  if (path.compare(0, length, folder, 0, length) != 0) return false;
  // Checking the byte after the prefix keeps "/ab" out of "/a": the length is 2, path[2] is 'b',
  // not '/'.
  return path.size() == length || path[length] == '/';
}

bool StringStartsWith(const char* text, const char* prefix) {
  if (text == nullptr && prefix == nullptr) return true;
  if (text == nullptr || prefix == nullptr) return false;
  size_t prefix_length = strlen(prefix);
  // An empty prefix matches every non-null text.
  return strncmp(text, prefix, prefix_length) == 0;
}

std::string EscapeSqlQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    out.push_back(c);
    // Doubling quotes keeps the text inside one single-quoted SQL literal: "it's" becomes "it''s".
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

int HexEncode(char letter_case, const std::string& data, std::string* out) {
  const char* digits = letter_case == 'x' ? kLowerDigits : kUpperDigits;
  // out is cleared first, so the call replaces its contents rather than appending.
  out->clear();
  out->reserve(data.size() * 2);
  for (unsigned char byte : data) {
    // The high nibble comes first: byte 0x3c gives "3c".
    out->push_back(digits[byte >> 4]);
    out->push_back(digits[byte & 15]);
  }
  return static_cast<int>(data.size());
}

int HexDecode(const std::string& hex, std::string* out) {
  // Integer halving drops an odd last character.
  size_t count = hex.size() / 2;
  out->assign(count, '\0');
  for (size_t i = 0; i < count; ++i) {
    int high = NibbleOf(hex[2 * i]);
    int low = NibbleOf(hex[2 * i + 1]);
    (*out)[i] = static_cast<char>((high << 4) | low);
  }
  return static_cast<int>(count);
}

static void RawDigest(const EVP_MD* md, const std::string& data, std::string* digest) {
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), raw, &length, md, nullptr);
  digest->assign(reinterpret_cast<char*>(raw), length);
}

void Sha1Digest(const std::string& data, std::string* digest) {
  RawDigest(EVP_sha1(), data, digest);
}

void Md5Digest(const std::string& data, std::string* digest) { RawDigest(EVP_md5(), data, digest); }

void Sha1Hex(const std::string& data, std::string* out) { DigestHex(EVP_sha1(), data, out); }

void Md5Hex(const std::string& data, std::string* out) { DigestHex(EVP_md5(), data, out); }

std::string Base64Encode(const char* data, int length) {
  std::string out;
  if (length <= 0) return out;
  // Four characters per started group of three bytes: 5 bytes give 8 characters.
  out.reserve(static_cast<size_t>((length + 2) / 3) * 4);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  int i = 0;
  for (; i + 3 <= length; i += 3) {
    unsigned int group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kBase64Alphabet[(group >> 18) & 63]);
    out.push_back(kBase64Alphabet[(group >> 12) & 63]);
    out.push_back(kBase64Alphabet[(group >> 6) & 63]);
    out.push_back(kBase64Alphabet[group & 63]);
  }
  // Tail: one leftover byte gives two characters and "==", two leftover bytes give three
  // characters and "=".
  int rest = length - i;
  if (rest > 0) {
    unsigned int group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    out.push_back(kBase64Alphabet[(group >> 18) & 63]);
    out.push_back(kBase64Alphabet[(group >> 12) & 63]);
    if (rest == 2) {
      out.push_back(kBase64Alphabet[(group >> 6) & 63]);
    } else {
      out.push_back('=');
    }
    out.push_back('=');
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned int group = 0;
  int filled = 0;
  for (char c : text) {
    int value = Base64Value(c);
    // Decoding ends at the first non-alphabet byte, so padding, whitespace or a line break ends
    // it.
    if (value < 0) break;
    group = (group << 6) | static_cast<unsigned int>(value);
    if (++filled == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xff));
      out.push_back(static_cast<char>((group >> 8) & 0xff));
      out.push_back(static_cast<char>(group & 0xff));
      group = 0;
      filled = 0;
    }
  }
  // Leftovers: 2 characters hold 12 bits, one byte in the top 8 (shift 4); 3 characters hold 18
  // bits, two bytes (shifts 10 and 2). A single leftover character yields nothing.
  if (filled == 2) {
    out.push_back(static_cast<char>((group >> 4) & 0xff));
  } else if (filled == 3) {
    out.push_back(static_cast<char>((group >> 10) & 0xff));
    out.push_back(static_cast<char>((group >> 2) & 0xff));
  }
  return out;
}

}  // namespace qn

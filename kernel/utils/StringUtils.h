// Small text helpers shared by the whole kernel: formatting, joining, prefix
// tests, path containment, SQL quote escaping, hexadecimal, SHA-1/MD5 digests and base64.
#ifndef QN_UTILS_STRING_UTILS_H_
#define QN_UTILS_STRING_UTILS_H_

#include <stdarg.h>

#include <string>

namespace qn {

// out = expansion of |format|; returns its length. The buffer starts at 200
// bytes and grows only for longer messages.
int StringFormat(std::string* out, const char* format, va_list args);
// Appends the expansion to |out|; returns the appended length.
int StringAppendFormat(std::string* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Convenience: the expansion as a new string.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends |items| to |out| with |separator| between them; returns 0.
int StringJoin(std::string* out, const char** items, int count, const char* separator);
// Both null: true; one null: false; else whether |prefix| starts |text|.
bool StringStartsWith(const char* text, const char* prefix);
// Whether |path| is the folder |folder| itself or lies below it, by whole
// segments and byte for byte: "/a" holds "/a", "/a/" and "/a/b", never "/ab"
// or "/A". A trailing "/" of |folder| is ignored; the root "/" holds every
// absolute path; an empty |folder| holds nothing. Strictly below: this, and
// not the other way round.
bool PathIsAtOrBelow(const std::string& folder, const std::string& path);
// A copy of |text| with every single quote doubled.
std::string EscapeSqlQuotes(const std::string& text);

// Two digits per byte, lowercase for 'x', uppercase otherwise; returns the
// byte count of |data|.
int HexEncode(char letter_case, const std::string& data, std::string* out);
// One byte per pair of characters (an odd last character is ignored); never
// rejects a character. Returns the byte count of |out|.
int HexDecode(const std::string& hex, std::string* out);

void Sha1Digest(const std::string& data, std::string* digest);  // 20 raw bytes
void Sha1Hex(const std::string& data, std::string* out);        // 40 lowercase digits
void Md5Hex(const std::string& data, std::string* out);         // 32 lowercase digits
void Md5Digest(const std::string& data, std::string* digest);   // 16 raw bytes

std::string Base64Encode(const char* data, int length);
// Decodes the leading run of alphabet characters; stops at '=' or any other.
std::string Base64Decode(const std::string& text);

}  // namespace qn

#endif  // QN_UTILS_STRING_UTILS_H_

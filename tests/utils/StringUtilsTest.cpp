/*
 * Tests the string helpers: printf-style formatting into a std::string, appending and joining,
 * prefix and whole-segment path checks, SQL quote doubling, hex encoding and decoding, SHA-1 and
 * MD5 digests, and Base64. Every test calls the functions directly with no shared state.
 */
#include "kernel/utils/StringUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace qn {
namespace {

// The format attribute lets the compiler check the arguments against the format. The output starts
// as "stale", so each expected result also shows that StringFormat replaces earlier content. The
// returned count must equal the final length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  std::string out = "stale";
  va_list args;
  va_start(args, format);
  int n = StringFormat(&out, format, args);
  va_end(args);
  EXPECT_EQ(static_cast<int>(out.size()), n);
  return out;
}

TEST(StringFormatTest, ShortAndLongExpansions) {
  EXPECT_EQ("a=1 b=x", Format("a=%d b=%s", 1, "x"));
  EXPECT_EQ("", Format("%s", ""));
  // Lengths just below, at and above 200, and far larger, must all come out whole and unchanged.
  for (size_t length : {199u, 200u, 201u, 1000u, 70000u}) {
    std::string text(length, 'q');
    EXPECT_EQ(text, Format("%s", text.c_str())) << length;
  }
}

TEST(StringFormatTest, AppendKeepsEarlierContent) {
  std::string out = "head:";
  std::string tail(500, 't');
  // 503 is 500 't' characters plus the 3 digits of 123. The count covers only what was appended,
  // not the 5 characters of "head:".
  EXPECT_EQ(503, StringAppendFormat(&out, "%s%d", tail.c_str(), 123));
  EXPECT_EQ("head:" + tail + "123", out);
}

TEST(StringJoinTest, Separators) {
  std::string out = "x";
  // A null array with count 0 leaves the string as it was. Items are appended after existing
  // content with no separator before the first item, so "x" plus "a" gives "xa".
  StringJoin(&out, nullptr, 0, ", ");
  EXPECT_EQ("x", out);
  const char* one[] = {"a"};
  StringJoin(&out, one, 1, ", ");
  EXPECT_EQ("xa", out);
  const char* three[] = {"id", "name", "uuid"};
  out.clear();
  StringJoin(&out, three, 3, ", ");
  EXPECT_EQ("id, name, uuid", out);
}

TEST(StringStartsWithTest, Cases) {
  EXPECT_TRUE(StringStartsWith("Content://ContentProvider/Tree", "Content://ContentProvider"));
  EXPECT_FALSE(StringStartsWith("Content://ContentProvider", "Content://ContentProvider/Tree"));
  // Two null pointers count as a match, while null against any string does not. An empty prefix
  // matches every string, including an empty one.
  EXPECT_TRUE(StringStartsWith(nullptr, nullptr));
  EXPECT_FALSE(StringStartsWith("a", nullptr));
  EXPECT_FALSE(StringStartsWith(nullptr, "a"));
  EXPECT_TRUE(StringStartsWith("abc", ""));
  EXPECT_TRUE(StringStartsWith("", ""));
}

TEST(PathIsAtOrBelowTest, WholeSegmentsByteForByte) {
  struct Case {
    const char* folder;
    const char* path;
    bool expected;
  };
  // A folder matches when the path equals it or goes on with '/' right after it. A trailing '/' on
  // either side is ignored. Bytes are compared exactly, so case matters and '\\' and '.' are
  // ordinary characters. An empty folder or path never matches. Paths that only share a prefix,
  // such as "/ab" for "/a", do not match.
  const Case cases[] = {
      {"/a", "/a", true},        {"/a", "/a/", true},         {"/a", "/a/b", true},
      {"/a", "/a/b/c", true},    {"/a/", "/a", true},         {"/a/", "/a/b", true},
      {"/a", "/ab", false},      {"/a", "/a b", false},       {"/a/b", "/a", false},
      {"/a", "/A", false},       {"/A/b", "/a/b/c", false},   {"/a", "a", false},
      {"/a", "", false},         {"/", "/", true},            {"/", "/x/y", true},
      {"//", "/x", true},        {"/", "x", false},           {"/", "", false},
      {"", "/x", false},         {"", "", false},             {"/a\\b", "/a\\b/c", true},
      {"/a\\", "/a/c", false},   {"/a.", "/a/x", false},      {"/a/b/", "/a/b/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, PathIsAtOrBelow(c.folder, c.path)) << c.folder << " | " << c.path;
  }
}

TEST(EscapeSqlQuotesTest, DoublesEveryQuote) {
  EXPECT_EQ("it''s ''x''", EscapeSqlQuotes("it's 'x'"));
  EXPECT_EQ("", EscapeSqlQuotes(""));
}

TEST(HexTest, EncodeAndLenientDecode) {
  // The first argument of HexEncode picks lower or upper case digits. out is replaced on each
  // call, and decoding accepts either case. In "00ab5" the odd last digit is dropped, giving 2
  // bytes. An empty input gives 0 bytes and an empty string.
  std::string data("\x00\xab", 2), out;
  EXPECT_EQ(2, HexEncode('x', data, &out));
  EXPECT_EQ("00ab", out);
  HexEncode('X', data, &out);
  EXPECT_EQ("00AB", out);
  EXPECT_EQ(2, HexDecode("00ab", &out));
  EXPECT_EQ(data, out);
  HexDecode("00AB", &out);
  EXPECT_EQ(data, out);
  EXPECT_EQ(2, HexDecode("00ab5", &out));
  EXPECT_EQ(data, out);
  EXPECT_EQ(0, HexDecode("", &out));
  EXPECT_TRUE(out.empty());
}

// Characters outside the hexadecimal digits are not rejected: each gives the
// nibble (c - 55) & 15, as a peer's decoder would compute it.
TEST(HexTest, DecodeIsLenient) {
  struct Case {
    const char* hex;
    std::string bytes;
  } cases[] = {
      {"aB", "\xab"},
      {"Ff", "\xff"},
      {"gg", std::string(1, '\0')},  // 'g' - 55 = 48 -> 0
      {"zz", "\x33"},                 // 'z' - 55 = 67 -> 3
      {"0G", std::string(1, '\0')},
      {"  ", "\x99"},                 // ' ' - 55 = -23 -> 9
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(1, HexDecode(c.hex, &out)) << c.hex;
    EXPECT_EQ(c.bytes, out) << c.hex;
  }
}

TEST(HexTest, RoundTripOfEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string hex, back;
  // All 256 byte values give 512 lowercase digits and decode back to the same bytes.
  EXPECT_EQ(256, HexEncode('x', all, &hex));
  EXPECT_EQ(512u, hex.size());
  EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789abcdef"));
  EXPECT_EQ(256, HexDecode(hex, &back));
  EXPECT_EQ(all, back);
}

TEST(DigestTest, StandardValues) {
  std::string out;
  Sha1Hex("abc", &out);
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", out);
  Sha1Hex("", &out);
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", out);
  Md5Hex("abc", &out);
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", out);
  std::string raw;
  // Sha1Digest gives the raw 20-byte digest, and its hex form must equal what Sha1Hex returns for
  // the same input.
  Sha1Digest("abc", &raw);
  ASSERT_EQ(20u, raw.size());
  HexEncode('x', raw, &out);
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", out);
}

TEST(Base64Test, EncodeTable) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"", ""},       {"a", "YQ=="},         {"ab", "YWI="},
      {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  // Every case is checked both ways, so each encoded string must also decode to its input.
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, Base64Encode(c.in.data(), static_cast<int>(c.in.size())));
    EXPECT_EQ(c.in, Base64Decode(c.out));
  }
}

TEST(Base64Test, RoundTripOfEveryLength) {
  std::string data;
  for (int i = 0; i < 300; ++i) {
    std::string encoded = Base64Encode(data.data(), static_cast<int>(data.size()));
    // The encoded length is the input length rounded up to a multiple of 3, times 4/3. For
    // example, 4 bytes give (4 + 2) / 3 * 4 = 8 characters, as in "YWJjZA==".
    EXPECT_EQ((data.size() + 2) / 3 * 4, encoded.size());
    EXPECT_EQ(data, Base64Decode(encoded)) << i;
    data.push_back(static_cast<char>(i * 37));
  }
}

TEST(Base64Test, DecodeStopsAtForeignCharacter) {
  // Decoding stops at the first character outside the standard alphabet and its padding, and
  // returns what was decoded up to there. A leading newline therefore gives nothing. "YQ" without
  // padding still yields "a", while a single "Y" carries too few bits for a byte.
  EXPECT_EQ("abc", Base64Decode("YWJj!YWJj"));
  EXPECT_EQ("a", Base64Decode("YQ"));
  EXPECT_EQ("", Base64Decode("Y"));
  EXPECT_EQ("ab", Base64Decode("YWI=garbage"));
  EXPECT_EQ("abc", Base64Decode("YWJj!and more"));
  EXPECT_EQ("", Base64Decode("\nYWJj"));
  EXPECT_EQ("", Base64Decode("-_"));  // the URL-safe alphabet is foreign
}

}  // namespace
}  // namespace qn

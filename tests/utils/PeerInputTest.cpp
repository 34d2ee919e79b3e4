/*
 * Tests the checks applied to input received from a peer. They cover absolute peer paths,
 * lowercase UUIDs, ports, literal IP addresses, and SafePathComponent, which turns any name into a
 * usable single path component.
 */
#include "kernel/utils/PeerInput.h"

#include <gtest/gtest.h>

#include <string>

namespace qn {
namespace {

TEST(PeerInputTest, PeerPaths) {
  // A valid path starts with '/' and has no trailing '/' except "/" itself. It has no empty, "."
  // or ".." component and no NUL, newline or DEL byte. Each component is at most 255 bytes, and
  // the whole path is at most kMaxPeerPathLength bytes.
  struct Case {
    std::string path;
    bool valid;
  } cases[] = {
      {"/", true},
      {"/a", true},
      {"/a/b.txt", true},
      {"/a\\b", true},  // a backslash is an ordinary character here
      {"/..a/b..", true},
      {"", false},
      {"a/b", false},
      {"//a", false},
      {"/a/", false},
      {"/a//b", false},
      {"/.", false},
      {"/a/./b", false},
      {"/..", false},
      {"/a/../../etc", false},
      {std::string("/a\0b", 4), false},
      {"/a\nb", false},
      {"/a\x7f", false},
      {"/" + std::string(255, 'n'), true},
      {"/" + std::string(256, 'n'), false},
      {std::string(kMaxPeerPathLength + 1, '/'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, IsValidPeerPath(c.path)) << c.path;

  // Adds 11-byte "/0123456789" segments while the next one still fits, so the result is valid and
  // one more segment exceeds kMaxPeerPathLength.
  std::string longest;
  while (longest.size() + 11 <= kMaxPeerPathLength) longest += "/0123456789";
  EXPECT_TRUE(IsValidPeerPath(longest));
  EXPECT_FALSE(IsValidPeerPath(longest + "/0123456789"));
}

TEST(PeerInputTest, Uuids) {
  EXPECT_TRUE(IsValidUuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
  // Only lowercase hex in the 8-4-4-4-12 hyphen layout passes. Uppercase, a length one short or
  // long, a moved hyphen, a non-hex letter or a quote each fail.
  for (const char* bad : {"", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                          "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
                          "0f8fad5bd-9cb-469f-a165-70867728950e", "../../../../etc/passwd-xxxxxxxxxxxx",
                          "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5b-d9cb-469f-a165'70867728950e"}) {
    EXPECT_FALSE(IsValidUuid(bad)) << bad;
  }
}

TEST(PeerInputTest, SafePathComponent) {
  EXPECT_EQ("laptop", SafePathComponent("laptop"));
  // '/' and newline become '_'. A result that is empty, "." or ".." becomes "_", while "/.." gives
  // "_.." because only the slash is replaced.
  EXPECT_EQ("a_b_c", SafePathComponent("a/b\nc"));
  EXPECT_EQ("_", SafePathComponent(""));
  EXPECT_EQ("_", SafePathComponent("."));
  EXPECT_EQ("_", SafePathComponent(".."));
  EXPECT_EQ("_..", SafePathComponent("/.."));
  EXPECT_EQ("a\\b", SafePathComponent("a\\b"));
  // 254 ASCII bytes followed by a two-byte character: it must not be split.
  std::string name = std::string(254, 'x') + "\xc3\xa9";
  std::string safe = SafePathComponent(name);
  // The 256-byte name is cut before the two-byte character instead of through it, leaving only the
  // 254 ASCII bytes.
  EXPECT_EQ(std::string(254, 'x'), safe);
}

TEST(PeerInputTest, ValidPortsAndAddresses) {
  struct {
    int port;
    bool valid;
  } ports[] = {{0, false}, {80, false}, {1023, false}, {1024, true}, {65535, true}, {65536, false},
               {-1, false}};
  // Only ports 1024 through 65535 are accepted.
  for (const auto& c : ports) EXPECT_EQ(c.valid, IsValidPort(c.port)) << c.port;
  struct {
    const char* host;
    bool allow6;
    bool valid;
  } hosts[] = {{"10.0.0.1", false, true},   {"::1", false, false}, {"fe80::2", true, true},
               {"10.0.0.1 ", true, false},  {"", true, false},     {"host.example", true, false},
               {"10.0.0.256", true, false}};
  for (const auto& c : hosts) {
    // Only literal addresses pass: IPv6 needs |allow6|, and a hostname, a trailing space or an
    // octet above 255 fails.
    EXPECT_EQ(c.valid, IsValidPeerAddress(c.host, c.allow6, nullptr)) << c.host;
  }
}

}  // namespace
}  // namespace qn

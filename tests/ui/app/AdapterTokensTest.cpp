/*
 * Tests how network adapter addresses become tokens. AdapterTokens keeps only six-byte Ethernet
 * addresses that are not all zero, orders them by address bytes, keeps duplicates and turns each
 * into the MD5 hex digest of its uppercase hex spelling. FallbackToken digests its first argument
 * and uses the host name only when that is empty. GetMacTokens runs against the real machine.
 */
#include "ui/app/AdapterTokens.h"

#include <string.h>

#include <gtest/gtest.h>

#include "kernel/utils/StringUtils.h"

namespace mirabel {
namespace {

// Fills the bytes in order and sets length to how many were given, so a two-byte list gives length
// 2; the Ethernet flag defaults to true.
AdapterAddress Ethernet(std::initializer_list<unsigned char> bytes, bool ethernet = true) {
  AdapterAddress adapter;
  adapter.ethernet = ethernet;
  int i = 0;
  for (unsigned char b : bytes) adapter.bytes[i++] = b;
  adapter.length = i;
  return adapter;
}

// Builds the expected digests the same way the code under test is checked against.
std::string Md5(const std::string& text) {
  std::string out;
  qn::Md5Hex(text, &out);
  return out;
}

// 0x10AABBCCDDEE sorts before 0xA00102030405 though it was listed second, and both copies of it
// stay, so the result follows address order, not input order.
TEST(AdapterTokensTest, DigestsOfEthernetAddressesInAddressOrder) {
  std::vector<AdapterAddress> adapters = {
      Ethernet({0xa0, 0x01, 0x02, 0x03, 0x04, 0x05}),
      Ethernet({0x10, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}),
      Ethernet({0x22, 0, 0, 0, 0, 1}, false),  // not Ethernet (wireless, tunnel)
      Ethernet({0, 0, 0, 0, 0, 0}),            // no hardware address (loopback-like)
      Ethernet({0x10, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}),  // duplicates stay
      Ethernet({0x01, 0x02}),                          // too short
  };
  std::vector<std::string> tokens = AdapterTokens(adapters);
  EXPECT_EQ((std::vector<std::string>{Md5("10AABBCCDDEE"), Md5("10AABBCCDDEE"),
                                      Md5("A00102030405")}),
            tokens);
}

TEST(AdapterTokensTest, ManyAdaptersAllCountAndNoneGivesAStableFallback) {
  std::vector<AdapterAddress> many;
  for (int i = 0; i < 40; ++i) many.push_back(Ethernet({2, 0, 0, 0, 0, static_cast<unsigned char>(i)}));
  // No cap: all 40 distinct addresses give a token.
  EXPECT_EQ(40u, AdapterTokens(many).size());
  EXPECT_TRUE(AdapterTokens({}).empty());

  // The first argument decides the token; a different host name gives the same value, and the host
  // name counts only when the first argument is empty.
  std::string fallback = FallbackToken("0123456789abcdef", "host");
  EXPECT_EQ(Md5("0123456789abcdef"), fallback);
  EXPECT_EQ(fallback, FallbackToken("0123456789abcdef", "other-host")) << "stable";
  EXPECT_EQ(Md5("host"), FallbackToken("", "host"));

  // This machine always yields at least one token of 32 hex digits.
  std::vector<std::string> mine;
  GetMacTokens(&mine);
  ASSERT_FALSE(mine.empty());
  // 32 hex digits are the 128 bits of an MD5 digest.
  EXPECT_EQ(32u, mine[0].size());
}

}  // namespace
}  // namespace mirabel

/*
 * Checks DeriveCipherKey against fixed 16-byte keys and Cipher against fixed ciphertexts in both
 * directions, and checks the padded output length. It also checks that Decrypt and Encrypt return
 * ERR_CIPHER and leave the output message as it was on a wrong key, on input cut short or not a
 * whole block, on empty input, and on a key that is not 16 bytes long.
 */
#include "kernel/utils/Cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/utils/StringUtils.h"
#include "kernel/utils/ZmqMsg.h"

namespace qn {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  // Gives the lowercase hex text in which the tables below write keys and ciphertexts.
  HexEncode('x', bytes, &out);
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  HexDecode(hex, &out);
  return out;
}

std::string Bytes(const ZmqMsg& msg) {
  // Copies a message body into a string so bodies compare by value.
  return std::string(static_cast<const char*>(msg.data()), msg.size());
}

// Keys: `printf %s NAME | openssl dgst -sha1 -binary | openssl dgst -sha1
// -binary | head -c16 | xxd -p`.
TEST(DeriveCipherKeyTest, KnownAnswers) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"", "be1bdec0aa74b4dcb079943e70528096"},
      {"alice", "4f5cca657bd61d1c1127e5c4ea3b0ee4"},
      {"Abc12345xyz", "828730aad045cf5a8c4570df1af51e1d"},
      {"\xc3\xa9-\xc3\xbc", "371be7d61d7fb6e571cf09b63db96f61"},
  };
  for (const Case& c : cases) {
    std::string key = DeriveCipherKey(c.name);
    // Every name, the empty one too, gives a key of exactly 16 bytes.
    EXPECT_EQ(16u, key.size());
    EXPECT_EQ(c.key, Hex(key)) << c.name;
  }
}

// Ciphertexts: `printf %s TEXT | openssl enc -aes-128-cbc -K KEY -iv 0...0`.
struct Vector {
  std::string plain;
  const char* cipher_hex;
};

const Vector kVectors[] = {
    {"", "3f1f50b4d6c2e7a5d8ca558d39fe9a27"},
    {"0123456789abcdef", "eab88fc012bac94c65f65780ab2f43efd113b6d74a6dc137cd17ee0bdf6411b6"},
    {"hello, mirabel", "37f2fa64ebad1d917d1d4d35a0816209"},
};

TEST(CipherTest, KnownAnswersBothWays) {
  std::string key = DeriveCipherKey("Abc12345xyz");
  for (const Vector& v : kVectors) {
    ZmqMsg plain(v.plain.data(), v.plain.size());
    ZmqMsg encrypted;
    ASSERT_EQ(ERR_SUCCESS, Cipher(key).Encrypt(plain, &encrypted)) << v.plain;
    EXPECT_EQ(v.cipher_hex, Hex(Bytes(encrypted))) << v.plain;
    // Fixed zero IV: the same input gives the same output.
    ZmqMsg again;
    ASSERT_EQ(ERR_SUCCESS, Cipher(key).Encrypt(plain, &again));
    // Each Cipher is a new object, so equal output shows that nothing but key and input decides
    // the result.
    EXPECT_EQ(Bytes(encrypted), Bytes(again));

    std::string raw = Unhex(v.cipher_hex);
    ZmqMsg cipher_text(raw.data(), raw.size());
    ZmqMsg decrypted;
    ASSERT_EQ(ERR_SUCCESS, Cipher(key).Decrypt(cipher_text, &decrypted)) << v.plain;
    EXPECT_EQ(v.plain, Bytes(decrypted));
  }
}

TEST(CipherTest, LengthIsNextMultipleOf16) {
  std::string key = DeriveCipherKey("alice");
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u, 70000u}) {
    std::string text(length, 'z');
    ZmqMsg plain(text.data(), text.size());
    ZmqMsg encrypted;
    ASSERT_EQ(ERR_SUCCESS, Cipher(key).Encrypt(plain, &encrypted));
    // Padding always adds at least one byte: lengths 15, 16 and 17 give 16, 32 and 32.
    EXPECT_EQ((length / 16 + 1) * 16, encrypted.size()) << length;
    ZmqMsg decrypted;
    ASSERT_EQ(ERR_SUCCESS, Cipher(key).Decrypt(encrypted, &decrypted));
    EXPECT_EQ(text, Bytes(decrypted));
  }
}

TEST(CipherTest, BadInputFailsAndLeavesOutput) {
  std::string key = DeriveCipherKey("Abc12345xyz");
  std::string other = DeriveCipherKey("alice");
  struct Case {
    const char* what;
    std::string key;
    std::string input;
  } cases[] = {
      {"other account", other, Unhex(kVectors[2].cipher_hex)},
      {"other account, two blocks", other, Unhex(kVectors[1].cipher_hex)},
      {"cut short", key, Unhex(kVectors[1].cipher_hex).substr(0, 31)},
      {"not a block", key, std::string("abc")},
      {"empty", key, std::string()},
  };
  for (const Case& c : cases) {
    ZmqMsg input(c.input.data(), c.input.size());
    ZmqMsg out(std::string("previous"));
    EXPECT_EQ(ERR_CIPHER, Cipher(c.key).Decrypt(input, &out)) << c.what;
    // A ZmqMsg built from the string is expected to hold 9 bytes, the eight letters and the
    // terminating zero, and they must be unchanged.
    EXPECT_EQ(std::string("previous", 9), Bytes(out)) << c.what;
  }
}

TEST(CipherTest, NoKeyRefusesBothWays) {
  // An empty key and a 15-byte key are both refused in either direction.
  for (const std::string& key : {std::string(), std::string(15, 'k')}) {
    ZmqMsg plain(std::string("body"));
    ZmqMsg out(std::string("previous"));
    EXPECT_EQ(ERR_CIPHER, Cipher(key).Encrypt(plain, &out));
    EXPECT_EQ(ERR_CIPHER, Cipher(key).Decrypt(plain, &out));
    EXPECT_EQ(std::string("previous", 9), Bytes(out));
  }
}

}  // namespace
}  // namespace qn

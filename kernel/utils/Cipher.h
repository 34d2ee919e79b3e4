// The cipher of message bodies sent between devices of one account:
// AES-128-CBC with a zero IV and PKCS#7 padding, under a key derived from the
// account name.
#ifndef QN_UTILS_CIPHER_H_
#define QN_UTILS_CIPHER_H_

#include <string>

#include "kernel/utils/ErrorCode.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace qn {

class ZmqMsg;

// Length of the cipher key in bytes.
constexpr size_t kCipherKeySize = 16;

// The 16-byte key of |account_name|: EVP_BytesToKey with AES-128-CBC, SHA-1,
// no salt and 2 iterations, i.e. the first 16 bytes of
// SHA-1(SHA-1(account_name)).
std::string DeriveCipherKey(const char* account_name);

// Made for one operation on one thread.
class Cipher {
 public:
  // |key| must hold at least 16 bytes; with a shorter one (no account set)
  // every operation fails with ERR_CIPHER.
  explicit Cipher(const std::string& key);
  ~Cipher();

  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // out = ciphertext of plain's bytes, a multiple of 16 bytes long.
  // ERR_SUCCESS, ERR_NEW or ERR_CIPHER; on failure out is unchanged.
  err_t Encrypt(const ZmqMsg& plain, ZmqMsg* out);
  // out = plaintext of cipher_text. ERR_SUCCESS, ERR_NEW or ERR_CIPHER (wrong
  // key, cut or malformed input); on failure out is unchanged.
  err_t Decrypt(const ZmqMsg& cipher_text, ZmqMsg* out);

 private:
  err_t Run(bool encrypt, const ZmqMsg& in, ZmqMsg* out);

  EVP_CIPHER_CTX* context_;
  std::string key_;
};

}  // namespace qn

#endif  // QN_UTILS_CIPHER_H_

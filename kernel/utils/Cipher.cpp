/*
 * Encrypt and Decrypt both pass their input to Run, which initialises the object's single EVP
 * context with the stored key for the requested direction, writes the result into one malloc'd
 * buffer and hands that buffer to the output message. Key bytes are wiped from the stack array
 * after derivation and from the object on destruction, and the buffer is wiped when an operation
 * fails.
 */
#include "kernel/utils/Cipher.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>

#include "kernel/utils/Log.h"
#include "kernel/utils/ZmqMsg.h"

namespace qn {

std::string DeriveCipherKey(const char* account_name) {
  unsigned char key[EVP_MAX_KEY_LENGTH];
  int length = EVP_BytesToKey(EVP_aes_128_cbc(), EVP_sha1(), nullptr,
                              reinterpret_cast<const unsigned char*>(account_name),
                              static_cast<int>(strlen(account_name)), 2, key, nullptr);
  std::string result;
  // EVP_BytesToKey returns the length of the key it produced, which is 16 for AES-128. Any other
  // result leaves the returned key empty, and every Cipher operation under that key then fails.
  if (length == static_cast<int>(kCipherKeySize)) {
    result.assign(reinterpret_cast<const char*>(key), kCipherKeySize);
  }
  OPENSSL_cleanse(key, sizeof(key));
  return result;
}

Cipher::Cipher(const std::string& key) : context_(EVP_CIPHER_CTX_new()), key_(key) {}

Cipher::~Cipher() {
  EVP_CIPHER_CTX_free(context_);
  OPENSSL_cleanse(&key_[0], key_.size());
}

err_t Cipher::Encrypt(const ZmqMsg& plain, ZmqMsg* out) { return Run(true, plain, out); }

err_t Cipher::Decrypt(const ZmqMsg& cipher_text, ZmqMsg* out) {
  return Run(false, cipher_text, out);
}

err_t Cipher::Run(bool encrypt, const ZmqMsg& in, ZmqMsg* out) {
  // No account, no key: never fall back to an empty or zero key.
  if (context_ == nullptr || key_.size() < kCipherKeySize) return ERR_CIPHER;
  static const unsigned char kZeroIv[16] = {0};
  const unsigned char* key = reinterpret_cast<const unsigned char*>(key_.data());
  if (EVP_CipherInit_ex(context_, EVP_aes_128_cbc(), nullptr, key, kZeroIv, encrypt ? 1 : 0) != 1) {
    return ERR_CIPHER;
  }
  size_t in_size = in.size();
  // The EVP calls take int lengths, and the buffer needs 16 spare bytes. Padding adds 1 to 16
  // bytes, so 20 plaintext bytes become 32, while decryption never outputs more than it reads.
  if (in_size > static_cast<size_t>(INT_MAX) - 16) return ERR_CIPHER;
  unsigned char* buffer = static_cast<unsigned char*>(malloc(in_size + 16));
  if (buffer == nullptr) {
    if (encrypt) {
      QN_LOG_ERROR("new for out_data fail.");
    } else {
      QN_LOG_ERROR("malloc for out_data fail.");
    }
    return ERR_NEW;
  }
  int written = 0;
  int final_written = 0;
  if (EVP_CipherUpdate(context_, buffer, &written, static_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in_size)) != 1 ||
      EVP_CipherFinal_ex(context_, buffer + written, &final_written) != 1) {
    OPENSSL_cleanse(buffer, in_size + 16);
    free(buffer);
    return ERR_CIPHER;
  }
  out->Adopt(buffer, static_cast<size_t>(written + final_written));
  return ERR_SUCCESS;
}

}  // namespace qn

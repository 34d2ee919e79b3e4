/*
 * Makes and checks the tokens of get_peers answers. Start and Rotate keep two secrets: each
 * rotation moves the current one into old_secret_ and draws a fresh one through the given random
 * source. MakeToken hashes a secret, the address and the port through MakeDhtHash, and TokenMatch
 * accepts a token made under either secret.
 */
#include "kernel/libevent/DhtSecrets.h"

#include <netinet/in.h>
#include <openssl/rand.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "kernel/utils/StringUtils.h"

namespace qn {

void MakeDhtHash(unsigned char* out, int out_len, const void* v1, int len1, const void* v2,
                 int len2, const void* v3, int len3) {
  std::string data;
  data.append(static_cast<const char*>(v1), static_cast<size_t>(len1));
  data.append(static_cast<const char*>(v2), static_cast<size_t>(len2));
  data.append(static_cast<const char*>(v3), static_cast<size_t>(len3));
  std::string digest;
  Md5Digest(data, &digest);
  // The digest is computed even when out_len is 0; only then is |out| left untouched.
  if (out_len <= 0) return;
  memset(out, 0, static_cast<size_t>(out_len));
  size_t n = std::min(static_cast<size_t>(out_len), digest.size());
  memcpy(out, digest.data(), n);
}

int MakeDhtRandomBytes(unsigned char* out, int length) {
  if (length < 0) return -1;
  if (length == 0) return 0;
  // RAND_bytes returns 1 on success; any other result counts as none.
  return RAND_bytes(out, length) == 1 ? length : -1;
}

bool DhtSecrets::Start(int64_t now, int rand_value, const DhtRandomBytes& random_bytes) {
  memset(secret_, 0, sizeof(secret_));
  return Rotate(now, rand_value, random_bytes);
}

bool DhtSecrets::Rotate(int64_t now, int rand_value, const DhtRandomBytes& random_bytes) {
  unsigned char fresh[kDhtSecretSize];
  // Fails before anything changes, so both secrets and the rotate time stay as they were.
  if (!random_bytes || random_bytes(fresh, kDhtSecretSize) != kDhtSecretSize) return false;
  // Maps negatives without overflow: -1 becomes 0 and INT_MIN becomes INT_MAX. Example: rand_value
  // 2000 gives spread 200 and the next rotation 1100 s from now. The delay always lies in 900 to
  // 2699 s.
  int spread = rand_value < 0 ? -(rand_value + 1) : rand_value;
  rotate_time_ = now + 900 + spread % 1800;
  memcpy(old_secret_, secret_, sizeof(secret_));
  memcpy(secret_, fresh, sizeof(secret_));
  return true;
}

bool DhtSecrets::MakeToken(const sockaddr* addr, bool old, unsigned char* token) const {
  const void* ip = nullptr;
  int ip_len = 0;
  int port = 0;
  if (addr->sa_family == AF_INET) {
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(addr);
    ip = &sin->sin_addr;
    ip_len = 4;
    port = ntohs(sin->sin_port);
  } else if (addr->sa_family == AF_INET6) {
    const sockaddr_in6* sin6 = reinterpret_cast<const sockaddr_in6*>(addr);
    ip = &sin6->sin6_addr;
    ip_len = 16;
    port = ntohs(sin6->sin6_port);
  } else {
    return false;
  }
  // The port goes into the hash low byte first, so the token depends on the port as well as the
  // address.
  const unsigned char port_bytes[2] = {static_cast<unsigned char>(port & 0xFF),
                                       static_cast<unsigned char>((port >> 8) & 0xFF)};
  MakeDhtHash(token, kDhtTokenSize, old ? old_secret_ : secret_, kDhtSecretSize, ip, ip_len,
              port_bytes, 2);
  return true;
}

bool DhtSecrets::TokenMatch(const unsigned char* token, int token_len,
                            const sockaddr* addr) const {
  // Only 8-byte tokens can match. The current secret is tried first, then the previous one; an
  // address of another family fails both.
  if (token_len != kDhtTokenSize) return false;
  unsigned char expected[kDhtTokenSize];
  for (bool old : {false, true}) {
    if (MakeToken(addr, old, expected) && memcmp(expected, token, kDhtTokenSize) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace qn

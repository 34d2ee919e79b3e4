// The secrets behind the tokens of get_peers answers. A token is the first
// 8 bytes of an MD5 digest over a secret, the requester's address and its
// port; an announce_peer is taken only with the token of its sender's
// address under the current or the previous secret, so a token stays good
// across one rotation and no longer.
#ifndef QN_LIBEVENT_DHT_SECRETS_H_
#define QN_LIBEVENT_DHT_SECRETS_H_

#include <stdint.h>
#include <sys/socket.h>

#include <functional>

namespace qn {

constexpr int kDhtTokenSize = 8;
constexpr int kDhtSecretSize = 8;

// MD5 over the three buffers in order; the first min(out_len, 16) bytes of
// the digest go to |out| and the bytes beyond 16 are zero.
void MakeDhtHash(unsigned char* out, int out_len, const void* v1, int len1, const void* v2,
                 int len2, const void* v3, int len3);
// Cryptographic random bytes; |length|, or -1 when none can be had.
int MakeDhtRandomBytes(unsigned char* out, int length);

// Fills |out| with |length| random bytes: the length, or -1.
using DhtRandomBytes = std::function<int(unsigned char* out, int length)>;

class DhtSecrets {
 public:
  // Current secret all zero, then one rotation. False when no random bytes
  // could be had.
  bool Start(int64_t now, int rand_value, const DhtRandomBytes& random_bytes);
  // Next rotation at now + 900 + rand_value % 1800; the current secret
  // becomes the previous one and gets 8 new bytes. False (nothing changed)
  // without random bytes.
  bool Rotate(int64_t now, int rand_value, const DhtRandomBytes& random_bytes);
  int64_t rotate_time() const { return rotate_time_; }

  // The token of |addr| (IPv4 or IPv6) under the current (|old| false) or
  // the previous secret; false for another family.
  bool MakeToken(const sockaddr* addr, bool old, unsigned char* token) const;
  // Exactly 8 bytes equal to the token of |addr| under either secret.
  bool TokenMatch(const unsigned char* token, int token_len, const sockaddr* addr) const;

 private:
  unsigned char secret_[kDhtSecretSize] = {};
  unsigned char old_secret_[kDhtSecretSize] = {};
  int64_t rotate_time_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DHT_SECRETS_H_

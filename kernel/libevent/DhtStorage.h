// The peers that other nodes announce to this node, kept per info hash:
// at most 16384 info hashes (the newest first) and 2048 peers each; a peer
// lives 1920 s after its last announce.
#ifndef QN_LIBEVENT_DHT_STORAGE_H_
#define QN_LIBEVENT_DHT_STORAGE_H_

#include <stdint.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "kernel/libevent/DhtMessages.h"

namespace qn {

struct DhtStoredPeer {
  int64_t time = 0;             // last announce
  unsigned char addr[16] = {};  // 4 bytes used for IPv4
  int addr_len = 0;             // 4 or 16
  int port = 0;                 // host byte order
};

struct DhtStoredHash {
  unsigned char info_hash[kDhtIdSize] = {};
  std::vector<DhtStoredPeer> peers;
};

class DhtStorage {
 public:
  static constexpr int kMaxHashes = 16384;
  static constexpr int kMaxPeers = 2048;
  static constexpr int64_t kPeerLifetime = 1920;
  static constexpr int kMaxValues = 50;

  // Stores or renews one peer; false when it is not kept (not a 4 or 16
  // byte address, or a limit is reached).
  bool Store(const unsigned char* info_hash, const unsigned char* addr, int addr_len, int port,
             int64_t now);
  const DhtStoredHash* Find(const unsigned char* info_hash) const;
  // Removes peers last announced more than 1920 s before |now| and the info
  // hashes left without peers.
  void Expire(int64_t now);
  void Clear() { hashes_.clear(); }
  int HashCount() const { return static_cast<int>(hashes_.size()); }

  // The values of a get_peers answer: the compact peers (address, port in
  // network order) of |addr_len| bytes addresses, at most 50, walking the
  // stored list once from index rand_value % count.
  std::vector<std::string> Values(const unsigned char* info_hash, int addr_len,
                                  int rand_value) const;

 private:
  std::list<DhtStoredHash> hashes_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DHT_STORAGE_H_

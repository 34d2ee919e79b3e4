/*
 * Keeps the peers announced per info hash in hashes_, with the newest hash at the front, and
 * answers get_peers from them. Store adds or renews a peer, Expire drops stale peers and the
 * hashes left empty, and Values turns the peers of one address length into compact strings.
 */
#include "kernel/libevent/DhtStorage.h"

#include <string.h>

namespace qn {

bool DhtStorage::Store(const unsigned char* info_hash, const unsigned char* addr, int addr_len,
                       int port, int64_t now) {
  if (addr_len != 4 && addr_len != 16) return false;
  // Find only reads, and the const_cast lets Store change the found entry in place. A new hash is
  // refused once 16384 are held.
  DhtStoredHash* stored = const_cast<DhtStoredHash*>(Find(info_hash));
  if (stored == nullptr) {
    if (HashCount() >= kMaxHashes) return false;
    hashes_.emplace_front();
    stored = &hashes_.front();
    memcpy(stored->info_hash, info_hash, kDhtIdSize);
  }
  // The same address, length and port only renew the time, so a repeated announce never takes a
  // second slot.
  for (DhtStoredPeer& peer : stored->peers) {
    if (peer.port == port && peer.addr_len == addr_len &&
        memcmp(peer.addr, addr, static_cast<size_t>(addr_len)) == 0) {
      peer.time = now;
      return true;
    }
  }
  // Past 2048 peers a new one is refused; no older peer is pushed out.
  if (static_cast<int>(stored->peers.size()) >= kMaxPeers) return false;
  DhtStoredPeer peer;
  peer.time = now;
  memcpy(peer.addr, addr, static_cast<size_t>(addr_len));
  peer.addr_len = addr_len;
  peer.port = port;
  stored->peers.push_back(peer);
  return true;
}

const DhtStoredHash* DhtStorage::Find(const unsigned char* info_hash) const {
  for (const DhtStoredHash& stored : hashes_) {
    if (memcmp(stored.info_hash, info_hash, kDhtIdSize) == 0) return &stored;
  }
  return nullptr;
}

void DhtStorage::Expire(int64_t now) {
  for (auto it = hashes_.begin(); it != hashes_.end();) {
    std::vector<DhtStoredPeer>& peers = it->peers;
    size_t i = 0;
    while (i < peers.size()) {
      if (peers[i].time < now - kPeerLifetime) {
        // Moving the last peer in keeps each removal constant time. i is not advanced, so the
        // moved peer is checked next.
        peers[i] = peers.back();  // the last peer takes its place
        peers.pop_back();
      } else {
        ++i;
      }
    }
    if (peers.empty()) {
      it = hashes_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::string> DhtStorage::Values(const unsigned char* info_hash, int addr_len,
                                            int rand_value) const {
  std::vector<std::string> values;
  const DhtStoredHash* stored = Find(info_hash);
  if (stored == nullptr || stored->peers.empty()) return values;
  size_t count = stored->peers.size();
  // Maps negatives without overflow, so -1 gives 0. Example: 5 peers and rand_value 7 start at
  // index 2 and visit 2, 3, 4, 0, 1. Peers of the other address length are skipped and do not
  // count toward the 50.
  size_t start = static_cast<size_t>(rand_value < 0 ? -(rand_value + 1) : rand_value) % count;
  for (size_t k = 0; k < count && static_cast<int>(values.size()) < kMaxValues; ++k) {
    const DhtStoredPeer& peer = stored->peers[(start + k) % count];
    if (peer.addr_len != addr_len) continue;
    std::string value(reinterpret_cast<const char*>(peer.addr), static_cast<size_t>(addr_len));
    // The port is written high byte first, so port 6881 gives the bytes 0x1A 0xE1.
    value.push_back(static_cast<char>((peer.port >> 8) & 0xFF));
    value.push_back(static_cast<char>(peer.port & 0xFF));
    values.push_back(value);
  }
  return values;
}

}  // namespace qn

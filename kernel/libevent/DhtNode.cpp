/*
 * Runs one DHT node over an IPv4 socket, an IPv6 socket or both. Periodic parses each received
 * datagram, updates the routing tables through NewNode, answers queries and passes replies on to
 * the search set. It then runs the timed jobs: secret rotation, node and storage expiry, search
 * steps, and bucket and neighbourhood upkeep. Finally it reports how long the caller may wait.
 * Clock, random numbers and sending all come from a DhtEnvironment. Init must come before Periodic
 * and Search, and Uninit frees the tables, storage and searches. The Dht* free functions forward
 * to a single process-wide node.
 */
#include "kernel/libevent/DhtNode.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "kernel/platform/OsPlatform.h"

namespace qn {

namespace {

// The parser fills absent id fields with zero bytes, so a match against this array marks a message
// that had no id or no info_hash.
const unsigned char kZeroId[kDhtIdSize] = {};

int MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

// Outgoing transaction ids are 4 bytes: a two-letter kind and two bytes of number. The number is
// copied raw, in the byte order in which it was sent.
bool TidIs(const DhtParsedMessage& m, const char* prefix, unsigned short* number) {
  if (m.tid.length != 4 || memcmp(m.tid.data, prefix, 2) != 0) return false;
  if (number != nullptr) memcpy(number, m.tid.data + 2, 2);
  return true;
}

// The address bytes and their length of an IPv4 or IPv6 socket address.
const unsigned char* AddressBytes(const sockaddr* addr, int* len) {
  // Any family other than AF_INET is read as IPv6; Periodic only lets AF_INET and AF_INET6 senders
  // through.
  if (addr->sa_family == AF_INET) {
    *len = 4;
    return reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr);
  }
  *len = 16;
  return reinterpret_cast<const unsigned char*>(
      &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
}

// The port of an IPv4 or IPv6 socket address, in host byte order.
int SourcePort(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port);
}

// A socket address for |len| (4 or 16) address bytes and a port in network
// byte order given as two bytes.
int CompactToSockaddr(const unsigned char* addr, int len, const unsigned char* port,
                      sockaddr_storage* out) {
  // The storage is zeroed first, so the padding and the IPv6 flow and scope fields are zero. Any
  // |len| other than 4 is treated as 16.
  memset(out, 0, sizeof(*out));
  if (len == 4) {
    sockaddr_in* sin = reinterpret_cast<sockaddr_in*>(out);
    sin->sin_family = AF_INET;
    memcpy(&sin->sin_addr, addr, 4);
    memcpy(&sin->sin_port, port, 2);
    return sizeof(sockaddr_in);
  }
  sockaddr_in6* sin6 = reinterpret_cast<sockaddr_in6*>(out);
  sin6->sin6_family = AF_INET6;
  memcpy(&sin6->sin6_addr, addr, 16);
  memcpy(&sin6->sin6_port, port, 2);
  return sizeof(sockaddr_in6);
}

}  // namespace

DhtEnvironment DhtEnvironment::System() {
  DhtEnvironment env;
  // The clock has whole-second resolution; all timers in DhtNode count in seconds.
  env.now = [] {
    struct timeval tv;
    qn::gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec);
  };
  env.rand = [] { return ::rand(); };
  env.random_bytes = MakeDhtRandomBytes;
  env.send = [](int fd, const void* data, int length, const sockaddr* to, int to_len) {
    return static_cast<int>(
        sendto(fd, data, static_cast<size_t>(length), 0, to, static_cast<socklen_t>(to_len)));
  };
  return env;
}

// Refuses addresses no peer can usefully have. For IPv4 these are port 0, first byte 0, loopback
// (127) and 224 and above. For IPv6 these are port 0, multicast (ff), link-local (fe80::/10), ::
// and ::1, and IPv4-mapped addresses. Example: fe80:: has 0x80 & 0xC0 == 0x80, so it is refused;
// fec0:: gives 0xC0 and passes. Other families count as not martian.
bool DhtIsMartian(const sockaddr* addr, int addr_len) {
  if (addr == nullptr) return true;
  if (addr->sa_family == AF_INET) {
    if (addr_len < static_cast<int>(sizeof(sockaddr_in))) return true;
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(addr);
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&sin->sin_addr);
    return sin->sin_port == 0 || a[0] == 0 || a[0] == 127 || a[0] >= 224;
  }
  if (addr->sa_family == AF_INET6) {
    if (addr_len < static_cast<int>(sizeof(sockaddr_in6))) return true;
    const sockaddr_in6* sin6 = reinterpret_cast<const sockaddr_in6*>(addr);
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&sin6->sin6_addr);
    static const unsigned char kZeroes[16] = {};
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return sin6->sin6_port == 0 || a[0] == 0xFF || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) ||
           (memcmp(a, kZeroes, 15) == 0 && (a[15] == 0 || a[15] == 1)) ||
           memcmp(a, kMapped, 12) == 0;
  }
  return false;
}

// The search set gets a pointer back to this node.
DhtNode::DhtNode(DhtEnvironment env) : env_(std::move(env)), searches_(this) {}

DhtNode::~DhtNode() = default;

void DhtNode::Debug(const char* text) const {
  if (env_.debug) env_.debug(text);
}

DhtTable* DhtNode::TableFor(int family) {
  if (family == AF_INET) return table4_.get();
  if (family == AF_INET6) return table6_.get();
  return nullptr;
}

void DhtNode::FreeAll() {
  table4_.reset();
  table6_.reset();
  storage_.Clear();
  searches_.Reset(0);
}

int DhtNode::Init(int socket4, int socket6, const unsigned char* id,
                  const unsigned char* version) {
  // A second Init without Uninit fails with EBUSY.
  if (running() || table4_ || table6_) {
    errno = EBUSY;
    return -1;
  }
  storage_.Clear();
  searches_.Reset(0);
  if (socket4 >= 0) {
    table4_.reset(new DhtTable(AF_INET));
    if (MakeNonBlocking(socket4) < 0) {
      // errno is saved because FreeAll may overwrite it before the caller sees the failure.
      int saved = errno;
      FreeAll();
      errno = saved;
      return -1;
    }
  }
  if (socket6 >= 0) {
    table6_.reset(new DhtTable(AF_INET6));
    if (MakeNonBlocking(socket6) < 0) {
      int saved = errno;
      FreeAll();
      errno = saved;
      return -1;
    }
  }
  memcpy(id_, id, kDhtIdSize);
  has_version_ = version != nullptr;
  if (has_version_) memcpy(version_, version, 4);

  now_ = env_.now();
  grow_time4_ = now_;
  grow_time6_ = now_;
  // Spreads the first upkeep round over 0 to 2 seconds after start.
  confirm_time_ = now_ + env_.rand() % 3;
  unsigned char counter[2];
  // Both the two counter bytes and the token secrets must be obtained; otherwise all state is
  // freed and EIO is returned.
  if (env_.random_bytes(counter, 2) != 2 || !secrets_.Start(now_, env_.rand(), env_.random_bytes)) {
    FreeAll();
    errno = EIO;
    return -1;
  }
  // The two random bytes, high byte first, seed the numbers that the search set uses in its
  // transaction ids.
  searches_.Reset(static_cast<unsigned short>(counter[0] << 8 | counter[1]));
  blacklist_next_ = 0;
  rate_tokens_ = kRateLimit;
  rate_time_ = now_;

  socket4_ = socket4;
  socket6_ = socket6;
  // ExpireNodes also sets expiry_time_, so the first expiry pass comes 120 to 359 seconds after
  // Init.
  if (table4_) ExpireNodes(table4_.get());
  if (table6_) ExpireNodes(table6_.get());
  return 1;
}

int DhtNode::SetSockets(int socket4, int socket6) {
  // A socket that fails leaves both stored sockets unchanged, though the first one may already be
  // non-blocking.
  if ((socket4 >= 0 && MakeNonBlocking(socket4) < 0) ||
      (socket6 >= 0 && MakeNonBlocking(socket6) < 0)) {
    return -1;
  }
  socket4_ = socket4;
  socket6_ = socket6;
  return 0;
}

int DhtNode::Uninit() {
  // Calling it when nothing is set up fails with EINVAL.
  if (!running() && !table4_ && !table6_) {
    errno = EINVAL;
    return -1;
  }
  socket4_ = -1;
  socket6_ = -1;
  FreeAll();
  return 1;
}

bool DhtNode::IsBlacklisted(const sockaddr* addr, int addr_len) const {
  // Entries are compared byte for byte over |addr_len|. Each entry is zero-padded, so a shorter
  // address is compared only on its own bytes.
  if (addr_len <= 0 || addr_len > static_cast<int>(sizeof(sockaddr_storage))) return false;
  for (const sockaddr_storage& entry : blacklist_) {
    if (memcmp(&entry, addr, static_cast<size_t>(addr_len)) == 0) return true;
  }
  return false;
}

void DhtNode::BlacklistNode(const unsigned char* id, const sockaddr* addr, int addr_len) {
  Debug("Blacklisting broken node.");
  if (id != nullptr) {
    DhtTable* table = TableFor(addr->sa_family);
    DhtTableNode* node = FindTableNode(id, addr->sa_family);
    if (node != nullptr) {
      // Setting pinged to 3 makes CountPing raise it to 4. That pings the bucket's cached
      // candidate, and the next ExpireNodes removes the node, since it drops pinged > 3.
      node->pinged = 3;
      CountPing(table, node);
    }
    searches_.DropNode(id);
  }
  // The blacklist is a ring: after kBlacklistSize entries, the oldest entry is overwritten.
  sockaddr_storage& entry = blacklist_[blacklist_next_];
  memset(&entry, 0, sizeof(entry));
  memcpy(&entry, addr,
         static_cast<size_t>(std::min(addr_len, static_cast<int>(sizeof(sockaddr_storage)))));
  blacklist_next_ = (blacklist_next_ + 1) % kBlacklistSize;
}

bool DhtNode::TokenBucket() {
  // Tokens are refilled only once the bucket is empty: 100 per second since the last refill,
  // capped at kRateLimit. Example: empty and 2 seconds later, the refill is 200, capped. Empty
  // again within the same second, the refill is 0 and the request is refused.
  if (rate_tokens_ == 0) {
    int64_t refill = 100 * (now_ - rate_time_);
    rate_tokens_ = static_cast<int>(std::min<int64_t>(kRateLimit, std::max<int64_t>(0, refill)));
    rate_time_ = now_;
  }
  if (rate_tokens_ == 0) return false;
  --rate_tokens_;
  return true;
}

int DhtNode::Send(const void* data, int length, const sockaddr* to, int to_len) {
  // A blacklisted destination fails with EPERM; a family without its socket fails with
  // EAFNOSUPPORT.
  if (IsBlacklisted(to, to_len)) {
    Debug("Attempting to send to blacklisted node.");
    errno = EPERM;
    return -1;
  }
  int fd = -1;
  if (to->sa_family == AF_INET) fd = socket4_;
  if (to->sa_family == AF_INET6) fd = socket6_;
  if (fd < 0) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  return env_.send(fd, data, length, to, to_len);
}

DhtTableNode* DhtNode::FindTableNode(const unsigned char* id, int family) {
  DhtTable* table = TableFor(family);
  return table == nullptr ? nullptr : table->FindNode(id);
}

void DhtNode::PingCached(DhtBucket* bucket) {
  if (!bucket->HasCached()) return;
  // The candidate is copied and cleared before the ping. Its "pn" reply then reaches NewNode with
  // confirm 2 and can take a free slot.
  sockaddr_storage cached = bucket->cached;
  int cached_len = bucket->cached_len;
  bucket->ClearCached();
  static const unsigned char kTid[4] = {'p', 'n', 0, 0};
  SendPing(reinterpret_cast<const sockaddr*>(&cached), cached_len, kTid, 4);
}

void DhtNode::CountPing(DhtTable* table, DhtTableNode* node) {
  node->pinged++;
  node->pinged_time = now_;
  // The third counted ping marks the node as failing, so its bucket's cached candidate is tried as
  // a replacement.
  if (node->pinged >= 3 && table != nullptr) PingCached(&table->Bucket(table->BucketOf(node->id)));
}

// confirm 0 means another node mentioned this one, 1 means it sent us a query, and 2 means it
// answered ours. Only confirm 2 refreshes the bucket time and clears the node's ping count.
void DhtNode::NewNode(const unsigned char* id, const sockaddr* addr, int addr_len, int confirm) {
  DhtTable* table = TableFor(addr->sa_family);
  if (table == nullptr) return;
  if (memcmp(id, id_, kDhtIdSize) == 0) return;
  if (DhtIsMartian(addr, addr_len) || IsBlacklisted(addr, addr_len)) return;
  // Addresses larger than the storage are refused, so the memcpy calls below stay within it.
  if (addr_len > static_cast<int>(sizeof(sockaddr_storage))) return;

  for (;;) {
    int index = table->BucketOf(id);
    DhtBucket& b = table->Bucket(index);
    bool own = table->BucketOf(id_) == index;
    if (confirm == 2) b.time = now_;

    for (DhtTableNode& n : b.nodes) {
      if (memcmp(n.id, id, kDhtIdSize) != 0) continue;
      // A known node gets its address updated only when confirmed or when last seen over 900
      // seconds ago; either way nothing is inserted.
      if (confirm > 0 || n.time < now_ - 900) {
        memset(&n.addr, 0, sizeof(n.addr));
        memcpy(&n.addr, addr, static_cast<size_t>(addr_len));
        n.addr_len = addr_len;
        if (confirm > 0) n.time = now_;
        if (confirm >= 2) {
          n.reply_time = now_;
          n.pinged = 0;
          n.pinged_time = 0;
        }
      }
      return;
    }

    // A node landing in our own bucket marks recent growth. Periodic then runs neighbourhood
    // upkeep for that family for 150 seconds.
    if (own) {
      if (addr->sa_family == AF_INET) grow_time4_ = now_;
      else grow_time6_ = now_;
    }

    DhtTableNode fresh;
    memcpy(fresh.id, id, kDhtIdSize);
    memcpy(&fresh.addr, addr, static_cast<size_t>(addr_len));
    fresh.addr_len = addr_len;
    fresh.time = confirm > 0 ? now_ : 0;
    fresh.reply_time = confirm >= 2 ? now_ : 0;

    for (DhtTableNode& n : b.nodes) {
      // A node that failed three pings and has had 15 seconds to answer is replaced in place.
      if (n.pinged >= 3 && n.pinged_time < now_ - 15) {
        n = fresh;
        return;
      }
    }
    if (static_cast<int>(b.nodes.size()) < kDhtBucketSize) {
      // New nodes go to the front of a bucket that has room.
      b.nodes.insert(b.nodes.begin(), fresh);
      return;
    }

    bool dubious = false;
    // Only the first dubious node not pinged in the last 15 seconds is pinged, one per call.
    for (DhtTableNode& n : b.nodes) {
      if (n.IsGood(now_)) continue;
      dubious = true;
      if (n.pinged_time < now_ - 15) {
        static const unsigned char kTid[4] = {'p', 'n', 0, 0};
        SendPing(reinterpret_cast<const sockaddr*>(&n.addr), n.addr_len, kTid, 4);
        CountPing(table, &n);
        break;
      }
    }

    // Our own bucket is split when all its nodes are good, or when it is the table's only bucket.
    // The loop then retries, because the id may now fall in a bucket with room.
    if (own && (!dubious || table->BucketCount() == 1)) {
      Debug("Splitting.");
      if (SplitBucket(table, index)) continue;
      return;
    }
    // A confirmed address replaces the cached candidate; an unconfirmed one only fills an empty
    // slot.
    if (confirm > 0 || !b.HasCached()) {
      memset(&b.cached, 0, sizeof(b.cached));
      memcpy(&b.cached, addr, static_cast<size_t>(addr_len));
      b.cached_len = addr_len;
    }
    return;
  }
}

bool DhtNode::SplitBucket(DhtTable* table, int index) {
  // A bucket whose split bit is 160 or more is not split, and the node is then dropped.
  if (table->SplitBit(index) >= 160) return false;
  // The cached candidate is pinged and cleared before the split, so it can still join afterwards
  // through its reply.
  PingCached(&table->Bucket(index));
  std::vector<DhtTableNode> moved;
  if (!table->Split(index, &moved)) return false;
  // The nodes that Split hands back are put back into the table through PutAtHead.
  for (const DhtTableNode& n : moved) table->PutAtHead(n);
  return true;
}

void DhtNode::ExpireNodes(DhtTable* table) {
  for (int i = 0; i < table->BucketCount(); ++i) {
    DhtBucket& b = table->Bucket(i);
    size_t before = b.nodes.size();
    b.nodes.erase(std::remove_if(b.nodes.begin(), b.nodes.end(),
                                 [](const DhtTableNode& n) { return n.pinged > 3; }),
                  b.nodes.end());
    // A bucket that lost nodes pings its cached candidate to refill the gap.
    if (b.nodes.size() != before) PingCached(&b);
  }
  // The next expiry pass comes 120 to 359 seconds later.
  expiry_time_ = now_ + 120 + env_.rand() % 240;
}

// Picks a random node of the bucket |bucket| moved as the upkeep asks: to
// the next bucket when it is empty (or by chance), to the previous one when
// that has nodes and the choice so far is empty (or by chance). Answers the
// bucket chosen and sets |*node|, or -1 when that bucket is empty.
int DhtNode::PickNode(DhtTable* table, int bucket, int* node) {
  int q = bucket;
  if (q + 1 < table->BucketCount() &&
      (table->Bucket(q).nodes.empty() || (env_.rand() & 7) == 0)) {
    q = q + 1;
  }
  // This second check uses q as chosen by the first step, so an empty next bucket can still fall
  // back to the previous one.
  if (table->Bucket(q).nodes.empty() || (env_.rand() & 7) == 0) {
    if (bucket > 0 && !table->Bucket(bucket - 1).nodes.empty()) q = bucket - 1;
  }
  int count = static_cast<int>(table->Bucket(q).nodes.size());
  if (count == 0) return -1;
  *node = env_.rand() % count;
  return q;
}

int DhtNode::BucketMaintenance(int family) {
  DhtTable* table = TableFor(family);
  if (table == nullptr) return 0;
  for (int i = 0; i < table->BucketCount(); ++i) {
    // Only buckets with no confirmed reply for 600 seconds are refreshed.
    if (table->Bucket(i).time >= now_ - 600) continue;
    unsigned char target[kDhtIdSize];
    int bit = table->SplitBit(i);
    memcpy(target, table->Bucket(i).first, kDhtIdSize);
    if (bit < 160) {
      unsigned char random[kDhtIdSize];
      if (env_.random_bytes(random, kDhtIdSize) != kDhtIdSize) return 0;
      // The bits before the split bit come from the bucket's first id and the rest are random, so
      // the target lies inside the bucket's range. Example: bit 12 keeps byte 0 and the top four
      // bits of byte 1.
      for (int k = bit; k < 160; ++k) {
        unsigned char mask = static_cast<unsigned char>(0x80 >> (k % 8));
        target[k / 8] = static_cast<unsigned char>((target[k / 8] & ~mask) |
                                                   (random[k / 8] & mask));
      }
    }
    int pick = 0;
    int q = PickNode(table, i, &pick);
    if (q < 0) continue;
    DhtTableNode& n = table->Bucket(q).nodes[static_cast<size_t>(pick)];
    int want = -1;
    if (HasBothSockets()) {
      DhtTable* other = TableFor(family == AF_INET ? AF_INET6 : AF_INET);
      bool thin = other != nullptr &&
                  static_cast<int>(other->Bucket(other->BucketOf(target)).nodes.size()) <
                      kDhtBucketSize;
      // Both families are asked for when the other table's bucket for the target is not full, or
      // on a 1 in 37 chance.
      if (thin || env_.rand() % 37 == 0) want = kDhtWant4 | kDhtWant6;
    }
    Debug("Sending find_node for bucket maintenance.");
    static const unsigned char kTid[4] = {'f', 'n', 0, 0};
    SendFindNode(reinterpret_cast<const sockaddr*>(&n.addr), n.addr_len, kTid, 4, target, want);
    // The query counts as a ping, so a node that never answers climbs towards removal.
    CountPing(table, &n);
    // At most one bucket is refreshed per call, and 1 makes the next round come soon.
    return 1;
  }
  return 0;
}

int DhtNode::NeighbourhoodMaintenance(int family) {
  DhtTable* table = TableFor(family);
  if (table == nullptr) return 0;
  int own = table->BucketOf(id_);
  unsigned char target[kDhtIdSize];
  memcpy(target, id_, kDhtIdSize);
  // Our own id with a random last byte gives a target among our nearest neighbours.
  if (env_.random_bytes(target + kDhtIdSize - 1, 1) != 1) return 0;
  int pick = 0;
  int q = PickNode(table, own, &pick);
  // Finding no node still answers 1, so Periodic schedules the next round within 5 to 24 seconds.
  if (q < 0) return 1;
  DhtTableNode& n = table->Bucket(q).nodes[static_cast<size_t>(pick)];
  Debug("Sending find_node for neighborhood maintenance.");
  static const unsigned char kTid[4] = {'f', 'n', 0, 0};
  SendFindNode(reinterpret_cast<const sockaddr*>(&n.addr), n.addr_len, kTid, 4, target,
               HasBothSockets() ? (kDhtWant4 | kDhtWant6) : -1);
  CountPing(table, &n);
  return 1;
}

int DhtNode::SendPing(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len) {
  char buf[kDhtQueryBufferSize];
  int len = DhtBuildPing(buf, sizeof(buf), id_, tid, tid_len, has_version_ ? version_ : nullptr);
  return len < 0 ? -1 : Send(buf, len, to, to_len);
}

int DhtNode::SendFindNode(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len,
                          const unsigned char* target, int want) {
  char buf[kDhtQueryBufferSize];
  int len = DhtBuildFindNode(buf, sizeof(buf), id_, target, want, tid, tid_len,
                             has_version_ ? version_ : nullptr);
  return len < 0 ? -1 : Send(buf, len, to, to_len);
}

int DhtNode::SendGetPeers(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len,
                          const unsigned char* info_hash, int want) {
  char buf[kDhtQueryBufferSize];
  int len = DhtBuildGetPeers(buf, sizeof(buf), id_, info_hash, want, tid, tid_len,
                             has_version_ ? version_ : nullptr);
  return len < 0 ? -1 : Send(buf, len, to, to_len);
}

int DhtNode::SendAnnouncePeer(const sockaddr* to, int to_len, const unsigned char* tid,
                              int tid_len, const unsigned char* info_hash, int port,
                              const unsigned char* hostaddrs, int hostaddrs_len,
                              const unsigned char* token, int token_len) {
  char buf[kDhtQueryBufferSize];
  int len = DhtBuildAnnouncePeer(buf, sizeof(buf), id_, info_hash, port, hostaddrs,
                                 hostaddrs_len, token, token_len, tid, tid_len,
                                 has_version_ ? version_ : nullptr);
  return len < 0 ? -1 : Send(buf, len, to, to_len);
}

int DhtNode::SendClosestNodes(const sockaddr* to, int to_len, const unsigned char* tid,
                              int tid_len, const unsigned char* target, int want,
                              const unsigned char* info_hash, const unsigned char* token,
                              int token_len) {
  // Without a "want" list, only nodes of the asker's own family are sent.
  if (want < 0) want = to->sa_family == AF_INET ? kDhtWant4 : kDhtWant6;
  std::string nodes;
  std::string nodes6;
  if ((want & kDhtWant4) && table4_) {
    // Each node goes out compact: 20-byte id, 4-byte address and 2-byte port as stored (network
    // order), 26 bytes in all; IPv6 entries take 38.
    for (const DhtTableNode* n : table4_->Closest(target, now_, kDhtBucketSize)) {
      const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(&n->addr);
      nodes.append(reinterpret_cast<const char*>(n->id), kDhtIdSize);
      nodes.append(reinterpret_cast<const char*>(&sin->sin_addr), 4);
      nodes.append(reinterpret_cast<const char*>(&sin->sin_port), 2);
    }
  }
  if ((want & kDhtWant6) && table6_) {
    for (const DhtTableNode* n : table6_->Closest(target, now_, kDhtBucketSize)) {
      const sockaddr_in6* sin6 = reinterpret_cast<const sockaddr_in6*>(&n->addr);
      nodes6.append(reinterpret_cast<const char*>(n->id), kDhtIdSize);
      nodes6.append(reinterpret_cast<const char*>(&sin6->sin6_addr), 16);
      nodes6.append(reinterpret_cast<const char*>(&sin6->sin6_port), 2);
    }
  }
  std::vector<std::string> values;
  if (info_hash != nullptr) {
    const DhtStoredHash* stored = storage_.Find(info_hash);
    if (stored != nullptr && !stored->peers.empty()) {
      // Values are taken only for a get_peers call whose hash has stored peers, in the asker's
      // address size (4 or 16).
      values = storage_.Values(info_hash, to->sa_family == AF_INET ? 4 : 16, env_.rand());
    }
  }
  char buf[kDhtNodesReplyBufferSize];
  int len = DhtBuildNodesReply(
      buf, sizeof(buf), id_, reinterpret_cast<const unsigned char*>(nodes.data()),
      static_cast<int>(nodes.size()), reinterpret_cast<const unsigned char*>(nodes6.data()),
      static_cast<int>(nodes6.size()), token, token_len, values, tid, tid_len,
      has_version_ ? version_ : nullptr);
  return len < 0 ? -1 : Send(buf, len, to, to_len);
}

int DhtNode::SendError(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len,
                       int code, const char* message) {
  char buf[kDhtQueryBufferSize];
  int len = DhtBuildError(buf, sizeof(buf), code, message, tid, tid_len,
                          has_version_ ? version_ : nullptr);
  return len < 0 ? -1 : Send(buf, len, to, to_len);
}

int DhtNode::PingNode(const sockaddr* addr, int addr_len) {
  // The "pn" id makes the reply count as a ping answer, which adds the node with confirm 2.
  static const unsigned char kTid[4] = {'p', 'n', 0, 0};
  return SendPing(addr, addr_len, kTid, 4);
}

int DhtNode::SendBroadcast(const unsigned char* info_hash, int port, const sockaddr* dest,
                           int dest_len, int socket) const {
  char buf[kDhtQueryBufferSize];
  int len = DhtBuildBroadcast(buf, sizeof(buf), id_, info_hash, port,
                              has_version_ ? version_ : nullptr);
  // The message goes straight to env_.send on the caller's socket, so neither the blacklist nor
  // socket4_ or socket6_ are involved.
  return len < 0 ? -1 : env_.send(socket, buf, len, dest, dest_len);
}

int DhtNode::SendBroadcastReply(const unsigned char* info_hash, int port, const sockaddr* dest,
                                int dest_len) {
  char buf[kDhtQueryBufferSize];
  int len = DhtBuildBroadcastReply(buf, sizeof(buf), id_, info_hash, port,
                                   has_version_ ? version_ : nullptr);
  return len < 0 ? -1 : Send(buf, len, dest, dest_len);
}

int DhtNode::Search(const unsigned char* info_hash, int port, int family,
                    const unsigned char* hostaddrs, int hostaddrs_len, DhtCallback callback,
                    void* closure) {
  return searches_.Search(info_hash, port, family, hostaddrs, hostaddrs_len, callback, closure);
}

// Learns the nodes of a nodes reply and, for a search of their family, makes
// the usable ones its entries.
void DhtNode::LearnNodes(const DhtParsedMessage& m, DhtSearchState* search) {
  struct List {
    const DhtField* field;
    int addr_len;
    int family;
  };
  const List lists[2] = {{&m.nodes, 4, AF_INET}, {&m.nodes6, 16, AF_INET6}};
  for (const List& list : lists) {
    // Example: IPv4 entries are 20 + 4 + 2 = 26 bytes, so a 52-byte list holds two nodes; trailing
    // bytes short of a full entry are ignored.
    const int size = kDhtIdSize + list.addr_len + 2;
    for (int i = 0; i + size <= list.field->length; i += size) {
      const unsigned char* ni = list.field->data + i;
      // Our own id is skipped.
      if (memcmp(ni, id_, kDhtIdSize) == 0) continue;
      sockaddr_storage ss;
      int len = CompactToSockaddr(ni + kDhtIdSize, list.addr_len,
                                  ni + kDhtIdSize + list.addr_len, &ss);
      const sockaddr* sa = reinterpret_cast<const sockaddr*>(&ss);
      NewNode(ni, sa, len, 0);
      // Only nodes of the search's family that are usable and not blacklisted become search
      // entries.
      if (search != nullptr && search->family == list.family && !DhtIsMartian(sa, len) &&
          !IsBlacklisted(sa, len)) {
        searches_.InsertNode(search, ni, sa, len, false, nullptr, 0);
      }
    }
  }
}

// Hands on the values of a get_peers answer, leaving out martian peers.
void DhtNode::ReportValues(const DhtParsedMessage& m, const unsigned char* info_hash,
                           DhtCallback callback, void* closure) {
  if (callback == nullptr) return;
  const DhtField* fields[2] = {&m.values, &m.values6};
  for (int f = 0; f < 2; ++f) {
    // IPv4 peers are 6 bytes and IPv6 peers 18: the address followed by a 2-byte port.
    int item = f == 0 ? 6 : 18;
    std::string kept;
    for (int i = 0; i + item <= fields[f]->length; i += item) {
      const unsigned char* peer = fields[f]->data + i;
      sockaddr_storage ss;
      int len = CompactToSockaddr(peer, item - 2, peer + item - 2, &ss);
      if (DhtIsMartian(reinterpret_cast<const sockaddr*>(&ss), len)) continue;
      kept.append(reinterpret_cast<const char*>(peer), static_cast<size_t>(item));
    }
    if (!kept.empty()) {
      // Each family gets its own event, and only when at least one peer was kept.
      callback(closure, f == 0 ? kDhtEventValues : kDhtEventValues6, info_hash, kept.data(),
               static_cast<int>(kept.size()));
    }
  }
}

void DhtNode::HandleReply(const DhtParsedMessage& m, const sockaddr* from, int from_len,
                          DhtCallback callback, void* closure) {
  // Every transaction id we send is 4 bytes, so any other length marks a broken node.
  if (m.tid.length != 4) {
    Debug("Broken node truncates transaction ids.");
    BlacklistNode(m.id, from, from_len);
    return;
  }
  unsigned short number = 0;
  // "pn" answers a ping, "fn" a find_node and "gp" a get_peers; "gp" and "ap" carry the number of
  // a search.
  if (TidIs(m, "pn", nullptr)) {
    NewNode(m.id, from, from_len, 2);
  } else if (TidIs(m, "fn", nullptr) || TidIs(m, "gp", &number)) {
    bool gp = TidIs(m, "gp", nullptr);
    DhtSearchState* search = gp ? searches_.Find(number, from->sa_family) : nullptr;
    // Node lists that are not whole multiples of 26 or 38 bytes get the sender blacklisted.
    if (m.nodes.length % kDhtNodeInfoSize != 0 || m.nodes6.length % kDhtNodeInfo6Size != 0) {
      Debug("Unexpected length for node info.");
      BlacklistNode(m.id, from, from_len);
    } else if (gp && search == nullptr) {
      NewNode(m.id, from, from_len, 1);
    } else {
      NewNode(m.id, from, from_len, 2);
      LearnNodes(m, search);
      // Each useful reply lets the search send its next get_peers queries.
      if (search != nullptr) searches_.SendGetPeers(search, nullptr);
    }
    if (search != nullptr) {
      // The replier is inserted as having answered, with its token for a later announce.
      searches_.InsertNode(search, m.id, from, from_len, true, m.token.data, m.token.length);
      ReportValues(m, search->info_hash, callback, closure);
    }
  } else if (TidIs(m, "ap", &number)) {
    DhtSearchState* search = searches_.Find(number, from->sa_family);
    if (search == nullptr) {
      NewNode(m.id, from, from_len, 1);
    } else {
      NewNode(m.id, from, from_len, 2);
      // An "ap" reply acknowledges our announce to that node.
      searches_.Acked(search, m.id);
      searches_.SendGetPeers(search, nullptr);
    }
  } else {
    Debug("Unexpected reply.");
  }
}

void DhtNode::HandleAnnounce(const DhtParsedMessage& m, const sockaddr* from, int from_len) {
  // The announcer is recorded even when the announce is then refused.
  NewNode(m.id, from, from_len, 1);
  const unsigned char* tid = m.tid.data;
  int tid_len = m.tid.length;
  if (memcmp(m.info_hash, kZeroId, kDhtIdSize) == 0) {
    SendError(from, from_len, tid, tid_len, kDhtErrorProtocol, "Announce_peer with no info_hash");
    return;
  }
  // The token must be one that secrets_ accepts for this source address.
  if (!secrets_.TokenMatch(m.token.data, m.token.length, from)) {
    SendError(from, from_len, tid, tid_len, kDhtErrorProtocol, "Announce_peer with wrong token");
    return;
  }
  // With "implied_port" the announcer stands behind the port it sent from.
  const int port = m.implied_port ? SourcePort(from) : m.port;
  if (port == 0) {
    SendError(from, from_len, tid, tid_len, kDhtErrorProtocol,
              "Announce_peer with forbidden port number");
    return;
  }
  int addr_len = 0;
  const unsigned char* addr = AddressBytes(from, &addr_len);
  // The sender's own address is always stored under the hash with the chosen port.
  storage_.Store(m.info_hash, addr, addr_len, port, now_);
  // The announcer's own addresses: each must be a usable address, and only
  // the first few are taken, so one announce cannot fill the peer list.
  const unsigned char port_bytes[2] = {static_cast<unsigned char>(port >> 8),
                                       static_cast<unsigned char>(port & 0xFF)};
  int taken = 0;
  // Host addresses are read with the sender's address size, so an IPv4 announcer's list is cut
  // into 4-byte addresses.
  for (int i = 0; i + addr_len <= m.hostaddrs.length && taken < kMaxHostAddrsPerAnnounce;
       i += addr_len) {
    sockaddr_storage ss;
    int len = CompactToSockaddr(m.hostaddrs.data + i, addr_len, port_bytes, &ss);
    if (DhtIsMartian(reinterpret_cast<const sockaddr*>(&ss), len)) continue;
    storage_.Store(m.info_hash, m.hostaddrs.data + i, addr_len, port, now_);
    ++taken;
  }
  char buf[kDhtQueryBufferSize];
  int len = DhtBuildPong(buf, sizeof(buf), id_, tid, tid_len, has_version_ ? version_ : nullptr);
  // The pong echoes the announce's transaction id as the acknowledgement.
  if (len > 0) Send(buf, len, from, from_len);
}

void DhtNode::ReportLanPeer(const DhtParsedMessage& m, const sockaddr* from,
                            DhtCallback callback, void* closure) {
  int addr_len = 0;
  const unsigned char* addr = AddressBytes(from, &addr_len);
  unsigned char peer[18];
  memcpy(peer, addr, static_cast<size_t>(addr_len));
  // The swapped port's bytes, low byte first, give the port in network order.
  peer[addr_len] = static_cast<unsigned char>(m.port & 0xFF);
  peer[addr_len + 1] = static_cast<unsigned char>((m.port >> 8) & 0xFF);
  sockaddr_storage ss;
  int len = CompactToSockaddr(peer, addr_len, peer + addr_len, &ss);
  // A swapped port that decodes to 0 makes the peer martian, so nothing is reported.
  if (DhtIsMartian(reinterpret_cast<const sockaddr*>(&ss), len)) return;
  if (callback != nullptr) {
    // The event carries the peer address followed by its port: 6 bytes for IPv4, 18 for IPv6.
    callback(closure, addr_len == 4 ? kDhtEventLanPeer : kDhtEventLanPeer6, m.info_hash, peer,
             addr_len + 2);
  }
}

int DhtNode::Periodic(const void* buf, int length, const sockaddr* from, int from_len,
                      int64_t* wait, DhtCallback callback, void* closure) {
  // Every timer below is compared against this one clock reading per call.
  now_ = env_.now();

  if (buf != nullptr && length > 0) {
    const unsigned char* bytes = static_cast<const unsigned char*>(buf);
    // Datagrams from a martian, non-IP or blacklisted sender are dropped silently, and the timers
    // still run.
    bool drop = from == nullptr || DhtIsMartian(from, from_len) ||
                (from->sa_family != AF_INET && from->sa_family != AF_INET6) ||
                IsBlacklisted(from, from_len);
    if (!drop) {
      // The datagram must be followed by a zero byte in the caller's buffer; otherwise the call
      // fails with EINVAL and skips the timers.
      if (bytes[length] != '\0') {
        Debug("Unterminated message.");
        errno = EINVAL;
        return -1;
      }
      DhtParsedMessage m;
      int type = DhtParseMessage(bytes, length, &m, env_.debug);
      // type < kDhtReply rejects both non-messages and error messages, so incoming errors are
      // dropped; a zero id means the message had no id.
      if (type < kDhtReply || memcmp(m.id, kZeroId, kDhtIdSize) == 0) {
        Debug("Unparseable message.");
      } else if (memcmp(m.id, id_, kDhtIdSize) == 0) {
        Debug("Received message from self.");
      } else if (type >= kDhtPing && !TokenBucket()) {
        Debug("Dropping request due to rate limiting.");
      } else {
        switch (type) {
          case kDhtReply:
            HandleReply(m, from, from_len, callback, closure);
            break;
          case kDhtPing:
            NewNode(m.id, from, from_len, 1);
            {
              char out[kDhtQueryBufferSize];
              // The pong echoes the query's transaction id; without a "t" it is the parser's 16
              // zero bytes.
              int n = DhtBuildPong(out, sizeof(out), id_, m.tid.data, m.tid.length,
                                   has_version_ ? version_ : nullptr);
              if (n > 0) Send(out, n, from, from_len);
            }
            break;
          case kDhtFindNode:
            NewNode(m.id, from, from_len, 1);
            SendClosestNodes(from, from_len, m.tid.data, m.tid.length, m.target, m.want, nullptr,
                             nullptr, 0);
            break;
          case kDhtGetPeers:
            NewNode(m.id, from, from_len, 1);
            if (memcmp(m.info_hash, kZeroId, kDhtIdSize) == 0) {
              SendError(from, from_len, m.tid.data, m.tid.length, kDhtErrorProtocol,
                        "Get_peers with no info_hash");
            } else {
              unsigned char token[kDhtTokenSize];
              // Only get_peers answers carry a token; if MakeToken fails, nothing is sent.
              if (secrets_.MakeToken(from, false, token)) {
                SendClosestNodes(from, from_len, m.tid.data, m.tid.length, m.info_hash, m.want,
                                 m.info_hash, token, kDhtTokenSize);
              }
            }
            break;
          case kDhtAnnouncePeer:
            HandleAnnounce(m, from, from_len);
            break;
          case kDhtBroadcast:
            if (callback != nullptr) {
              // The sender is copied into a zeroed sockaddr_storage, so the callback always gets a
              // full-size address buffer.
              sockaddr_storage copy;
              memset(&copy, 0, sizeof(copy));
              int copy_len = std::min(from_len, static_cast<int>(sizeof(copy)));
              memcpy(&copy, from, static_cast<size_t>(copy_len));
              callback(closure, kDhtEventBroadcast, m.info_hash, &copy, copy_len);
            }
            ReportLanPeer(m, from, callback, closure);
            break;
          case kDhtBroadcastReply:
            ReportLanPeer(m, from, callback, closure);
            break;
          default:
            break;
        }
      }
    }
  }

  if (now_ >= secrets_.rotate_time()) {
    // A failed rotation keeps the secrets; it is tried again next time.
    (void)secrets_.Rotate(now_, env_.rand(), env_.random_bytes);
  }
  if (now_ >= expiry_time_) {
    if (table4_) ExpireNodes(table4_.get());
    if (table6_) ExpireNodes(table6_.get());
    // With no tables ExpireNodes never runs, so the expiry time is moved on here, or this block
    // would run on every call.
    if (!table4_ && !table6_) expiry_time_ = now_ + 120 + env_.rand() % 240;
    storage_.Expire(now_);
    searches_.Expire(now_);
  }
  searches_.RunDue(callback, closure);
  if (now_ >= confirm_time_) {
    int soon = 0;
    // Neighbourhood upkeep runs only when no bucket needed a refresh and the table grew in our own
    // bucket within 150 seconds.
    soon |= BucketMaintenance(AF_INET);
    soon |= BucketMaintenance(AF_INET6);
    if (!soon) {
      if (grow_time4_ >= now_ - 150) soon |= NeighbourhoodMaintenance(AF_INET);
      if (grow_time6_ >= now_ - 150) soon |= NeighbourhoodMaintenance(AF_INET6);
    }
    // Example: a query sent puts the next round 5 to 24 seconds ahead; otherwise it is 60 to 179
    // seconds ahead.
    confirm_time_ = soon ? now_ + 5 + env_.rand() % 20 : now_ + 60 + env_.rand() % 120;
  }

  if (wait != nullptr) {
    // The wait is the time to the sooner of the next upkeep round and the next due search, and
    // never negative.
    int64_t w = confirm_time_ > now_ ? confirm_time_ - now_ : 0;
    if (searches_.has_search_time()) {
      int64_t s = searches_.search_time() > now_ ? searches_.search_time() - now_ : 0;
      w = std::min(w, s);
    }
    *wait = w;
  }
  return 1;
}

DhtNode* DhtProcessNode() {
  // Created on the first call and shared by every Dht* free function, so the process runs exactly
  // one node.
  static DhtNode node(DhtEnvironment::System());
  return &node;
}

int DhtInit(int socket4, int socket6, const unsigned char* id, const unsigned char* version) {
  return DhtProcessNode()->Init(socket4, socket6, id, version);
}

int DhtSetSockets(int socket4, int socket6) {
  return DhtProcessNode()->SetSockets(socket4, socket6);
}

int DhtUninit() { return DhtProcessNode()->Uninit(); }

int DhtPeriodic(const void* buf, int length, const sockaddr* from, int from_len, int64_t* wait,
                DhtCallback callback, void* closure) {
  return DhtProcessNode()->Periodic(buf, length, from, from_len, wait, callback, closure);
}

int DhtPingNode(const sockaddr* addr, int addr_len) {
  return DhtProcessNode()->PingNode(addr, addr_len);
}

int DhtSendBroadcast(const unsigned char* info_hash, int port, const sockaddr* dest,
                     int dest_len, int socket) {
  return DhtProcessNode()->SendBroadcast(info_hash, port, dest, dest_len, socket);
}

int DhtSendBroadcastReply(const unsigned char* info_hash, int port, const sockaddr* dest,
                          int dest_len) {
  return DhtProcessNode()->SendBroadcastReply(info_hash, port, dest, dest_len);
}

int DhtSearch(const unsigned char* info_hash, int port, int family,
              const unsigned char* hostaddrs, int hostaddrs_len, DhtCallback callback,
              void* closure) {
  return DhtProcessNode()->Search(info_hash, port, family, hostaddrs, hostaddrs_len, callback,
                                  closure);
}

}  // namespace qn

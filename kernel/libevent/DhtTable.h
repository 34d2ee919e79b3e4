// The routing table of one address family: buckets of at most 8 nodes that
// cover the 160-bit id space in ascending order of their first ids. This
// class holds the data and the pure decisions (which bucket holds an id,
// where a bucket splits, which nodes are good, which are closest); sending
// pings and learning nodes is the node's business (DhtNode).
#ifndef QN_LIBEVENT_DHT_TABLE_H_
#define QN_LIBEVENT_DHT_TABLE_H_

#include <stdint.h>
#include <sys/socket.h>

#include <vector>

#include "kernel/libevent/DhtMessages.h"

namespace qn {

constexpr int kDhtBucketSize = 8;

// Good: pinged at most 2 times since its last reply, a reply within 7200 s
// and a message within 900 s.
struct DhtTableNode {
  unsigned char id[kDhtIdSize] = {};
  sockaddr_storage addr = {};
  int addr_len = 0;
  int64_t time = 0;         // last query or reply from it; 0 when only learnt
  int64_t reply_time = 0;   // last reply from it
  int64_t pinged_time = 0;  // last query sent to it
  int pinged = 0;           // queries sent since its last reply

  bool IsGood(int64_t now) const;
};

struct DhtBucket {
  int family = 0;
  unsigned char first[kDhtIdSize] = {};
  int64_t time = 0;                 // last reply from one of its nodes
  std::vector<DhtTableNode> nodes;  // the newest first
  sockaddr_storage cached = {};     // a candidate for a freed place; family 0 = none
  int cached_len = 0;

  bool HasCached() const { return cached.ss_family != 0; }
  void ClearCached();
};

// -1 when |a| is closer to |target| than |b|, 0 when equal, 1 otherwise
// (exclusive-or distance, big-endian).
int DhtXorCompare(const unsigned char* target, const unsigned char* a, const unsigned char* b);
// Index of the last set bit counting from 0 at the top bit of byte 0; -1 for
// an id of zero bytes.
int DhtLowBit(const unsigned char* id);

class DhtTable {
 public:
  explicit DhtTable(int family);

  int family() const { return family_; }
  int BucketCount() const { return static_cast<int>(buckets_.size()); }
  DhtBucket& Bucket(int index) { return buckets_[static_cast<size_t>(index)]; }
  const DhtBucket& Bucket(int index) const { return buckets_[static_cast<size_t>(index)]; }

  // The last bucket whose first id is not greater than |id|.
  int BucketOf(const unsigned char* id) const;
  // The bit at which |index| splits: one more than the larger low bit of its
  // first id and the next bucket's; 160 or more means it cannot split.
  int SplitBit(int index) const;
  // Inserts the new bucket after |index| (same family and time) and answers
  // the nodes taken out of |index|; the caller puts them back. False, with
  // nothing changed, when the bucket cannot split.
  bool Split(int index, std::vector<DhtTableNode>* moved);

  // The node with |id| in its bucket, or null.
  DhtTableNode* FindNode(const unsigned char* id);
  // Puts |node| at the head of the bucket of its id, whatever its count.
  void PutAtHead(const DhtTableNode& node);

  // Up to |count| good nodes of the bucket of |target| and its two
  // neighbours, closest first, no id twice.
  std::vector<const DhtTableNode*> Closest(const unsigned char* target, int64_t now,
                                           int count) const;

 private:
  int family_;
  std::vector<DhtBucket> buckets_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DHT_TABLE_H_

/*
 * Keeps one family's routing table as a vector of buckets sorted by first id; bucket 0 starts at
 * the zero id made by the constructor. BucketOf finds a bucket by scanning these starts, and Split
 * inserts a new start right after the bucket it splits. Closest reads the bucket of a target and
 * its two neighbours.
 */
#include "kernel/libevent/DhtTable.h"

#include <string.h>

#include <algorithm>

namespace qn {

bool DhtTableNode::IsGood(int64_t now) const {
  // Example: at now 10000, a node with reply_time 3000 and time 9200 is good unless it has been
  // pinged 3 or more times.
  return pinged <= 2 && reply_time >= now - 7200 && time >= now - 900;
}

void DhtBucket::ClearCached() {
  memset(&cached, 0, sizeof(cached));
  cached_len = 0;
}

int DhtXorCompare(const unsigned char* target, const unsigned char* a, const unsigned char* b) {
  for (int i = 0; i < kDhtIdSize; ++i) {
    unsigned char xa = a[i] ^ target[i];
    unsigned char xb = b[i] ^ target[i];
    // The first differing byte decides, so the comparison is big-endian over the whole id.
    if (xa != xb) return xa < xb ? -1 : 1;
  }
  return 0;
}

int DhtLowBit(const unsigned char* id) {
  // Example: an id whose only set bit is the low bit of byte 19 gives 159; one with only 0x80 in
  // byte 0 gives 0.
  int i = kDhtIdSize - 1;
  while (i >= 0 && id[i] == 0) --i;
  if (i < 0) return -1;
  int j = 7;
  while ((id[i] & (0x80 >> j)) == 0) --j;
  return 8 * i + j;
}

DhtTable::DhtTable(int family) : family_(family) {
  DhtBucket first;
  first.family = family;
  buckets_.push_back(first);
}

int DhtTable::BucketOf(const unsigned char* id) const {
  int found = 0;
  // Bucket 0 is the fallback, and the scan stops at the first start greater than |id|.
  for (int i = 1; i < BucketCount(); ++i) {
    if (memcmp(buckets_[static_cast<size_t>(i)].first, id, kDhtIdSize) > 0) break;
    found = i;
  }
  return found;
}

int DhtTable::SplitBit(int index) const {
  int bit = DhtLowBit(Bucket(index).first);
  int next = index + 1 < BucketCount() ? DhtLowBit(Bucket(index + 1).first) : -1;
  // With a single bucket starting at zero, both low bits are -1. The first split is then at bit 0,
  // and the new bucket starts at 0x80 followed by zeros.
  return std::max(bit, next) + 1;
}

bool DhtTable::Split(int index, std::vector<DhtTableNode>* moved) {
  int bit = SplitBit(index);
  if (bit >= 160) return false;
  DhtBucket fresh;
  fresh.family = family_;
  fresh.time = Bucket(index).time;
  memcpy(fresh.first, Bucket(index).first, kDhtIdSize);
  fresh.first[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
  // Every node leaves the old bucket, which keeps its time and cache. The caller puts them back,
  // so each lands in whichever half now covers its id.
  moved->swap(Bucket(index).nodes);
  Bucket(index).nodes.clear();
  buckets_.insert(buckets_.begin() + index + 1, fresh);
  return true;
}

DhtTableNode* DhtTable::FindNode(const unsigned char* id) {
  DhtBucket& b = Bucket(BucketOf(id));
  for (DhtTableNode& n : b.nodes) {
    if (memcmp(n.id, id, kDhtIdSize) == 0) return &n;
  }
  return nullptr;
}

void DhtTable::PutAtHead(const DhtTableNode& node) {
  DhtBucket& b = Bucket(BucketOf(node.id));
  b.nodes.insert(b.nodes.begin(), node);
}

std::vector<const DhtTableNode*> DhtTable::Closest(const unsigned char* target, int64_t now,
                                                   int count) const {
  std::vector<const DhtTableNode*> kept;
  int index = BucketOf(target);
  // Only these three buckets are read, so fewer than |count| nodes may come back even when other
  // buckets hold good ones.
  const int candidates[3] = {index, index + 1, index - 1};
  for (int c : candidates) {
    if (c < 0 || c >= BucketCount()) continue;
    for (const DhtTableNode& n : Bucket(c).nodes) {
      if (!n.IsGood(now)) continue;
      bool repeated = false;
      for (const DhtTableNode* k : kept) {
        if (memcmp(k->id, n.id, kDhtIdSize) == 0) repeated = true;
      }
      if (repeated) continue;
      auto pos = kept.begin();
      while (pos != kept.end() && DhtXorCompare(target, (*pos)->id, n.id) <= 0) ++pos;
      if (pos - kept.begin() >= count) continue;
      kept.insert(pos, &n);
      if (static_cast<int>(kept.size()) > count) kept.pop_back();
    }
  }
  return kept;
}

}  // namespace qn

/*
 * Stores the counters in one vector of int32. It builds them from the remote_vclock column's
 * little-endian bytes, from a row's local counter followed by those bytes, or by scattering source
 * counters through a position map into another tree's order. The stored form leaves out counter 0.
 * remote_vclock exposes the vector's own memory from index 1, which the build allows only on
 * little-endian targets, while RemoteVClockBlob encodes the bytes one by one. Compare and Merge
 * read missing counters as 0 through at.
 */
#include "kernel/utils/VClock.h"

#include <algorithm>

namespace qn {

namespace {

// Counter |index| of a remote_vclock value: 4 bytes, least significant first.
int32_t ReadCounter(const void* blob, int index) {
  const unsigned char* p = static_cast<const unsigned char*>(blob) + 4 * index;
  // Bytes 01 02 00 00 give 0x0201 = 513; bytes FF FF FF FF give -1 after the cast to int32_t.
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

int BlobCounters(const void* blob, int length) {
  if (blob == nullptr || length <= 0) return 0;
  // Integer division drops a trailing partial counter: a length of 10 gives 2 counters.
  return length / 4;
}

bool IsValidTarget(const std::vector<int32_t>& map, size_t source, int count) {
  // Rejects a source that has no map entry, and entries that are negative or point past the clock.
  return source < map.size() && map[source] >= 0 && map[source] < count;
}

}  // namespace

VClock::VClock() = default;

VClock::VClock(const void* blob, int length) : values_(BlobCounters(blob, length)) {
  for (int i = 0; i < count(); ++i) values_[i] = ReadCounter(blob, i);
}

VClock::VClock(int32_t local, const void* blob, int length)
    : values_(BlobCounters(blob, length) + 1) {
  values_[0] = local;
  // Blob counter i-1 goes to position i, because position 0 holds the local counter.
  for (int i = 1; i < count(); ++i) values_[i] = ReadCounter(blob, i - 1);
}

VClock::VClock(int32_t local, const void* blob, int length, const std::vector<int32_t>& map,
               int count)
    : values_(std::max(count, 0)) {
  if (IsValidTarget(map, 0, this->count())) values_[map[0]] = local;
  int n = BlobCounters(blob, length);
  for (int i = 0; i < n; ++i) {
    // Map entry i+1 belongs to blob counter i; entry 0 belongs to the local counter.
    if (IsValidTarget(map, i + 1, this->count())) values_[map[i + 1]] = ReadCounter(blob, i);
  }
}

VClock::VClock(const int32_t* elements, int size, const std::vector<int32_t>& map, int count)
    : values_(std::max(count, 0)) {
  // A null elements pointer leaves every counter at 0.
  for (int i = 0; elements != nullptr && i < size; ++i) {
    if (IsValidTarget(map, i, this->count())) values_[map[i]] = elements[i];
  }
}

VClock::VClock(const std::vector<int32_t>& counters) : values_(counters) {}

void VClock::set(int i, int32_t value) {
  if (i < 0) return;
  // Growth fills the new positions with 0, the same value that at reports for them.
  if (i >= count()) values_.resize(i + 1);
  values_[i] = value;
}

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "remote_vclock() hands out the counters' memory as the stored form"
#endif

const void* VClock::remote_vclock() const {
  // Points into values_, so the pointer holds only until the clock is resized or destroyed.
  return count() > 1 ? static_cast<const void*>(values_.data() + 1) : nullptr;
}

int VClock::remote_vclock_size() const { return count() > 1 ? (count() - 1) * 4 : 0; }

std::string VClock::RemoteVClockBlob() const {
  std::string out;
  for (int i = 1; i < count(); ++i) {
    uint32_t v = static_cast<uint32_t>(values_[i]);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  }
  return out;
}

int VClock::Compare(const VClock& other) const {
  int n = std::max(count(), other.count());
  int verdict = kEqual;
  for (int i = 0; i < n; ++i) {
    int32_t a = at(i);
    int32_t b = other.at(i);
    // (3,1) against (2,4): position 0 says newer and position 1 says older, giving kConflict.
    // (1,0) against (1) is kEqual, because the missing counter reads as 0.
    int step = a < b ? kOlder : (a > b ? kNewer : kEqual);
    if (verdict == kEqual) {
      verdict = step;
    } else if (step != kEqual && step != verdict) {
      return kConflict;
    }
  }
  return verdict;
}

void VClock::Merge(const VClock& other) {
  // Resizing first lets the loop cover every position of both clocks; at reads positions past the
  // other clock's end as 0.
  if (other.count() > count()) values_.resize(other.values_.size());
  for (int i = 0; i < count(); ++i) values_[i] = std::max(values_[i], other.at(i));
}

}  // namespace qn

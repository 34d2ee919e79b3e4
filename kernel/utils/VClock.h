// The vector clock of one file: one signed 32-bit counter per tree of the
// sync. Counter 0 belongs to the tree the file's row lives in; counters 1, 2,
// ... to the other trees of the sync in ascending order of their Tree row id.
// A missing trailing counter counts as 0.
#ifndef QN_UTILS_VCLOCK_H_
#define QN_UTILS_VCLOCK_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace qn {

class VClock {
 public:
  // Results of Compare.
  enum {
    kEqual = 0,
    kOlder = 1,     // every counter of this at most the other's, one smaller
    kNewer = 2,     // the reverse
    kConflict = 3,  // each side has a counter larger than the other's
  };

  // An empty clock (no counters).
  VClock();
  // |length| / 4 counters read from a remote_vclock column value (4 bytes
  // each, signed, least significant byte first; a trailing partial counter is
  // ignored).
  VClock(const void* blob, int length);
  // The local counter followed by the counters of a remote_vclock value.
  VClock(int32_t local, const void* blob, int length);
  // A row's clock moved into another tree's order: |count| counters, all 0
  // except position map[0] = local and position map[i] = blob counter i-1.
  // A source counter without a map entry, or whose entry is negative or not
  // below |count|, is dropped.
  VClock(int32_t local, const void* blob, int length,
         const std::vector<int32_t>& map, int count);
  // A peer's clock moved into this device's order: |count| counters, all 0
  // except position map[i] = elements[i]; the same dropping rule applies.
  VClock(const int32_t* elements, int size, const std::vector<int32_t>& map,
         int count);
  // A clock with exactly these counters.
  explicit VClock(const std::vector<int32_t>& counters);

  int count() const { return static_cast<int>(values_.size()); }
  // The i-th counter; 0 for a position at or beyond count() (and below 0).
  int32_t at(int i) const { return (i >= 0 && i < count()) ? values_[i] : 0; }
  int32_t operator[](int i) const { return at(i); }
  // Sets the i-th counter, growing the clock with zeros when needed.
  void set(int i, int32_t value);

  // The bytes to store in the remote_vclock column (counters 1 and up);
  // null with size 0 when the clock has at most one counter.
  const void* remote_vclock() const;
  int remote_vclock_size() const;
  // The same bytes as a string (encoded explicitly, byte order independent).
  std::string RemoteVClockBlob() const;

  // kEqual, kOlder, kNewer or kConflict; counters beyond a clock's count are 0.
  int Compare(const VClock& other) const;
  // This becomes the element-wise maximum of both clocks; grows to the
  // other's count when that is larger.
  void Merge(const VClock& other);

  std::vector<int32_t> ToVector() const { return values_; }

 private:
  std::vector<int32_t> values_;
};

}  // namespace qn

#endif  // QN_UTILS_VCLOCK_H_

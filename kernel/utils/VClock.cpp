#include "kernel/utils/VClock.h"

#include <string.h>

#include <algorithm>

namespace qn {

namespace {

// Counter |index| of a remote_vclock value: 4 bytes, least significant first.
int32_t ReadCounter(const void* blob, int index) {
  const unsigned char* p = static_cast<const unsigned char*>(blob) + 4 * index;
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

int BlobCounters(const void* blob, int length) {
  if (blob == nullptr || length <= 0) return 0;
  return length / 4;
}

bool IsValidTarget(const std::vector<int32_t>& map, size_t source, int count) {
  return source < map.size() && map[source] >= 0 && map[source] < count;
}

}  // namespace

VClock::VClock() : data_(nullptr), count_(0) {}

VClock::VClock(const void* blob, int length) : data_(nullptr), count_(0) {
  int n = BlobCounters(blob, length);
  Reset(n);
  for (int i = 0; i < n; ++i) data_[i] = ReadCounter(blob, i);
}

VClock::VClock(int32_t local, const void* blob, int length)
    : data_(nullptr), count_(0) {
  int n = BlobCounters(blob, length);
  Reset(n + 1);
  data_[0] = local;
  for (int i = 0; i < n; ++i) data_[i + 1] = ReadCounter(blob, i);
}

VClock::VClock(int32_t local, const void* blob, int length,
               const std::vector<int32_t>& map, int count)
    : data_(nullptr), count_(0) {
  Reset(std::max(count, 0));
  if (IsValidTarget(map, 0, count_)) data_[map[0]] = local;
  int n = BlobCounters(blob, length);
  for (int i = 0; i < n; ++i) {
    if (IsValidTarget(map, i + 1, count_)) data_[map[i + 1]] = ReadCounter(blob, i);
  }
}

VClock::VClock(const int32_t* elements, int size, const std::vector<int32_t>& map,
               int count)
    : data_(nullptr), count_(0) {
  Reset(std::max(count, 0));
  for (int i = 0; elements != nullptr && i < size; ++i) {
    if (IsValidTarget(map, i, count_)) data_[map[i]] = elements[i];
  }
}

VClock::VClock(const std::vector<int32_t>& counters) : data_(nullptr), count_(0) {
  Reset(static_cast<int>(counters.size()));
  for (int i = 0; i < count_; ++i) data_[i] = counters[i];
}

VClock::VClock(const VClock& other) : data_(nullptr), count_(0) {
  Reset(other.count_);
  if (count_ > 0) memcpy(data_, other.data_, sizeof(int32_t) * count_);
}

VClock::VClock(VClock&& other) noexcept : data_(other.data_), count_(other.count_) {
  other.data_ = nullptr;
  other.count_ = 0;
}

VClock& VClock::operator=(const VClock& other) {
  if (this != &other) {
    Reset(other.count_);
    if (count_ > 0) memcpy(data_, other.data_, sizeof(int32_t) * count_);
  }
  return *this;
}

VClock& VClock::operator=(VClock&& other) noexcept {
  if (this != &other) {
    delete[] data_;
    data_ = other.data_;
    count_ = other.count_;
    other.data_ = nullptr;
    other.count_ = 0;
  }
  return *this;
}

VClock::~VClock() { delete[] data_; }

void VClock::Reset(int count) {
  delete[] data_;
  data_ = nullptr;
  count_ = 0;
  if (count > 0) {
    data_ = new int32_t[count]();
    count_ = count;
  }
}

void VClock::set(int i, int32_t value) {
  if (i < 0) return;
  if (i >= count_) {
    int32_t* grown = new int32_t[i + 1]();
    if (count_ > 0) memcpy(grown, data_, sizeof(int32_t) * count_);
    delete[] data_;
    data_ = grown;
    count_ = i + 1;
  }
  data_[i] = value;
}

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "remote_vclock() hands out the counters' memory as the stored form"
#endif

const void* VClock::remote_vclock() const {
  return count_ > 1 ? static_cast<const void*>(data_ + 1) : nullptr;
}

int VClock::remote_vclock_size() const { return count_ > 1 ? (count_ - 1) * 4 : 0; }

std::string VClock::RemoteVClockBlob() const {
  std::string out;
  for (int i = 1; i < count_; ++i) {
    uint32_t v = static_cast<uint32_t>(data_[i]);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  }
  return out;
}

int VClock::Compare(const VClock& other) const {
  int n = std::max(count_, other.count_);
  int verdict = kEqual;
  for (int i = 0; i < n; ++i) {
    int32_t a = at(i);
    int32_t b = other.at(i);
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
  if (other.count_ > count_) set(other.count_ - 1, at(other.count_ - 1));
  for (int i = 0; i < count_; ++i) data_[i] = std::max(data_[i], other.at(i));
}

std::vector<int32_t> VClock::ToVector() const {
  return std::vector<int32_t>(data_, data_ + count_);
}

}  // namespace qn

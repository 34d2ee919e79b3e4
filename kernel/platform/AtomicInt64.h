// A 64-bit counter shared between threads, and interlocked 32-bit adds.
#ifndef QN_PLATFORM_ATOMIC_INT64_H_
#define QN_PLATFORM_ATOMIC_INT64_H_

#include <stdint.h>

#include <atomic>

namespace qn {

class AtomicInt64 {
 public:
  explicit AtomicInt64(int64_t value = 0) : value_(value) {}

  AtomicInt64(const AtomicInt64&) = delete;
  AtomicInt64& operator=(const AtomicInt64&) = delete;

  void Set(int64_t value) { value_.store(value); }
  // Adds |delta|; returns the value before the addition.
  int64_t FetchAndAdd(int64_t delta) { return value_.fetch_add(delta); }
  // Readers never see half of an update.
  int64_t Get() const { return value_.load(); }

 private:
  std::atomic<int64_t> value_;
};

// Interlocked add of |delta| (or of -|delta|) to |*counter|; each returns the
// value before the change.
int32_t AtomicAdd(int32_t* counter, int32_t delta);
int32_t AtomicSubtract(int32_t* counter, int32_t delta);

}  // namespace qn

#endif  // QN_PLATFORM_ATOMIC_INT64_H_

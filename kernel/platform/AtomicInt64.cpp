/*
 * Interlocked 32-bit add and subtract through GCC atomic builtins with sequentially consistent
 * ordering.
 */
#include "kernel/platform/AtomicInt64.h"

namespace qn {

int32_t AtomicAdd(int32_t* counter, int32_t delta) {
  return __atomic_fetch_add(counter, delta, __ATOMIC_SEQ_CST);
}

int32_t AtomicSubtract(int32_t* counter, int32_t delta) {
  return __atomic_fetch_sub(counter, delta, __ATOMIC_SEQ_CST);
}

}  // namespace qn

// The not-started refusal that the facade's operations share. Internal to
// the facade's sources.
#ifndef QN_QUOREL_KERNEL_GUARD_H_
#define QN_QUOREL_KERNEL_GUARD_H_

#include "kernel/QuorelKernel.h"
#include "kernel/platform/RwLock.h"
#include "kernel/utils/Log.h"

namespace qn {

// Holds the kernel lock shared for the operation's whole run. ok() is false
// when the kernel is not started; the refusal is logged then, naming the
// operation.
class QuorelKernel::Guard {
 public:
  // |full_stop|: the refusal's line ends with ".".
  Guard(QuorelKernel* kernel, const char* name, bool full_stop = false)
      : lock_(&kernel->lock_) {
    ok_ = kernel->started();
    if (!ok_) QN_LOG_ERROR("You can not call %s before call startup%s", name, full_stop ? "." : "");
  }
  bool ok() const { return ok_; }

 private:
  RwLockSharedGuard lock_;
  bool ok_ = false;
};

// The refusal of the operations that read the started flag without the lock.
// |line| is the whole log line.
inline bool StartedOrLog(const QuorelKernel* kernel, const char* line) {
  if (kernel->started()) return true;
  QN_LOG_ERROR("%s", line);
  return false;
}

}  // namespace qn

#endif  // QN_QUOREL_KERNEL_GUARD_H_

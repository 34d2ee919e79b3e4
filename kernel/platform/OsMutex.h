// A mutex that its owning thread may take again, and its scoped lock.
#ifndef QN_PLATFORM_OS_MUTEX_H_
#define QN_PLATFORM_OS_MUTEX_H_

#include <pthread.h>

namespace qn {

class OsMutex {
 public:
  OsMutex();   // runs Initialize
  ~OsMutex();  // runs Destroy

  OsMutex(const OsMutex&) = delete;
  OsMutex& operator=(const OsMutex&) = delete;

  // Each returns 0. Acquire may be called again by the thread that holds the
  // mutex; it must then Release as many times.
  int Initialize();
  int Destroy();
  int Acquire();
  int Release();

 private:
  pthread_mutex_t mutex_;
  bool initialized_ = false;
};

// Holds |mutex| from construction to destruction.
class MutexAuto {
 public:
  explicit MutexAuto(OsMutex* mutex) : mutex_(mutex) { mutex_->Acquire(); }
  ~MutexAuto() { mutex_->Release(); }

  MutexAuto(const MutexAuto&) = delete;
  MutexAuto& operator=(const MutexAuto&) = delete;

 private:
  OsMutex* mutex_;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_MUTEX_H_

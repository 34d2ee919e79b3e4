/*
 * Wraps a pthread mutex; the constructor and destructor run Initialize and Destroy, and the
 * initialized_ flag turns repeated calls of either into no-ops.
 */
#include "kernel/platform/OsMutex.h"

namespace qn {

OsMutex::OsMutex() { Initialize(); }

OsMutex::~OsMutex() { Destroy(); }

int OsMutex::Initialize() {
  if (initialized_) return 0;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The recursive type lets the holding thread lock again, as the header promises.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
  initialized_ = true;
  return 0;
}

int OsMutex::Destroy() {
  if (!initialized_) return 0;
  pthread_mutex_destroy(&mutex_);
  initialized_ = false;
  return 0;
}

int OsMutex::Acquire() {
  pthread_mutex_lock(&mutex_);
  return 0;
}

int OsMutex::Release() {
  pthread_mutex_unlock(&mutex_);
  return 0;
}

}  // namespace qn

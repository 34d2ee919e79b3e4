/*
 * A mutex guards a flag and its condition variable: Signal sets the flag and wakes every waiter,
 * Wait returns once it is set, and only Initialize can clear it.
 */
#include "kernel/platform/OsEvent.h"

namespace qn {

int OsEvent::Initialize(bool initially_set) {
  std::lock_guard<std::mutex> hold(mutex_);
  initialized_ = true;
  set_ = initially_set;
  return 0;
}

int OsEvent::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  if (!initialized_) return -1;
  cv_.wait(hold, [this] { return set_; });
  return 0;
}

int OsEvent::Signal() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!initialized_) return -1;
  set_ = true;
  cv_.notify_all();
  return 0;
}

int OsEvent::Destroy() {
  std::lock_guard<std::mutex> hold(mutex_);
  initialized_ = false;
  return 0;
}

}  // namespace qn

/*
 * Keeps all lock state in plain counters under one mutex. Readers wait on readers_cv_, while
 * writers and Destroy wait on writers_cv_. Each release wakes whichever side may now proceed.
 */
#include "kernel/platform/RwLock.h"

namespace qn {

RwLock::RwLock() { Initialize(); }

RwLock::~RwLock() { Destroy(); }

int RwLock::Initialize() {
  std::lock_guard<std::mutex> hold(mutex_);
  readers_ = 0;
  writers_waiting_ = 0;
  writer_inside_ = false;
  return 0;
}

int RwLock::Destroy() {
  std::unique_lock<std::mutex> hold(mutex_);
  writers_cv_.wait(hold, [this] { return readers_ == 0 && !writer_inside_; });
  return 0;
}

int RwLock::AcquireShared() {
  std::unique_lock<std::mutex> hold(mutex_);
  // A queued writer (writers_waiting_ > 0) holds back new readers, which is what gives writers
  // priority.
  readers_cv_.wait(hold, [this] { return !writer_inside_ && writers_waiting_ == 0; });
  ++readers_;
  return 0;
}

int RwLock::ReleaseShared() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Only the last reader leaving can let a writer or Destroy in, so earlier releases wake nobody.
  if (--readers_ == 0) writers_cv_.notify_all();
  return 0;
}

int RwLock::AcquireExclusive() {
  std::unique_lock<std::mutex> hold(mutex_);
  ++writers_waiting_;
  writers_cv_.wait(hold, [this] { return !writer_inside_ && readers_ == 0; });
  --writers_waiting_;
  writer_inside_ = true;
  return 0;
}

int RwLock::ReleaseExclusive() {
  std::lock_guard<std::mutex> hold(mutex_);
  writer_inside_ = false;
  // Readers re-check for queued writers, so a waiting writer still goes first.
  writers_cv_.notify_all();
  readers_cv_.notify_all();
  return 0;
}

}  // namespace qn

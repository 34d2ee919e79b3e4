// A reader-writer lock that prefers writers, and its two scoped guards.
#ifndef QN_PLATFORM_RW_LOCK_H_
#define QN_PLATFORM_RW_LOCK_H_

#include <condition_variable>
#include <mutex>

namespace qn {

// Many readers or one writer. A writer that waits keeps every reader that
// arrives after it out until it has had its turn, so writers are not
// starved. Not re-entrant: a thread that holds the lock shared must not ask
// for it exclusively (it would wait for itself).
class RwLock {
 public:
  RwLock();   // runs Initialize
  ~RwLock();  // runs Destroy

  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  // Each returns 0.
  int Initialize();
  // Waits until no reader or writer holds the lock.
  int Destroy();
  int AcquireShared();
  int ReleaseShared();
  int AcquireExclusive();
  int ReleaseExclusive();

 private:
  std::mutex mutex_;
  std::condition_variable readers_cv_;
  std::condition_variable writers_cv_;
  int readers_ = 0;          // readers inside
  int writers_waiting_ = 0;  // writers queued for their turn
  bool writer_inside_ = false;
};

class RwLockSharedGuard {
 public:
  explicit RwLockSharedGuard(RwLock* lock) : lock_(lock) { lock_->AcquireShared(); }
  ~RwLockSharedGuard() { lock_->ReleaseShared(); }

  RwLockSharedGuard(const RwLockSharedGuard&) = delete;
  RwLockSharedGuard& operator=(const RwLockSharedGuard&) = delete;

 private:
  RwLock* lock_;
};

class RwLockExclusiveGuard {
 public:
  explicit RwLockExclusiveGuard(RwLock* lock) : lock_(lock) { lock_->AcquireExclusive(); }
  ~RwLockExclusiveGuard() { lock_->ReleaseExclusive(); }

  RwLockExclusiveGuard(const RwLockExclusiveGuard&) = delete;
  RwLockExclusiveGuard& operator=(const RwLockExclusiveGuard&) = delete;

 private:
  RwLock* lock_;
};

}  // namespace qn

#endif  // QN_PLATFORM_RW_LOCK_H_

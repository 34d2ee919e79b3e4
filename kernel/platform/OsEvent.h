// A manual-reset event: once signalled it stays set and no wait blocks.
#ifndef QN_PLATFORM_OS_EVENT_H_
#define QN_PLATFORM_OS_EVENT_H_

#include <condition_variable>
#include <mutex>

namespace qn {

class OsEvent {
 public:
  OsEvent() = default;
  ~OsEvent() = default;

  OsEvent(const OsEvent&) = delete;
  OsEvent& operator=(const OsEvent&) = delete;

  // Makes the event usable, set or clear; 0.
  int Initialize(bool initially_set);
  // Waits without limit until the event is set; 0, or -1 when the event was
  // never initialised.
  int Wait();
  // Sets the event; it stays set. 0, or -1 when never initialised.
  int Signal();
  // 0. The event must not be waited for afterwards.
  int Destroy();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool initialized_ = false;
  bool set_ = false;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_EVENT_H_

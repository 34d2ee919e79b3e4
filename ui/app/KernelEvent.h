// The kernel's events as they reach the windows: one custom Qt event type,
// delivered on the interface thread to the main window, the sync page or the
// backup page (see CEventListener).
#ifndef MIRABEL_UI_APP_KERNEL_EVENT_H_
#define MIRABEL_UI_APP_KERNEL_EVENT_H_

#include <QEvent>

class KernelEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x109);

  enum Code {
    kSyncStarted = 0,       // param: sync id
    kSyncFinished = 1,      // param: sync id
    kListChanged = 2,       // param: 0
    kFilesUpdated = 3,      // param: number of files an incoming sync changed
    kIndexingStarted = 4,   // param: sync id
    kIndexingFinished = 5,  // param: sync id
  };

  KernelEvent(int code, long long param) : QEvent(kType), code_(code), param_(param) {}

  int code() const { return code_; }
  long long param() const { return param_; }

 private:
  int code_;
  long long param_;
};

#endif  // MIRABEL_UI_APP_KERNEL_EVENT_H_

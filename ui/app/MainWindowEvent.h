// The main window's own messages as one posted Qt event type: the update
// worker's results, which cross from its thread, and the notices of the pages
// and dialogs. The code is the message number (0x501 to 0x50A); wparam
// carries the result code. (The update dialog's requests and their answers
// are signals: see CQuorelDlg.)
//
// Post with QCoreApplication::postEvent (safe from any thread); Qt drops the
// events still queued for a receiver when that receiver is destroyed.
#ifndef MIRABEL_UI_APP_MAIN_WINDOW_EVENT_H_
#define MIRABEL_UI_APP_MAIN_WINDOW_EVENT_H_

#include <QEvent>

class MainWindowEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x100);

  enum Message {
    kSyncToLocal = 0x501,    // open the sync-to-local dialog
    kRefreshList = 0x502,    // the sync page rebuilds its list
    kCheckResult = 0x507,    // from the worker: 0 newer, 1 up to date, 2 failed
                             // (value: the check's own answer)
    kUpdateResult = 0x508,   // from the worker: 0 downloaded, 1 failed
                             // (value: the download's own answer, CAutoUpdater::Result)
    kBalloonOption = 0x50A,  // wparam 0, value: new balloon-tips flag
  };

  MainWindowEvent(int message, long long wparam, long long value = 0)
      : QEvent(kType), message_(message), wparam_(wparam), value_(value) {}

  int message() const { return message_; }
  long long wparam() const { return wparam_; }
  long long value() const { return value_; }

 private:
  int message_;
  long long wparam_;
  long long value_;
};

#endif  // MIRABEL_UI_APP_MAIN_WINDOW_EVENT_H_

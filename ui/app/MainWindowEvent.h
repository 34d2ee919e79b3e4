// The main window's own messages as one posted Qt event type. The code is the
// message number (0x501 to 0x50A); wparam carries the result code, text the
// found version or the package path, and requester the window that asked for
// an update check or download (null for the automatic check).
//
// Post with QCoreApplication::postEvent (safe from any thread); Qt drops the
// events still queued for a receiver when that receiver is destroyed.
#ifndef MIRABEL_UI_APP_MAIN_WINDOW_EVENT_H_
#define MIRABEL_UI_APP_MAIN_WINDOW_EVENT_H_

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

class MainWindowEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x100);

  enum Message {
    kSyncToLocal = 0x501,    // open the sync-to-local dialog
    kRefreshList = 0x502,    // the sync page rebuilds its list
    kCheckRequest = 0x503,   // requester asks for a user check
    kCheckAnswer = 0x504,    // to the requester: 0 newer, 1 up to date, 2 failed, 3 busy
    kUpdateRequest = 0x505,  // requester asks for the package download
    kUpdateAnswer = 0x506,   // to the requester: 0 downloaded, 1 failed (value: the
                             // download's own answer, so a refusal shows as one)
    kCheckResult = 0x507,    // from the worker: 0 newer, 1 up to date, 2 failed
                             // (value: the check's own answer)
    kUpdateResult = 0x508,   // from the worker: 0 downloaded, 1 failed
                             // (value: the download's own answer, CAutoUpdater::Result)
    kBalloonOption = 0x50A,  // wparam 0, value: new balloon-tips flag
  };

  MainWindowEvent(int message, long long wparam, long long value = 0,
                  const QString& text = QString(), QObject* requester = nullptr)
      : QEvent(kType),
        message_(message),
        wparam_(wparam),
        value_(value),
        text_(text),
        requester_(requester) {}

  int message() const { return message_; }
  long long wparam() const { return wparam_; }
  long long value() const { return value_; }
  const QString& text() const { return text_; }
  QObject* requester() const { return requester_.data(); }

 private:
  int message_;
  long long wparam_;
  long long value_;
  QString text_;
  QPointer<QObject> requester_;
};

#endif  // MIRABEL_UI_APP_MAIN_WINDOW_EVENT_H_

// What the kit's device list windows report to their parent: posted with
// QCoreApplication::postEvent, so the parent handles it after the list has
// finished handling the click.
//
// CQoListDevice posts kDeleteSync (release on the "delete sync" hot spot),
// kPermission (release on a device row's permission, or on the header's own
// permission line: device id 0 and row -1) and kDisconnect (release on a
// device row's "Disconnect"). CQoListShareDevice posts kRowPressed after a
// press on a row that can be chosen. The device id travels whole.
#ifndef QN_UI_KIT_C_QO_LIST_EVENT_H_
#define QN_UI_KIT_C_QO_LIST_EVENT_H_

#include <QEvent>
#include <QPoint>

class CQoListEvent : public QEvent {
 public:
  enum Code { kDeleteSync = 1, kPermission = 2, kDisconnect = 3, kRowPressed = 1 };

  // |anchor|: where the parent opens its permission menu (list coordinates).
  explicit CQoListEvent(int code, int device_id = 0, int row = 0, QPoint anchor = QPoint())
      : QEvent(EventType()), code_(code), device_id_(device_id), row_(row), anchor_(anchor) {}

  // The event type, registered once per process.
  static QEvent::Type EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  int GetCode() const { return code_; }
  int GetDeviceId() const { return device_id_; }
  // The row's index in its group.
  int GetRow() const { return row_; }
  QPoint GetAnchor() const { return anchor_; }

 private:
  int code_;
  int device_id_;
  int row_;
  QPoint anchor_;
};

#endif  // QN_UI_KIT_C_QO_LIST_EVENT_H_

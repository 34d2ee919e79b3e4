// What a CQoScrollBarEx sends to its host window (synchronously, with
// QCoreApplication::sendEvent), as a native scroll bar reports a scroll
// request: the direction of the bar, the request code and the bar's notify id.
// The host reads the new position from the bar (CQoScrollBarEx::GetPos).
#ifndef QN_UI_KIT_C_QO_SCROLL_EVENT_H_
#define QN_UI_KIT_C_QO_SCROLL_EVENT_H_

#include <QEvent>

class CQoScrollEvent : public QEvent {
 public:
  // The codes (the same numbers mean left and right on a horizontal bar).
  enum Code { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbTrack = 5 };

  CQoScrollEvent(bool horizontal, int code, int notify_id)
      : QEvent(EventType()), horizontal_(horizontal), code_(code), notify_id_(notify_id) {}

  // The event type, registered once per process.
  static QEvent::Type EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  bool IsHorizontal() const { return horizontal_; }
  int GetCode() const { return code_; }
  int GetNotifyId() const { return notify_id_; }

 private:
  bool horizontal_;
  int code_;
  int notify_id_;
};

#endif  // QN_UI_KIT_C_QO_SCROLL_EVENT_H_

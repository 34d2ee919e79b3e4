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

  // The pixel delta a host scrolls by for |code|: minus or plus |line| for
  // the line codes, |page| for the page codes, 0 for kThumbTrack (the host
  // adopts the bar's position). False for any other code.
  static bool ScrollDelta(int code, int line, int page, int* delta) {
    switch (code) {
      case kLineUp: *delta = -line; return true;
      case kLineDown: *delta = line; return true;
      case kPageUp: *delta = -page; return true;
      case kPageDown: *delta = page; return true;
      case kThumbTrack: *delta = 0; return true;
      default: return false;
    }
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

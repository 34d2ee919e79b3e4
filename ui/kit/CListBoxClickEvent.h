// What CListBoxEx posts to its parent window (QCoreApplication::postEvent)
// when the left button is pressed on an item: the item's index. The list box
// then selects the item as usual.
#ifndef QN_UI_KIT_C_LIST_BOX_CLICK_EVENT_H_
#define QN_UI_KIT_C_LIST_BOX_CLICK_EVENT_H_

#include <QEvent>

class CListBoxClickEvent : public QEvent {
 public:
  explicit CListBoxClickEvent(int index) : QEvent(EventType()), index_(index) {}

  // The event type, registered once per process.
  static QEvent::Type EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  int GetIndex() const { return index_; }

 private:
  int index_;
};

#endif  // QN_UI_KIT_C_LIST_BOX_CLICK_EVENT_H_

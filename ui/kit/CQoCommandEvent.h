// A command chosen in one of the kit's menus (the popup menu, the tray
// icon's menu or its double click), posted to the owner window with
// QCoreApplication::postEvent, as a native menu sends its command: the owner
// handles it after the menu has closed.
#ifndef QN_UI_KIT_C_QO_COMMAND_EVENT_H_
#define QN_UI_KIT_C_QO_COMMAND_EVENT_H_

#include <QEvent>

class CQoCommandEvent : public QEvent {
 public:
  explicit CQoCommandEvent(int command_id) : QEvent(EventType()), command_id_(command_id) {}

  // The event type, registered once per process.
  static QEvent::Type EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  int GetCommandId() const { return command_id_; }

 private:
  int command_id_;
};

#endif  // QN_UI_KIT_C_QO_COMMAND_EVENT_H_

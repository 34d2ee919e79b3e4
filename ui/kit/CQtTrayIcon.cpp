#include "ui/kit/CQtTrayIcon.h"

#include <stdlib.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

// X's button numbers.
constexpr uint32_t kXLeftButton = 1;
constexpr uint32_t kXMiddleButton = 2;
constexpr uint32_t kXRightButton = 3;

// An X Input 2 button press as it comes on the wire, inside X's generic
// event (Qt takes the mouse through X Input 2 where the server has it).
struct XiButtonPress {
  uint8_t response_type;
  uint8_t extension;
  uint16_t sequence;
  uint32_t length;
  uint16_t event_type;
  uint16_t deviceid;
  uint32_t time;
  uint32_t detail;
  uint32_t root;
  uint32_t event;
};
constexpr uint8_t kXGenericEvent = 35;
constexpr uint16_t kXiButtonPress = 4;

// The major opcode of the X Input extension on the application's X
// connection; -1 without one.
int XInputOpcode() {
  auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return -1;
  static const char kName[] = "XInputExtension";
  const xcb_query_extension_cookie_t cookie =
      xcb_query_extension(connection, sizeof(kName) - 1, kName);
  std::unique_ptr<xcb_query_extension_reply_t, decltype(&free)> reply(
      xcb_query_extension_reply(connection, cookie, nullptr), &free);
  return reply != nullptr && reply->present ? reply->major_opcode : -1;
}

// Whether an application-modal window keeps mouse input from the program's
// other windows now (while a popup menu is open, Qt lets it through).
bool InputBlockedByModal() {
  if (QApplication::activePopupWidget() != nullptr) return false;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowModality() == Qt::ApplicationModal) return true;
  }
  return false;
}

}  // namespace

class CQtTrayIcon::BlockedClicks : public QAbstractNativeEventFilter {
 public:
  explicit BlockedClicks(CQtTrayIcon* owner) : owner_(owner), xinput_opcode_(XInputOpcode()) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~BlockedClicks() override {
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::instance()->removeNativeEventFilter(this);
    }
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7f;
    uint32_t window = 0;
    uint32_t button = 0;
    uint32_t time = 0;
    if (kind == XCB_BUTTON_PRESS) {
      const auto* press = static_cast<const xcb_button_press_event_t*>(message);
      window = press->event;
      button = press->detail;
      time = press->time;
    } else if (kind == kXGenericEvent && xinput_opcode_ >= 0) {
      const auto* press = static_cast<const XiButtonPress*>(message);
      if (press->extension != xinput_opcode_ || press->event_type != kXiButtonPress) return false;
      window = press->event;
      button = press->detail;
      time = press->time;
    } else {
      return false;
    }
    const QWidget* docked = owner_->DockedWindow();
    if (docked == nullptr || window != docked->internalWinId() || !InputBlockedByModal()) {
      return false;  // Qt delivers it, or it is not the icon's
    }
    // One press can come once per input device that reports it.
    if (time == last_time_ && button == last_button_) return false;
    last_time_ = time;
    last_button_ = button;
    switch (button) {
      case kXLeftButton: {
        // The second press of a double click is the double click alone.
        const uint32_t interval =
            static_cast<uint32_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        const bool second = last_left_ != 0 && time - last_left_ <= interval;
        last_left_ = second ? 0 : time;
        owner_->ReportLater(second ? kLeftDoubleClick : kLeftButtonUp);
        break;
      }
      case kXMiddleButton:
        owner_->ReportLater(kMiddleButtonUp);
        break;
      case kXRightButton:
        owner_->ReportLater(kRightButtonUp);
        break;
      default:
        break;
    }
    // Qt drops the press itself: the window is blocked.
    return false;
  }

 private:
  CQtTrayIcon* owner_;
  const int xinput_opcode_;
  uint32_t last_left_ = 0;
  uint32_t last_time_ = 0;
  uint32_t last_button_ = 0;
};

CQtTrayIcon::CQtTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
  if (QCoreApplication::instance() != nullptr) {
    blocked_clicks_ = std::make_unique<BlockedClicks>(this);
  }
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (!handler_) return;
                     switch (reason) {
                       case QSystemTrayIcon::Context: handler_(kRightButtonUp); break;
                       case QSystemTrayIcon::DoubleClick: handler_(kLeftDoubleClick); break;
                       case QSystemTrayIcon::Trigger: handler_(kLeftButtonUp); break;
                       case QSystemTrayIcon::MiddleClick: handler_(kMiddleButtonUp); break;
                       default: break;
                     }
                   });
}

CQtTrayIcon::~CQtTrayIcon() { icon_->hide(); }

bool CQtTrayIcon::IsHostAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool CQtTrayIcon::SupportsMessages() const { return QSystemTrayIcon::supportsMessages(); }

bool CQtTrayIcon::Add(const QIcon& icon, const QString& tip) {
  icon_->setIcon(icon);
  icon_->setToolTip(tip);
  if (!IsHostAvailable()) {
    icon_->hide();
    return false;
  }
  // Hidden first, so that a host that came back gets the icon docked anew.
  icon_->hide();
  icon_->show();
  return icon_->isVisible();
}

bool CQtTrayIcon::Remove() {
  icon_->hide();
  return true;
}

bool CQtTrayIcon::ShowMessage(const QString& title, const QString& text, int info_flags,
                              int timeout_ms) {
  if (!icon_->isVisible()) return false;
  QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
  switch (info_flags & 0x3) {
    case 1: kind = QSystemTrayIcon::Information; break;
    case 2: kind = QSystemTrayIcon::Warning; break;
    case 3: kind = QSystemTrayIcon::Critical; break;
    default: break;
  }
  icon_->showMessage(title, text, kind, timeout_ms);
  return true;
}

QRect CQtTrayIcon::Geometry() const { return icon_->geometry(); }

QWidget* CQtTrayIcon::DockedWindow() const {
  if (!icon_->isVisible()) return nullptr;
  const QRect at = icon_->geometry();
  if (at.isEmpty()) return nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->internalWinId() != 0 &&
        QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) == at) {
      return window;
    }
  }
  return nullptr;
}

void CQtTrayIcon::ReportLater(int mouse) {
  // The handler may run a menu's own event loop: not inside the event stream.
  QTimer::singleShot(0, icon_.get(), [this, mouse] {
    if (handler_) handler_(mouse);
  });
}

void CQtTrayIcon::SetMouseHandler(std::function<void(int mouse)> handler) {
  handler_ = std::move(handler);
}

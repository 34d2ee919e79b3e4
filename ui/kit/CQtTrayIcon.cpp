#include "ui/kit/CQtTrayIcon.h"

#include <QSystemTrayIcon>

CQtTrayIcon::CQtTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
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

void CQtTrayIcon::SetMouseHandler(std::function<void(int mouse)> handler) {
  handler_ = std::move(handler);
}

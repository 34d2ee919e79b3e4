/*
 * Keeps the last seen tray icon rectangle in a function-local static and hands it out, falling
 * back to a screen corner, and brings a window forward as a top-level window.
 */
#include "ui/kit/TrayRestore.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

QRect& LastTrayGeometry() {
  static QRect rect;
  return rect;
}

}  // namespace

void NoteTrayGeometry(const QRect& icon) {
  if (icon.isValid() && !icon.isEmpty()) LastTrayGeometry() = icon;
}

void GetTrayRect(QRect* out) {
  if (LastTrayGeometry().isValid()) {
    *out = LastTrayGeometry();
    return;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  // QRect's right() is left + width - 1, hence the +1. For example, a 1920 px wide area starting
  // at 0 gives a left edge of 1770.
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 150, 30);
  *out = QRect(area.right() + 1 - 150, area.bottom() + 1 - 30, 150, 30);
}

bool IsWindowAnimationOn() { return QApplication::isEffectEnabled(Qt::UI_General); }

void RestoreFromTray(QWidget* window, bool /*force*/) {
  if (window == nullptr) return;
  if (window->parentWidget() != nullptr) window->setParent(nullptr, window->windowFlags() | Qt::Window);
  window->show();
  window->raise();
  window->activateWindow();
}

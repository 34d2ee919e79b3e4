// ITrayIcon over QSystemTrayIcon: the desktop's tray host (a StatusNotifier
// host or an XEmbed system tray such as trayer).
//
// An XEmbed host docks a window of this program. While an application-modal
// window runs (a message box, any dialog), Qt lets no mouse input reach the
// program's other windows, that docked icon among them: the icon would not
// answer, and neither its menu nor the Exit in it could be reached. So the
// icon's own button presses are taken from the X event stream while such a
// window blocks it, and reported as Qt would have reported them.
#ifndef QN_UI_KIT_C_QT_TRAY_ICON_H_
#define QN_UI_KIT_C_QT_TRAY_ICON_H_

#include <functional>
#include <memory>

#include "ui/kit/ITrayIcon.h"

class QSystemTrayIcon;
class QWidget;

class CQtTrayIcon : public ITrayIcon {
 public:
  CQtTrayIcon();
  ~CQtTrayIcon() override;

  bool IsHostAvailable() const override;
  bool SupportsMessages() const override;
  bool Add(const QIcon& icon, const QString& tip) override;
  bool Remove() override;
  bool ShowMessage(const QString& title, const QString& text, int info_flags,
                   int timeout_ms) override;
  QRect Geometry() const override;
  void SetMouseHandler(std::function<void(int mouse)> handler) override;

 private:
  class BlockedClicks;

  // The docked window that shows the icon; null when the icon is not docked
  // in an XEmbed tray.
  QWidget* DockedWindow() const;
  // Reports |mouse| from the event loop, not from inside the event stream.
  void ReportLater(int mouse);

  std::unique_ptr<QSystemTrayIcon> icon_;
  std::function<void(int)> handler_;
  std::unique_ptr<BlockedClicks> blocked_clicks_;
};

#endif  // QN_UI_KIT_C_QT_TRAY_ICON_H_

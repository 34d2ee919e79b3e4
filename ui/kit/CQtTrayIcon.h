// ITrayIcon over QSystemTrayIcon: the desktop's tray host (a StatusNotifier
// host or an XEmbed system tray such as trayer).
#ifndef QN_UI_KIT_C_QT_TRAY_ICON_H_
#define QN_UI_KIT_C_QT_TRAY_ICON_H_

#include <functional>
#include <memory>

#include "ui/kit/ITrayIcon.h"

class QSystemTrayIcon;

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
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::function<void(int)> handler_;
};

#endif  // QN_UI_KIT_C_QT_TRAY_ICON_H_

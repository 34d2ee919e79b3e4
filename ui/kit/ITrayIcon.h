// The notification-area icon as CSystemTray uses it: the one seam between the
// tray logic and the desktop's tray host, so the logic can be exercised
// without one. CQtTrayIcon is the implementation over QSystemTrayIcon.
#ifndef QN_UI_KIT_I_TRAY_ICON_H_
#define QN_UI_KIT_I_TRAY_ICON_H_

#include <functional>

#include <QIcon>
#include <QRect>
#include <QString>

class ITrayIcon {
 public:
  // Mouse activity on the icon, as the icon's callback reports it.
  enum Mouse { kLeftButtonUp = 0x202, kLeftDoubleClick = 0x203, kRightButtonUp = 0x205,
               kMiddleButtonUp = 0x208 };

  virtual ~ITrayIcon() = default;

  // True while a tray host runs that can take the icon.
  virtual bool IsHostAvailable() const = 0;
  // True when the host can show balloon messages.
  virtual bool SupportsMessages() const = 0;
  // Puts the icon into the tray with |tip|; false when no host took it (the
  // icon is then not shown at all).
  virtual bool Add(const QIcon& icon, const QString& tip) = 0;
  // Takes the icon out of the tray.
  virtual bool Remove() = 0;
  // Shows a balloon at the icon; |info_flags| 0 none, 1 information,
  // 2 warning, 3 error.
  virtual bool ShowMessage(const QString& title, const QString& text, int info_flags,
                           int timeout_ms) = 0;
  // Where the icon sits on the screen; empty when not known.
  virtual QRect Geometry() const = 0;
  // Receives every mouse activity (a Mouse value).
  virtual void SetMouseHandler(std::function<void(int mouse)> handler) = 0;
};

#endif  // QN_UI_KIT_I_TRAY_ICON_H_

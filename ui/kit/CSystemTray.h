// The program's icon in the notification area: added, kept there, and
// listened to.
//
// Create adds the icon with its tip (at most 127 characters) and, when given,
// shows a first balloon. The icon is kept: when the tray host comes back (it
// was restarted) or the work area changes, the icon is added again; an add
// that failed because no tray host ran stays pending and is retried on those
// same occasions, so the icon never disappears for good while the object
// wants it shown. Only a hidden Create and RemoveIcon take it out of that
// care. The tray host is watched every SetHostCheckInterval milliseconds.
//
// Mouse: a right click shows the tray menu (SetMenu: the items and their
// command ids, its default item in bold) at the pointer, and the chosen
// command reaches the target window as a posted CQoCommandEvent; a double
// click posts the default item's command. Without a menu nothing happens.
//
// Use on the user-interface thread only.
#ifndef QN_UI_KIT_C_SYSTEM_TRAY_H_
#define QN_UI_KIT_C_SYSTEM_TRAY_H_

#include <memory>
#include <vector>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/kit/ITrayIcon.h"

class QMenu;

class CSystemTray : public QObject {
  Q_OBJECT

 public:
  // Balloon icons (the info flags).
  enum BalloonIcon { kBalloonNone = 0, kBalloonInfo = 1, kBalloonWarning = 2, kBalloonError = 3 };
  static constexpr int kMaxTip = 127;
  static constexpr int kMaxBalloonText = 255;
  static constexpr int kMaxBalloonTitle = 63;
  static constexpr int kDefaultHostCheckMs = 1000;

  // One item of the tray menu; command id 0 is a separator.
  struct MenuItem {
    int command_id;
    QString text;
  };

  // |icon| is the tray host seam; null uses QSystemTrayIcon.
  explicit CSystemTray(std::unique_ptr<ITrayIcon> icon = nullptr);
  ~CSystemTray() override;
  CSystemTray(const CSystemTray&) = delete;
  CSystemTray& operator=(const CSystemTray&) = delete;

  // Adds the icon (unless |hidden|) and shows the balloon when |balloon_text|
  // is not empty. |parent| is the window the commands go to when no target
  // window is set. True when the icon is in the tray (or was not to be
  // added); false when the add failed (it is then retried as said above).
  bool Create(QWidget* parent, const QString& tip, const QIcon& icon, unsigned icon_id, bool hidden,
              const QString& balloon_text, const QString& balloon_title, int balloon_flags,
              int balloon_timeout_s);
  // Takes the icon out of the tray for good; true when it is out.
  bool RemoveIcon();
  // Shows a balloon (text cut to 255, title to 63 characters); false when
  // the host shows none or the icon is not in the tray.
  bool ShowBalloon(const QString& text, const QString& title, int info_flags, int timeout_s);

  bool SetTargetWindow(QWidget* target);
  // The target window, else the parent given to Create.
  QWidget* GetTargetWindow() const;

  void SetMenu(const std::vector<MenuItem>& items);
  // The default item: a position in the menu, or a command id when
  // |by_position| is false. Position 0 after construction.
  void SetMenuDefaultItem(unsigned item, bool by_position);
  void SetHostCheckInterval(int ms);

  // The icon's callback: |icon_id| must be this icon's; returns 1 when
  // handled, 0 otherwise.
  virtual long OnTrayNotification(unsigned icon_id, int mouse);
  // Called with the tray menu just before it shows; does nothing here.
  virtual void CustomiseMenu(QMenu* popup);

  // The tray host was (re)started: the icon goes back in.
  void OnTaskbarCreated();
  // The work area changed: the icon goes back in.
  void OnWorkAreaChanged();

  bool IsEnabled() const { return enabled_; }
  bool IsHidden() const { return hidden_; }
  bool IsRemoved() const { return removed_; }
  bool IsReAddPending() const { return readd_pending_; }
  QString GetTip() const { return tip_; }
  unsigned GetIconId() const { return icon_id_; }
  QRect GetIconGeometry() const { return icon_->Geometry(); }

 private:
  void ReAdd();
  void CheckHost();
  // The command id of the default item, 0 when there is none.
  int DefaultCommand() const;

  std::unique_ptr<ITrayIcon> icon_;
  QPointer<QWidget> parent_;
  QPointer<QWidget> target_;
  QIcon qicon_;
  QString tip_;
  unsigned icon_id_ = 0;
  bool enabled_ = false;
  bool hidden_ = true;
  bool removed_ = true;
  bool readd_pending_ = false;
  bool wanted_ = false;  // Create asked for a shown icon and RemoveIcon has not run
  bool host_seen_ = false;
  std::vector<MenuItem> menu_;
  unsigned default_item_ = 0;
  bool default_by_position_ = true;
  QTimer host_timer_;
};

#endif  // QN_UI_KIT_C_SYSTEM_TRAY_H_

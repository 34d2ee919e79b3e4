/*
 * Keeps the program's tray icon present and routes its mouse input to commands, through a
 * swappable ITrayIcon. Create records the icon, tip and id, then adds the icon. The flags hidden_,
 * removed_, readd_pending_ and wanted_ track whether the icon is shown, whether it is still
 * wanted, and whether an add is still owed. A timer polls the host; when the host reappears or the
 * work area changes, ReAdd tries again while the icon is wanted. Right clicks and double clicks
 * from the icon come back as OnTrayNotification, which posts CQoCommandEvent to the target window.
 */
#include "ui/kit/CSystemTray.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include "ui/kit/CQoCommandEvent.h"
#include "ui/kit/CQtTrayIcon.h"
#include "ui/kit/TrayRestore.h"

CSystemTray::CSystemTray(std::unique_ptr<ITrayIcon> icon) : icon_(std::move(icon)) {
  if (!icon_) icon_ = std::make_unique<CQtTrayIcon>();
  // The handler passes this object's own icon_id_, so events from the icon always pass the id
  // check in OnTrayNotification.
  icon_->SetMouseHandler([this](int mouse) { OnTrayNotification(icon_id_, mouse); });
  host_timer_.setInterval(kDefaultHostCheckMs);
  connect(&host_timer_, &QTimer::timeout, this, &CSystemTray::CheckHost);
  // Only the screen that is primary now is watched; with no screen there is no work-area watch.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    connect(screen, &QScreen::availableGeometryChanged, this, &CSystemTray::OnWorkAreaChanged);
  }
}

CSystemTray::~CSystemTray() {
  host_timer_.stop();
  RemoveIcon();
}

bool CSystemTray::Create(QWidget* parent, const QString& tip, const QIcon& icon, unsigned icon_id,
                         bool hidden, const QString& balloon_text, const QString& balloon_title,
                         int balloon_flags, int balloon_timeout_s) {
  enabled_ = true;
  parent_ = parent;
  qicon_ = icon;
  tip_ = tip.left(kMaxTip);
  icon_id_ = icon_id;
  hidden_ = hidden;
  wanted_ = !hidden;
  // The host state is sampled before the timer starts, so a host that is already running is not
  // taken as one that came back.
  host_seen_ = icon_->IsHostAvailable();
  host_timer_.start();

  bool ok = true;
  if (!hidden) {
    ok = icon_->Add(qicon_, tip_);
    // The chained assignment marks a failed add as hidden, removed and pending retry; a successful
    // add clears all three.
    hidden_ = removed_ = readd_pending_ = !ok;
    if (ok) NoteTrayGeometry(icon_->Geometry());
  }
  if (ok && !hidden && !balloon_text.isEmpty()) {
    ShowBalloon(balloon_text, balloon_title, balloon_flags, balloon_timeout_s);
  }
  return ok;
}

bool CSystemTray::RemoveIcon() {
  readd_pending_ = false;
  wanted_ = false;
  // wanted_ and the pending flag are cleared before this early return, so even an icon that was
  // never added is not re-added later.
  if (!enabled_ || removed_) return true;
  if (icon_->Remove()) hidden_ = removed_ = true;
  return removed_;
}

bool CSystemTray::ShowBalloon(const QString& text, const QString& title, int info_flags,
                              int timeout_s) {
  if (!enabled_ || hidden_ || !icon_->SupportsMessages()) return false;
  // The timeout goes from seconds to milliseconds: 10 becomes 10000.
  return icon_->ShowMessage(title.left(kMaxBalloonTitle), text.left(kMaxBalloonText), info_flags,
                            timeout_s * 1000);
}

bool CSystemTray::SetTargetWindow(QWidget* target) {
  target_ = target;
  return true;
}

QWidget* CSystemTray::GetTargetWindow() const { return target_ ? target_.data() : parent_.data(); }

void CSystemTray::SetMenu(const std::vector<MenuItem>& items) { menu_ = items; }

void CSystemTray::SetMenuDefaultItem(unsigned item, bool by_position) {
  default_item_ = item;
  default_by_position_ = by_position;
}

void CSystemTray::SetHostCheckInterval(int ms) { host_timer_.setInterval(ms); }

void CSystemTray::OnTaskbarCreated() {
  // Pending mirrors wanted_, so after RemoveIcon this does nothing.
  readd_pending_ = wanted_;
  ReAdd();
}

void CSystemTray::OnWorkAreaChanged() {
  readd_pending_ = wanted_;
  ReAdd();
}

void CSystemTray::ReAdd() {
  if (!enabled_ || !readd_pending_ || !wanted_) return;
  const bool ok = icon_->Add(qicon_, tip_);
  hidden_ = removed_ = readd_pending_ = !ok;
  if (ok) NoteTrayGeometry(icon_->Geometry());
}

void CSystemTray::CheckHost() {
  const bool available = icon_->IsHostAvailable();
  // Only a change from absent to present counts: host states true, false, true cause one re-add.
  const bool came_back = available && !host_seen_;
  host_seen_ = available;
  if (came_back) OnTaskbarCreated();
}

int CSystemTray::DefaultCommand() const {
  // Example: menu {10 Open, 0 separator, 20 Exit}: position 2 gives 20 and position 5 gives 0. A
  // command id is returned as given, even if no item has it.
  if (!default_by_position_) return static_cast<int>(default_item_);
  if (default_item_ >= menu_.size()) return 0;
  return menu_[default_item_].command_id;
}

long CSystemTray::OnTrayNotification(unsigned icon_id, int mouse) {
  if (icon_id != icon_id_) return 0;
  QWidget* target = GetTargetWindow();
  if (target == nullptr) return 0;
  if (mouse == ITrayIcon::kRightButtonUp) {
    if (menu_.empty()) return 0;
    QMenu popup;
    const int default_command = DefaultCommand();
    for (const MenuItem& item : menu_) {
      if (item.command_id == 0) {
        popup.addSeparator();
        continue;
      }
      QAction* action = popup.addAction(item.text);
      action->setData(item.command_id);
      // Only the first item with the default command is made bold; separators never are.
      if (item.command_id == default_command && popup.defaultAction() == nullptr) {
        popup.setDefaultAction(action);
      }
    }
    CustomiseMenu(&popup);
    target->activateWindow();
    // exec runs a nested event loop in which the target can be deleted; the QPointer shows whether
    // it still exists.
    QPointer<QWidget> keep(target);
    const QAction* chosen = popup.exec(QCursor::pos());
    if (chosen != nullptr && keep) {
      // The event is posted, so the command is handled after exec returns and the popup is gone.
      QCoreApplication::postEvent(keep, new CQoCommandEvent(chosen->data().toInt()));
    }
  } else if (mouse == ITrayIcon::kLeftDoubleClick) {
    if (menu_.empty()) return 0;
    const int command = DefaultCommand();
    target->activateWindow();
    // A default command of 0 posts nothing, but the window is still activated and 1 is returned.
    if (command != 0) QCoreApplication::postEvent(target, new CQoCommandEvent(command));
  }
  return 1;
}

void CSystemTray::CustomiseMenu(QMenu*) {}

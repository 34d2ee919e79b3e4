/*
 * Shows one sync's folder header and its devices in a two-group list, and turns the list's clicks
 * into kernel calls. Refresh is the single path that rebuilds everything: it queries the kernel's
 * SyncInfo for sync_id_, clears the list, then fills the folder header, "My devices" and "Other
 * devices" in that order. Whether the sync was created here (creator device id 0) is decided in
 * both fill steps, and it picks which controls appear and which rows are listed. List events and
 * kernel list-changed events arrive through event(); message boxes, the permission menu and the
 * share dialog go through protected virtuals that a subclass can replace.
 */
#include "ui/app/CDeviceManage.h"

#include <algorithm>

#include <QPainter>

#include "kernel/utils/Log.h"
#include "ui/app/CAddDevice.h"
#include "ui/app/KernelEvent.h"
#include "ui/app/KernelStart.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoListDevice.h"
#include "ui/kit/CQoListEvent.h"
#include "ui/kit/CQoMenu.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kBandImage = 458;
constexpr unsigned kIconImage = 307;
constexpr unsigned kSideLine = 0x8E8E8E;
constexpr unsigned kSharedFolderIcon = 328;
constexpr unsigned kFolderIcon = 542;

// The state image of a device row: 1 the handheld icon, 0 the monitor; -1
// keeps the row's own.
int DeviceState(int device_type) {
  // Platform types with no image of their own, and unknown types, answer -1, so the caller leaves
  // the row's default state image.
  switch (device_type) {
    case qn::DeviceInfo::kTypeAndroid:
    case qn::DeviceInfo::kTypeIos:
      return 1;
    case qn::DeviceInfo::kTypeWindows:
    case qn::DeviceInfo::kTypeLinux:
      return 0;
    default:
      return -1;
  }
}

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// A token mismatch and a disconnect both show as "Disconnected". Any other value gives a null
// QString.
QString CDeviceManage::PermissionText(int perm) {
  switch (perm) {
    case qn::SyncInfo::kPermReadOnly: return "Read Only";
    case qn::SyncInfo::kPermWriteOnly: return "Write Only";
    case qn::SyncInfo::kPermReadWrite: return "ReadWrite";
    case qn::SyncInfo::kPermTokenDiff:
    case qn::SyncInfo::kPermDisconnect: return "Disconnected";
    default: return QString();
  }
}

// Only the child widgets are made here. Their images, sizes and positions wait for OnInitDialog.
CDeviceManage::CDeviceManage(qn::IQuorelKernel* kernel, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel) {
  close_ = new CQoButton(this);
  share_ = new CQoButton(this);
  list_ = new CQoListDevice(this);
  connect(close_, &QAbstractButton::clicked, this, &CQoDialog::accept);
  connect(share_, &QAbstractButton::clicked, this, &CDeviceManage::OnShare);
}

CDeviceManage::~CDeviceManage() = default;

// Sets up the title, images, buttons and list, then fills the list once. sync_id_ must already be
// set, because Refresh reads it here.
bool CDeviceManage::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(kCaption);
  band_.LoadFromResource(kBandImage, "PNG");
  icon_.LoadFromResource(kIconImage, "PNG");
  resize(kWidth, kHeight);
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);

  for (CQoButton* b : {close_, share_}) {
    b->SetButtonType(CQoButton::kPush);
    b->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0, "PNG", nullptr);
    b->SetParentBackground(BackBuffer(), this);
    b->SetSize(80, 28);
  }
  close_->setText("Close");
  // The Close button's left edge is 96 px from the right edge, so with width 640 it sits at x 544,
  // y 436.
  close_->move(kWidth - 96, kHeight - 40);
  share_->setText("Share");
  share_->move(16, kHeight - 40);

  list_->SetParentBackground(BackBuffer(), this);
  list_->SetRowHeight(40);
  list_->SetArrowImage(453, "PNG");
  list_->SetDisconnectImages(168, 333, "PNG");
  list_->SetStateImages(533, 535, "PNG");
  list_->SetDeleteImages(403, 402, "PNG");
  list_->SetDeleteTip("delete sync");
  // The bottom-right point is inclusive, so the list covers 581 by 374 px starting at (36, 51).
  list_->setGeometry(QRect(QPoint(kListLeft, kListTop), QPoint(617 - 1, 425 - 1)));
  list_->show();
  Refresh();

  // Centres the dialog on its owner's frame, 30 px lower. For example, an owner centred at (500,
  // 400) and a 640x476 rect centred at (319, 237) give a move to (181, 193).
  if (parentWidget() != nullptr) {
    const QRect owner = parentWidget()->window()->frameGeometry();
    move(owner.center() - rect().center() + QPoint(0, 30));
  }
  list_->setFocus();
  return false;
}

// If the query fails, the failure is only logged, and the list is rebuilt from the
// default-constructed info.
void CDeviceManage::Refresh() {
  qn::SyncInfo info;
  if (kernel_->QuerySyncInfo(sync_id_, &info) != qn::ERR_SUCCESS) {
    QN_LOG_WARN("QuerySyncInfo(%d) fail", sync_id_);
  }
  list_->DeleteAll();
  FillFolderInfo(info);
  FillMyDevices(info);
  FillOtherDevices(info);
  list_->update();
}

// The first tree marked is_local counts as this device's copy.
void CDeviceManage::FillFolderInfo(const qn::SyncInfo& info) {
  list_->SetFolderCaption("Folder info");
  const QString name = QString("Name: %1").arg(Utf8(info.sync_name));
  const QString creator = QString("Creator: %1").arg(Utf8(info.creator.device_name));
  const qn::TreeInfo* local = nullptr;
  for (const qn::TreeInfo& t : info.trees) {
    if (t.is_local) {
      local = &t;
      break;
    }
  }
  const bool created_here = info.creator.device_id == 0;
  list_->SetManageable(created_here);
  share_->setVisible(created_here);
  // This device's own permission is editable only when another of the user's own devices created
  // the sync and a local copy exists.
  list_->SetOwnPermissionEditable(!created_here && info.creator.is_mine && local != nullptr);

  QString path;
  // The token and disconnect states are checked before the local copy, so they replace the path
  // even when a local tree exists.
  if (info.sync_perm == qn::SyncInfo::kPermTokenDiff) {
    path = "Different sync token";
  } else if (info.sync_perm == qn::SyncInfo::kPermDisconnect) {
    path = "Deleted or cancelled by creator";
  } else if (local == nullptr) {
    path = "not sync to local";
  } else {
    path = QString("Local path: %1").arg(Utf8(local->tree_root));
  }
  const QString perm = created_here ? QString("Creator") : PermissionText(info.sync_perm);
  list_->SetFolderInfo(name, creator, path, perm);
  list_->SetFolderIcon(info.is_share ? kSharedFolderIcon : kFolderIcon, "PNG");
}

// Lists the user's other devices that hold a tree. The local tree and other accounts' devices are
// skipped, and a failed row insert skips that tree.
void CDeviceManage::FillMyDevices(const qn::SyncInfo& info) {
  const int group = list_->InsertGroup(0);
  list_->SetGroupText(group, "My devices");
  for (const qn::TreeInfo& t : info.trees) {
    if (!t.device.is_mine || t.is_local) continue;
    const int row = list_->InsertDevice(group, 0);
    if (row < 0) continue;
    list_->SetDeviceName(group, row, Utf8(t.device.device_name) + "\n" + Utf8(t.tree_root));
    const int state = DeviceState(t.device.device_type);
    if (state >= 0) list_->SetDeviceState(group, row, state);
    list_->SetDeviceId(group, row, t.device.device_id);
  }
}

// The rows depend on who created the sync. If it was created elsewhere, each tree on another
// account's device is listed with an empty permission, or "Creator" for the creator's device, and
// has no disconnect text. If it was created here, the shared devices are listed with their
// permission and a "Disconnect" link.
void CDeviceManage::FillOtherDevices(const qn::SyncInfo& info) {
  const int group = list_->InsertGroup(1);
  list_->SetGroupText(group, "Other devices");
  const bool created_here = info.creator.device_id == 0;
  auto add = [&](const qn::DeviceInfo& d, const QString& permission, const QString& disconnect) {
    const int row = list_->InsertDevice(group, 0);
    if (row < 0) return;
    list_->SetDeviceName(group, row, Utf8(d.device_name));
    const int state = DeviceState(d.device_type);
    if (state >= 0) list_->SetDeviceState(group, row, state);
    list_->SetDevicePermission(group, row, permission);
    // A null QString means the row gets no disconnect link.
    if (!disconnect.isNull()) list_->SetDisconnectText(group, row, disconnect);
    list_->SetDeviceId(group, row, d.device_id);
  };
  if (!created_here) {
    for (const qn::TreeInfo& t : info.trees) {
      if (t.device.is_mine) continue;
      add(t.device,
          t.device.device_id == info.creator.device_id ? QString("Creator") : QString(),
          QString());
    }
    return;
  }
  // Shared devices whose state is token mismatch or disconnected are left out of the list.
  for (const qn::ShareDeviceInfo& s : info.share_devices) {
    if (s.sync_perm == qn::SyncInfo::kPermTokenDiff ||
        s.sync_perm == qn::SyncInfo::kPermDisconnect) {
      continue;
    }
    add(s.device, PermissionText(s.sync_perm), "Disconnect");
  }
}

// Every list event is consumed, even one with an unknown code. Every kernel event is consumed too,
// but only kListChanged triggers a refresh.
bool CDeviceManage::event(QEvent* e) {
  if (e->type() == CQoListEvent::EventType()) {
    const auto* list_event = static_cast<CQoListEvent*>(e);
    switch (list_event->GetCode()) {
      case CQoListEvent::kDeleteSync:
        OnDeleteSync();
        break;
      case CQoListEvent::kPermission:
        OnPermissionMenu(list_event->GetDeviceId(), list_event->GetAnchor());
        break;
      case CQoListEvent::kDisconnect:
        OnDisconnect(list_event->GetDeviceId());
        break;
      default:
        break;
    }
    return true;
  }
  if (e->type() == KernelEvent::kType) {
    if (static_cast<KernelEvent*>(e)->code() == KernelEvent::kListChanged) Refresh();
    return true;
  }
  return CQoDialog::event(e);
}

// Only a Yes answer destroys the sync. On success the dialog closes with accept(); on failure it
// stays open after the message box.
void CDeviceManage::OnDeleteSync() {
  if (MessageBox(kDeleteQuestion, CQoMessageBox::kStyleYesNo) != CQoMessageBox::kIdYes) return;
  const qn::err_t err = kernel_->DestroySync(sync_id_);
  if (err != qn::ERR_SUCCESS) {
    QN_LOG_ERROR("DestroySync fail: %d", static_cast<int>(err));
    MessageBox(kDeleteFailedText, CQoMessageBox::kStyleOk);
    return;
  }
  accept();
}

void CDeviceManage::OnPermissionMenu(int device_id, const QPoint& anchor) {
  // The anchor is in list coordinates. Adding the list's offset converts it to dialog coordinates,
  // so (10, 20) becomes (46, 71) before mapToGlobal.
  const QPoint screen = mapToGlobal(anchor + QPoint(kListLeft, kListTop));
  const int command = TrackPermissionMenu(screen);
  if (command == kIdReadWrite) {
    SetPermission(device_id, qn::SyncInfo::kPermReadWrite);
  } else if (command == kIdReadOnly) {
    SetPermission(device_id, qn::SyncInfo::kPermReadOnly);
  }
}

// Device id 0 changes this device's own copy through SetSyncPerm. Any other id changes that shared
// device through SetShareSyncPerm.
void CDeviceManage::SetPermission(int device_id, int perm) {
  const qn::err_t err = device_id != 0 ? kernel_->SetShareSyncPerm(device_id, sync_id_, perm)
                                       : kernel_->SetSyncPerm(sync_id_, perm);
  if (err == qn::ERR_SUCCESS) return;  // the kernel's list event refreshes the rows
  const QString name = mirabel::GetUiErrorName(err);
  QN_LOG_ERROR("Set permission fail: %s (%d)", name.toUtf8().constData(), static_cast<int>(err));
  MessageBox(kPermissionRefusedText, CQoMessageBox::kStyleOk);
  // Show what the kernel holds, not what was asked for.
  Refresh();
}

// Only No and a closed box abort, so any other answer goes on to disconnect. A successful
// disconnect refreshes the list directly.
void CDeviceManage::OnDisconnect(int device_id) {
  const int answer = MessageBox(kDisconnectQuestion, CQoMessageBox::kStyleYesNo);
  if (answer == CQoMessageBox::kIdNo || answer == qolook::kIdCancel) return;
  const qn::err_t err = kernel_->DisconnectShareSync(device_id, sync_id_);
  if (err == qn::ERR_SUCCESS) {
    Refresh();
    return;
  }
  QN_LOG_ERROR("DisconnectShareSync fail: %s (%d)", mirabel::GetUiErrorName(err).toUtf8().constData(),
               static_cast<int>(err));
  // Picks the message from the error. A missing sync and the creator device each have their own
  // text; every other error gets the generic one.
  if (err == qn::ERR_SYNC_NOENT) {
    MessageBox(kSyncMissingText, CQoMessageBox::kStyleOk);
  } else if (err == qn::ERR_IS_SYNC_CREATOR) {
    MessageBox(kCreatorText, CQoMessageBox::kStyleOk);
  } else {
    MessageBox(kDisconnectFailedText, CQoMessageBox::kStyleOk);
  }
}

// The list is refreshed whatever the share dialog returned, since devices may have been added.
void CDeviceManage::OnShare() {
  RunShareDialog();
  Refresh();
  list_->setFocus();
}

int CDeviceManage::MessageBox(const QString& text, int button_style) {
  CQoMessageBox box(text, "Info", button_style, this);
  return box.DoModal();
}

// Answers 0 when the popup cannot be created, the same value as choosing nothing.
int CDeviceManage::TrackPermissionMenu(const QPoint& screen_pos) {
  CQoMenu menu;
  if (!menu.CreatePopup()) return 0;
  menu.AppendItem(kIdReadWrite, "ReadWrite", 0, 0, CQoMenu::kEnabled);
  menu.AppendItem(kIdReadOnly, "Read Only", 0, 0, CQoMenu::kEnabled);
  menu.TrackPopup(screen_pos.x(), screen_pos.y(), nullptr);
  return menu.GetChosenCommand();
}

int CDeviceManage::RunShareDialog() {
  CAddDevice dialog(kernel_, this);
  dialog.SetSyncId(sync_id_);
  return dialog.DoModal();
}

// Draws the 34 px title band, the 16x16 icon, and the left, right and bottom border lines starting
// below the band.
void CDeviceManage::DrawClient(QPainter* painter, int cx, int cy) {
  band_.DrawStretched(painter, QRect(0, 0, cx, 34));
  icon_.DrawStretched(painter, QRect(12, 8, 16, 16));
  painter->setPen(QoColor(kSideLine));
  painter->drawLine(0, 34, 0, cy - 1);
  painter->drawLine(cx - 1, 34, cx - 1, cy - 1);
  painter->drawLine(0, cy - 1, cx - 1, cy - 1);
  painter->setFont(GetLargeFont());
  painter->setPen(Qt::white);
  // The title width is clamped at 0 for narrow widths. With cx 640 it is 564 px, and longer text
  // is elided at the right.
  const QRect title_rect(36, 7, std::max(0, cx - 36 - 40), 20);
  painter->drawText(title_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    painter->fontMetrics().elidedText("Device list", Qt::ElideRight,
                                                      title_rect.width()));
}

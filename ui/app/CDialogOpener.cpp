/*
 * Carries out the modal and desktop work that windows ask for through one overridable object.
 * Message boxes, menus and the folder picker are thin wrappers around the kit classes. OpenDialog
 * chooses a dialog class by the Dialog value, passes the kernel and the numeric argument, and runs
 * it modally. Dialogs that need the kernel fall back to NotAvailable while kernel_ is null.
 * DialogCaption ties each Dialog value to the window title that IsDialogOpen searches for among
 * the top-level windows.
 */
#include "ui/app/CDialogOpener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include "ui/app/CAboutUs.h"
#include "ui/app/CAddDevice.h"
#include "ui/app/CAddIp.h"
#include "ui/app/CBackupSet.h"
#include "ui/app/CCheckUpDate.h"
#include "ui/app/CCreateBackup.h"
#include "ui/app/CDeviceManage.h"
#include "ui/app/CDialogSet.h"
#include "ui/app/CFeedBack.h"
#include "ui/app/CHistory.h"
#include "ui/app/CNearByDevice.h"
#include "ui/app/CPreView.h"
#include "ui/app/CQoCloseBox.h"
#include "ui/app/CSyncLocal.h"
#include "ui/app/CTransfer.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoMenu.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/QoLook.h"

CDialogOpener::~CDialogOpener() = default;

int CDialogOpener::MessageBox(QWidget* owner, const QString& text, const QString& title,
                              int button_style) {
  CQoMessageBox box(text, title, button_style, owner);
  return box.DoModal();
}

int CDialogOpener::RunCloseBox(CQoCloseBox* box) { return box->DoModal(); }

QString CDialogOpener::BrowseForFolder(QWidget* owner) { return mirabel::BrowseForFolder(owner); }

// The menu's own choice is returned. Items are always enabled, and item_size is applied only when
// it is valid.
int CDialogOpener::TrackMenu(QWidget* owner, const std::vector<MenuItem>& items, int icon_width,
                             const QPoint& screen_pos, const QSize& item_size) {
  (void)owner;  // the choice is returned, not posted
  CQoMenu menu;
  if (!menu.CreatePopup()) return 0;
  if (item_size.isValid()) menu.SetItemSize(item_size.width(), item_size.height());
  menu.SetIconAreaWidth(icon_width);
  for (const MenuItem& item : items) {
    menu.AppendItem(item.command, item.text, item.icon, 0, CQoMenu::kEnabled);
  }
  menu.TrackPopup(screen_pos.x(), screen_pos.y(), nullptr);
  return menu.GetChosenCommand();
}

// These captions must match each dialog's window title, because IsDialogOpen compares against
// them. A value outside the enum gives an empty string.
QString CDialogOpener::DialogCaption(Dialog dialog) {
  switch (dialog) {
    case kShare: return CAddDevice::kCaption;
    case kDeviceManage: return CDeviceManage::kCaption;
    case kNearby: return CNearByDevice::kCaption;
    case kPreview: return QStringLiteral("QoPreView");
    case kTransferList: return QStringLiteral("QoTransferList");
    case kHistory: return QStringLiteral("QoHistoryDlg");
    case kSyncToLocal: return CSyncLocal::kCaption;
    case kCreateBackup: return CCreateBackup::kCaption;
    case kBackupPrefs: return CBackupSet::kCaption;
    case kManualIp: return CAddIp::kCaption;
    case kSettings: return QStringLiteral("DialogSettting");
    case kFeedback: return QStringLiteral("QoFeedBackDlg");
    case kAbout: return QStringLiteral("QoAboutusDlg");
    case kUpdate: return QStringLiteral("QoUpdateDlg");
  }
  return QString();
}

// kHistory, kTransferList, kAbout and kUpdate run without checking the kernel. Each other case
// breaks to NotAvailable while kernel_ is null.
int CDialogOpener::OpenDialog(QWidget* owner, Dialog dialog, long long arg, const QString& text) {
  switch (dialog) {
    case kHistory: {
      CHistory history(kernel_, owner);
      history.SetKindMask(static_cast<int>(arg));
      return history.DoModal();
    }
    case kPreview: {
      if (kernel_ == nullptr) break;
      // The preview gets this opener as well as the kernel, and no parent widget.
      CPreView preview(kernel_, this, nullptr);
      preview.SetSyncId(static_cast<int>(arg));
      return preview.DoModal();
    }
    case kTransferList: {
      CTransfer transfer(kernel_, nullptr);
      transfer.SetTreeId(static_cast<int>(arg));
      return transfer.DoModal();
    }
    case kSettings: {
      if (kernel_ == nullptr) break;
      CDialogSet settings(kernel_, owner);
      settings.SetMainWindow(owner);
      settings.SetUpdateDialogLink(update_link_);
      return settings.DoModal();
    }
    case kFeedback: {
      if (kernel_ == nullptr) break;
      CFeedBack feedback(kernel_, owner);
      return feedback.DoModal();
    }
    case kAbout: {
      CAboutUs about(owner);
      about.SetVersion(text);
      about.SetUrlOpener([this](const QUrl& url) { return OpenUrl(url.toString()); });
      return about.DoModal();
    }
    case kUpdate: {
      CCheckUpDate update(owner);
      if (update_link_) update_link_(&update);
      // Decodes DownloadResultArg. DownloadResultArg(2, 3) is 256 + 2 + 3 * 65536 = 196866, which
      // gives reason 196866 / 65536 = 3 and code 196866 % 65536 - 256 = 2. A reason of 0 becomes
      // -1. An arg of -1 matches neither branch, so the dialog keeps its default mode.
      if (arg >= kUpdateDownloaded) {
        const int reason = static_cast<int>(arg / kUpdateReasonUnit);
        update.SetMode(CCheckUpDate::kModeDownloadResult);
        update.SetResultCode(static_cast<int>(arg % kUpdateReasonUnit - kUpdateDownloaded));
        update.SetDownloadReason(reason > 0 ? reason : -1);
        update.SetPackagePath(text);
      } else if (arg >= 0) {
        update.SetMode(CCheckUpDate::kModeCheckResult);
        update.SetResultCode(static_cast<int>(arg));
        update.SetVersion(text);
      }
      return update.DoModal();
    }
    case kShare: {
      if (kernel_ == nullptr) break;
      CAddDevice share(kernel_, owner);
      share.SetSyncId(static_cast<int>(arg));
      return share.DoModal();
    }
    case kDeviceManage: {
      if (kernel_ == nullptr) break;
      CDeviceManage manage(kernel_, owner);
      manage.SetSyncId(static_cast<int>(arg));
      return manage.DoModal();
    }
    case kNearby: {
      if (kernel_ == nullptr) break;
      CNearByDevice nearby(kernel_, owner);
      return nearby.DoModal();
    }
    case kManualIp: {
      if (kernel_ == nullptr) break;
      CAddIp manual_ip(kernel_, owner);
      return manual_ip.DoModal();
    }
    case kSyncToLocal: {
      if (kernel_ == nullptr) break;
      CSyncLocal sync_local(owner);
      sync_local.SetKernel(kernel_);
      sync_local.SetSyncId(static_cast<int>(arg));
      sync_local.SetNotifyWindow(owner);  // the sync page, which rebuilds its list
      return sync_local.DoModal();
    }
    case kCreateBackup: {
      // The wizard's results are discarded here. Callers that need them call RunCreateBackup.
      CreatedBackup created;
      return RunCreateBackup(owner, &created);
    }
    case kBackupPrefs:
      // Opens the preferences with a default-constructed input.
      return OpenBackupPrefs(owner, BackupPrefsInput());
    default: break;
  }
  // Reached by every case that broke out because the kernel is missing, and by an unlisted value.
  return NotAvailable(owner, dialog);
}

int CDialogOpener::NotAvailable(QWidget* owner, Dialog dialog) {
  MessageBox(owner, QStringLiteral("This window is not available yet (%1).").arg(DialogCaption(dialog)),
             QStringLiteral("Info"), CQoMessageBox::kStyleOk);
  return 2;
}

// out is reset first so it is defined on every path, including the missing-kernel one.
int CDialogOpener::RunCreateBackup(QWidget* owner, CreatedBackup* out) {
  *out = CreatedBackup();
  if (kernel_ == nullptr) return NotAvailable(owner, kCreateBackup);
  CCreateBackup create(owner);
  create.SetKernel(kernel_);
  const int result = create.DoModal();
  // The abandoned id is copied whatever the result. The remaining fields are filled only on kIdOk.
  out->abandoned_backup_id = create.GetAbandonedBackupId();
  if (result == qolook::kIdOk) {
    out->backup_id = create.GetBackupId();
    out->source_path = create.GetSourcePath();
    out->source_tree_id = create.GetSourceTreeId();
    out->destination_root = create.GetCustomPath();
    out->destination_tree_id = create.GetDestinationTreeId();
    out->destination_device_label = create.GetDestinationDeviceLabel();
  }
  return result;
}

int CDialogOpener::OpenBackupPrefs(QWidget* owner, const BackupPrefsInput& input) {
  if (kernel_ == nullptr) return NotAvailable(owner, kBackupPrefs);
  CBackupSet prefs(owner);
  prefs.SetKernel(kernel_);
  prefs.SetInput(input);
  return prefs.DoModal();
}

// Only visible top-level windows count, matched by exact title.
bool CDialogOpener::IsDialogOpen(Dialog dialog) {
  const QString caption = DialogCaption(dialog);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == caption) return true;
  }
  return false;
}

// The xdg-open fallback runs only when QDesktopServices::openUrl returns false.
bool CDialogOpener::OpenFolder(const QString& path) {
  // Without a desktop that Qt knows, "xdg-open" may still find a program.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ||
         mirabel::OpenFolderWithDesktop(path);
}

QString CDialogOpener::OpenFolderFailedText(const QString& path) {
  return QStringLiteral("No program could open the folder %1").arg(path);
}

bool CDialogOpener::OpenUrl(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

bool CDialogOpener::OpenFile(const QString& path, std::function<void()> not_opened) {
  return mirabel::OpenWithDesktop(path, std::move(not_opened));
}

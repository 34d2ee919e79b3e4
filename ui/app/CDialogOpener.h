// Everything the main window and its pages show modally or hand to the
// desktop: message boxes, the folder picker, popup menus, the application's
// dialogs, and opening folders, files and web pages. The windows call it through one
// object so that tests can answer in place of the user.
//
// The application's dialogs come with their own work; until a dialog exists
// (or while no kernel is set) OpenDialog says so in a message box and answers
// 2 (cancelled).
#ifndef MIRABEL_UI_APP_C_DIALOG_OPENER_H_
#define MIRABEL_UI_APP_C_DIALOG_OPENER_H_

#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

#include "kernel/IQuorelKernel.h"

struct BackupPrefsInput;
class CCheckUpDate;
class CQoCloseBox;
class QWidget;

class CDialogOpener {
 public:
  enum Dialog {
    kShare,          // sync id
    kDeviceManage,   // sync id
    kNearby,         // nothing
    kPreview,        // sync id
    kTransferList,   // tree id
    kHistory,        // kind mask
    kSyncToLocal,    // sync id; the owner (the sync page) is told to refresh
    kCreateBackup,   // run with RunCreateBackup
    kBackupPrefs,    // run with OpenBackupPrefs
    kManualIp,       // nothing
    kSettings,       // nothing
    kFeedback,       // nothing
    kAbout,          // nothing (text: the program version)
    kUpdate,         // -1: check now; 0..3: a check's result (text: the version);
                     // DownloadResultArg: a download's result (text: the package)
  };

  struct MenuItem {
    int command;
    QString text;
    unsigned icon;  // PNG resource id, 0 for none
  };

  // What the create-backup wizard leaves behind (RunCreateBackup).
  struct CreatedBackup {
    int backup_id = -1;              // after 1 (IDOK): the backup that got a destination
    int abandoned_backup_id = -1;    // a backup it made but could not destroy again
    QString source_path;             // "/" separators
    int source_tree_id = -1;
    QString destination_root;
    int destination_tree_id = -1;
    QString destination_device_label;  // "Local Device" or the device's name
  };

  // The update dialog's argument for a download's result (see kUpdate).
  static constexpr long long kUpdateDownloaded = 0x100;
  static constexpr long long kUpdateReasonUnit = 0x10000;
  // |code| 0..2 as the dialog shows it, |reason| the download's own answer
  // (CAutoUpdater::Result; 0 for none).
  static long long DownloadResultArg(int code, int reason) {
    return kUpdateDownloaded + code + (reason > 0 ? reason : 0) * kUpdateReasonUnit;
  }

  virtual ~CDialogOpener();

  // The kernel the dialogs read and command; null until set.
  void SetKernel(qn::IQuorelKernel* kernel) { kernel_ = kernel; }
  qn::IQuorelKernel* kernel() const { return kernel_; }
  // Called with each update dialog before it runs, so that its requests reach
  // the window that runs the update worker (the main window sets it); without
  // it the dialog's requests go unanswered.
  void SetUpdateDialogLink(std::function<void(CCheckUpDate*)> link) {
    update_link_ = std::move(link);
  }

  // A message box (CQoMessageBox); returns its answer (1001 Yes, 1012 No,
  // 1086 OK, 2 closed).
  virtual int MessageBox(QWidget* owner, const QString& text, const QString& title,
                         int button_style);
  // Runs the close confirmation; returns its answer.
  virtual int RunCloseBox(CQoCloseBox* box);
  // The folder picker; empty when cancelled.
  virtual QString BrowseForFolder(QWidget* owner);
  // Tracks a popup menu at the screen point; returns the chosen command, 0 for none.
  // |item_size| invalid: items sized by their text.
  virtual int TrackMenu(QWidget* owner, const std::vector<MenuItem>& items, int icon_width,
                        const QPoint& screen_pos, const QSize& item_size = QSize());
  // Runs one of the application's dialogs modally; returns its result.
  virtual int OpenDialog(QWidget* owner, Dialog dialog, long long arg, const QString& text);
  // Runs the create-backup wizard modally; returns 1 (IDOK) when a backup got
  // a destination. |out| receives what the wizard made.
  virtual int RunCreateBackup(QWidget* owner, CreatedBackup* out);
  // Runs the backup preferences dialog modally on |input|; returns its result.
  virtual int OpenBackupPrefs(QWidget* owner, const BackupPrefsInput& input);
  // Whether one of the application's dialogs is open now.
  virtual bool IsDialogOpen(Dialog dialog);
  // Opens a local folder in the file manager (the desktop's, else through
  // "xdg-open"); false when no program could be started for it.
  virtual bool OpenFolder(const QString& path);
  // What the user is told when OpenFolder failed for an existing folder.
  static QString OpenFolderFailedText(const QString& path);
  // Opens a web page; false when it could not.
  virtual bool OpenUrl(const QString& url);
  // Opens a local file with the desktop's program for it
  // (mirabel::OpenWithDesktop); false when nothing was started. When the
  // desktop then finds no program for it, |not_opened| runs later on this
  // thread.
  virtual bool OpenFile(const QString& path, std::function<void()> not_opened);

  // The caption of a dialog ("QoShareDlg" and the others).
  static QString DialogCaption(Dialog dialog);

 private:
  // Says that |dialog| cannot be shown (no kernel yet); 2.
  int NotAvailable(QWidget* owner, Dialog dialog);

  qn::IQuorelKernel* kernel_ = nullptr;
  std::function<void(CCheckUpDate*)> update_link_;
};

#endif  // MIRABEL_UI_APP_C_DIALOG_OPENER_H_

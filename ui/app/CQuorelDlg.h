// The main window: header band with the logo, the two-tab strip switching
// between the sync page and the backup page, the minimise and close buttons,
// the tool menu, the version line, the tray icon with its menu, the balloon
// tip when files arrive, the close behaviour of the option "dwExit", and the
// update worker whose results go to the update dialog.
//
// The update dialog asks it for a check or a download through RequestCheck
// and RequestDownload and hears the answers through checkAnswered and
// downloadAnswered (the opener links each update dialog so). Messages from
// other threads and the pages arrive as MainWindowEvent, the kernel's as
// KernelEvent (only "files updated" is used here). Dialogs, message boxes and
// menus go through the CDialogOpener (replace it before the window is first
// shown). DestroyWindow stops the update worker and asks the application to
// end (exitRequested); the destructor stops the worker too, so nothing the
// worker posts reaches a destroyed window.
#ifndef MIRABEL_UI_APP_C_QUOREL_DLG_H_
#define MIRABEL_UI_APP_C_QUOREL_DLG_H_

#include <memory>
#include <vector>

#include <QPointer>

#include "kernel/IQuorelKernel.h"
#include "ui/app/CCheckUpDate.h"
#include "ui/kit/CQoDialog.h"

class CDialogOpener;
class CEventListener;
class CPage0;
class CPage1;
class CPage2;
class CQoButton;
class CQoTabCtrl;
class CSkinImage;
class CUpdateWorker;
class CSystemTray;

class CQuorelDlg : public CQoDialog {
  Q_OBJECT

 public:
  enum Command {
    kCmdTool = 1004,
    kCmdMinimise = 1025,
    kCmdClose = 1027,
    kCmdManualIp = 1200,
    kCmdSetting = 1201,
    kCmdFeedback = 1202,
    kCmdAbout = 1203,
    kCmdHelp = 1204,
    kCmdTrayOpen = 32775,
    kCmdTrayExit = 32780,
    kCmdTrayUpdate = 32781,
    kCmdTrayFeedback = 32782,
    kCmdTrayHelp = 32783,
  };

  explicit CQuorelDlg(CEventListener* listener, QWidget* parent = nullptr);
  ~CQuorelDlg() override;

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // Before the first show.
  void SetKernel(qn::IQuorelKernel* kernel);
  void SetOpener(std::unique_ptr<CDialogOpener> opener);
  CDialogOpener* opener() const { return opener_.get(); }

  void SetStartHidden(bool hidden) { start_hidden_ = hidden; }
  bool start_hidden() const { return start_hidden_; }
  void SetAutoUpdate(bool on) { auto_update_ = on; }
  bool balloon_tips() const { return balloon_tips_; }
  // The automatic update check; does nothing while the option is off.
  void StartAutoCheckUpdate();
  // Shows the window and brings it to the front (a later start asked, tray "Open").
  void BringToFront();
  // The tray icon with its menu; its commands arrive at OnCommand.
  void CreateTrayIcon();
  CSystemTray* tray() const { return tray_.get(); }

  // Runs a command of the window, the tool menu or the tray menu.
  void OnCommand(int id);
  // The close button's behaviour.
  void OnClose();
  // Ends the program: stops the update worker, then asks the application to end.
  void DestroyWindow();
  bool is_destroyed() const { return destroyed_; }

  // The tray menu's command ids in order, 0 for a separator.
  std::vector<int> TrayMenuCommands() const;
  QString last_balloon() const { return last_balloon_; }
  QString version_text() const { return version_; }

  CPage0* sync_page() const { return page0_; }
  CPage1* backup_page() const { return page1_; }
  CPage2* third_page() const { return page2_.get(); }
  CQoTabCtrl* tab_strip() const { return tab_; }
  CQoButton* tool_button() const { return tool_; }
  CUpdateWorker* update_worker() const { return worker_.get(); }
  // Selects tab 0, 1 or 2 (2 hides both pages), as a click on the strip does.
  void OnTabChanged(int index);

 public slots:
  // |requester| (an update dialog) asks for a check or for the download of
  // the version found. While the update dialog is open and |requester| still
  // exists the answer goes to it as checkAnswered or downloadAnswered;
  // otherwise a new update dialog shows it. While the worker runs, the
  // requester hears at once checkAnswered with kCheckBusy (to a check) or
  // kCheckFailed (to a download), and the user is told to wait.
  void RequestCheck(QObject* requester);
  void RequestDownload(QObject* requester);

 signals:
  void exitRequested();
  // The answers for |requester| alone. |version| and |notes|: the version the
  // check found and its release notes.
  void checkAnswered(QObject* requester, CCheckUpDate::CheckResult result,
                     const QString& version, const QString& notes);
  // |reason|: the download's own answer (CAutoUpdater::Result), -1 for none.
  void downloadAnswered(QObject* requester, CCheckUpDate::DownloadResult result,
                        const QString& package_path, int reason);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;

 private:
  // |mode|: CUpdateWorker::kUserCheck or kDownload.
  void StartWorker(int mode, QObject* requester);
  // |reason|: the routine's own answer (a download's CAutoUpdater::Result).
  void OnWorkerResult(int message, int code, int reason);
  // Links an update dialog that the opener is about to run to this window.
  void LinkUpdateDialog(CCheckUpDate* dialog);
  void PlaceCaptionButtons(int w);
  // Tab strip, pages, tool and caption buttons for the client size cx x cy.
  void LayoutChildren(int cx, int cy);
  void ShowMessage(const QString& text);
  bool AnyChildDialogOpen() const;

  CEventListener* listener_;
  qn::IQuorelKernel* kernel_ = nullptr;
  std::unique_ptr<CDialogOpener> opener_;
  std::unique_ptr<CUpdateWorker> worker_;
  QPointer<QObject> requester_;
  // The release notes of a check's answer while a new update dialog shows it.
  QString answer_notes_;
  int worker_mode_ = 0;
  CPage0* page0_ = nullptr;
  CPage1* page1_ = nullptr;
  std::unique_ptr<CPage2> page2_;
  CQoTabCtrl* tab_ = nullptr;
  CQoButton* close_ = nullptr;
  CQoButton* minimise_ = nullptr;
  CQoButton* tool_ = nullptr;
  CSkinImage* header_ = nullptr;
  CSkinImage* logo_ = nullptr;
  std::unique_ptr<CSystemTray> tray_;
  QString version_;
  QString last_balloon_;
  bool start_hidden_ = false;
  bool auto_update_ = false;
  bool balloon_tips_ = true;
  bool caption_buttons_made_ = false;
  bool destroyed_ = false;
};

#endif  // MIRABEL_UI_APP_C_QUOREL_DLG_H_

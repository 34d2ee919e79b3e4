#include "tests/ui/app/DesktopTour.h"

#include <memory>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/app/CAutoUpdater.h"
#include "ui/app/CCheckUpDate.h"
#include "ui/app/CCreateBackup.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/CDialogSet.h"
#include "ui/app/CPage0.h"
#include "ui/app/CPage1.h"
#include "ui/app/CPage2.h"
#include "ui/app/CPreviewWait.h"
#include "ui/app/CQoCloseBox.h"
#include "ui/app/CQuorelDlg.h"
#include "ui/app/CWizardSetUp.h"
#include "ui/app/KernelEvent.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/CQoListSync.h"
#include "ui/kit/CQoMenu.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/CQoTabCtrl.h"

namespace qn {
namespace test {
namespace {

// Lets posted events, layouts and first paints happen.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Shows a window that is not modal, hands it to the visitor, and hides it.
void VisitShown(const TourVisitor& visit, const QString& name, QWidget* window) {
  window->show();
  Settle();
  visit(name, window);
  window->hide();
}

// Runs |run| (which opens a modal window and returns its result); while the
// window is open, |on_open| sees it, then the window is closed as cancelled.
// Message boxes a window opens on its own are shown to the visitor too, and
// closed, so the walk never waits on one.
class ModalRunner {
 public:
  explicit ModalRunner(const TourVisitor& visit) : visit_(visit) {}

  int Run(const std::function<int()>& run, const std::function<void(QWidget*)>& on_open) {
    QPointer<QWidget> target;
    bool done = false;
    int ticks = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* window = QApplication::activeModalWidget();
      if (window == nullptr || done) return;
      if (++ticks > 500) {  // a window that never came up as expected: end it
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->done(2);
        return;
      }
      if (CloseMessageBoxes()) return;
      target = window;
      done = true;
      Settle();
      if (on_open) on_open(window);
      CloseMessageBoxes();
      if (target == nullptr) return;
      if (auto* dialog = qobject_cast<QDialog*>(target.data())) {
        dialog->done(2);
      } else {
        target->close();
      }
    });
    watch.start();
    const int result = run();
    watch.stop();
    return result;
  }

  // Shows and closes the message box that |action| opens modally, if any.
  void WithMessageBoxes(const std::function<void()>& action) {
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [this] { CloseMessageBoxes(); });
    closer.start();
    action();
    closer.stop();
  }

 private:
  // True when a message box was open (it is closed now).
  bool CloseMessageBoxes() {
    auto* box = qobject_cast<CQoMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return false;
    Settle();
    visit_(QStringLiteral("message-box-%1").arg(++boxes_), box);
    box->done(2);
    return true;
  }

  const TourVisitor& visit_;
  int boxes_ = 0;
};

// Answers for the user: menus and message boxes are shown to the visitor and
// then dismissed; nothing opens a folder, a file or a page.
class TourOpener : public CDialogOpener {
 public:
  explicit TourOpener(const TourVisitor& visit) : visit_(visit) {}

  int MessageBox(QWidget* owner, const QString& text, const QString& title,
                 int button_style) override {
    CQoMessageBox box(text, title, button_style, owner);
    VisitShown(visit_, QStringLiteral("message-box-%1").arg(title.toLower()), &box);
    return 2;
  }
  int RunCloseBox(CQoCloseBox* box) override {
    VisitShown(visit_, QStringLiteral("close-box"), box);
    return 2;
  }
  QString BrowseForFolder(QWidget*) override { return QString(); }
  // The menu the opener tracks is shown to the visitor and closed unchosen.
  int TrackMenu(QWidget* owner, const std::vector<MenuItem>& items, int icon_width,
                const QPoint& screen_pos, const QSize& item_size) override {
    QTimer::singleShot(0, [this] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<CQoMenu*>(window);
        if (menu == nullptr || !menu->isVisible()) continue;
        Settle();
        visit_(next_menu_, menu);
        menu->hide();
      }
    });
    return CDialogOpener::TrackMenu(owner, items, icon_width, screen_pos, item_size);
  }
  int OpenDialog(QWidget*, Dialog, long long, const QString&) override { return 2; }
  bool IsDialogOpen(Dialog) override { return false; }
  bool OpenFolder(const QString&) override { return true; }
  bool OpenUrl(const QString&) override { return true; }
  bool OpenFile(const QString&, std::function<void()>) override { return true; }

  // The name the next menu is shown under.
  void NameNextMenu(const QString& name) { next_menu_ = name; }

 private:
  const TourVisitor& visit_;
  QString next_menu_ = QStringLiteral("menu");
};

void SendKernelEvent(QWidget* page, int code, long long param) {
  KernelEvent event(code, param);
  QApplication::sendEvent(page, &event);
}

void TourMainWindow(IQuorelKernel* kernel, const TourVisitor& visit) {
  CQuorelDlg main(nullptr);
  auto* opener = new TourOpener(visit);
  main.SetOpener(std::unique_ptr<CDialogOpener>(opener));
  main.SetKernel(kernel);
  main.show();
  Settle();
  CPage0* syncs = main.sync_page();
  SendKernelEvent(syncs, KernelEvent::kListChanged, 0);
  SendKernelEvent(syncs, KernelEvent::kSyncStarted, 1);
  syncs->OnTimer(CPage0::kTimerTransfer);
  Settle();
  visit(QStringLiteral("main-sync"), &main);
  opener->NameNextMenu(QStringLiteral("menu-tool"));
  main.OnCommand(CQuorelDlg::kCmdTool);
  opener->NameNextMenu(QStringLiteral("menu-sync-row"));
  syncs->ShowRowMenu(1, main.mapToGlobal(QPoint(400, 200)));
  // A tab chosen as a click on the strip chooses it.
  const auto choose_tab = [&main](int index) {
    main.tab_strip()->SetCurSel(index);
    main.OnTabChanged(index);
  };
  choose_tab(1);
  CPage1* backups = main.backup_page();
  backups->RebuildList();
  backups->OnTimer();
  Settle();
  visit(QStringLiteral("main-backup"), &main);
  opener->NameNextMenu(QStringLiteral("menu-backup-row"));
  backups->ShowRowMenu(0, main.mapToGlobal(QPoint(400, 200)));
  choose_tab(0);
  main.OnClose();
  Settle();
  // The third page, which the window holds unshown.
  if (main.third_page() != nullptr) {
    CPage2 third;
    third.resize(main.sync_page()->size());
    VisitShown(visit, QStringLiteral("main-third-page"), &third);
  }
}

}  // namespace

void TourDesktop(IQuorelKernel* kernel, const TourVisitor& visit) {
  ModalRunner modal(visit);

  {
    CWizardSetUp wizard;
    modal.Run([&] { return wizard.exec(); }, [&](QWidget* w) { visit("first-run", w); });
  }

  TourMainWindow(kernel, visit);

  CDialogOpener opener;
  opener.SetKernel(kernel);
  QWidget owner;
  owner.resize(850, 568);
  const auto open = [&](CDialogOpener::Dialog dialog, long long arg, const QString& text,
                        const QString& name) {
    modal.Run([&] { return opener.OpenDialog(&owner, dialog, arg, text); },
              [&](QWidget* w) { visit(name, w); });
  };
  open(CDialogOpener::kShare, 1, QString(), "share");
  open(CDialogOpener::kDeviceManage, 1, QString(), "devices");
  open(CDialogOpener::kNearby, 0, QString(), "nearby");
  open(CDialogOpener::kPreview, 3, QString(), "preview");
  open(CDialogOpener::kTransferList, 11, QString(), "transfers");
  open(CDialogOpener::kHistory, 1, QString(), "history-sync");
  open(CDialogOpener::kHistory, 6, QString(), "history-backup");
  open(CDialogOpener::kSyncToLocal, 3, QString(), "sync-to-local");
  open(CDialogOpener::kBackupPrefs, 21, QString(), "backup-prefs");
  open(CDialogOpener::kManualIp, 0, QString(), "manual-ip");
  open(CDialogOpener::kFeedback, 0, QString(), "feedback");
  open(CDialogOpener::kAbout, 0, QStringLiteral("1.2.3"), "about");
  // The answers a check and a download show (a "busy" answer shows nothing:
  // the window closes itself). An offer comes with its release notes, as the
  // main window hands them over.
  opener.SetUpdateDialogLink([](CCheckUpDate* dialog) {
    dialog->SetReleaseNotes(QStringLiteral(
        "What is new in 1.2.4:\n- Syncs resume where they stopped after a restart.\n"
        "- Backups show their progress in the list.\n- Fewer conflicts on renamed folders."));
  });
  for (int code = 0; code < CCheckUpDate::kCheckBusy; ++code) {
    open(CDialogOpener::kUpdate, code, QStringLiteral("1.2.4"),
         QStringLiteral("update-result-%1").arg(code));
  }
  for (int code = 0; code < CCheckUpDate::kDownloadBusy; ++code) {
    open(CDialogOpener::kUpdate, CDialogOpener::kUpdateDownloaded + code,
         QStringLiteral("/tmp/mirabel-1.2.4.deb"), QStringLiteral("update-download-%1").arg(code));
  }
  // A download refused because no signing key is set.
  open(CDialogOpener::kUpdate, CDialogOpener::DownloadResultArg(1, CAutoUpdater::kNoKey),
       QString(), QStringLiteral("update-download-refused"));
  opener.SetUpdateDialogLink(nullptr);
  modal.Run([&] { return opener.OpenDialog(&owner, CDialogOpener::kSettings, 0, QString()); },
            [&](QWidget* w) {
              auto* settings = static_cast<CDialogSet*>(w);
              for (int page = 0; page < 3; ++page) {
                settings->SelectPage(page);
                Settle();
                visit(QStringLiteral("settings-%1").arg(page), w);
              }
            });
  modal.Run([&] { return opener.OpenDialog(&owner, CDialogOpener::kCreateBackup, 0, QString()); },
            [&](QWidget* w) {
              auto* wizard = static_cast<CCreateBackup*>(w);
              visit(QStringLiteral("create-backup-1"), w);
              wizard->GetSourceEdit()->ShowPlaceholder(false);
              wizard->GetSourceEdit()->SetText(QDir::homePath());
              modal.WithMessageBoxes([&] { wizard->OnNext(); });
              Settle();
              visit(QStringLiteral("create-backup-2"), w);
            });

  {
    CCheckUpDate checking(&owner);  // linked to no window: its check stays unanswered
    modal.Run([&] { return checking.DoModal(); },
              [&](QWidget* w) { visit(QStringLiteral("update-checking"), w); });
  }
  {
    CPreviewWait wait(&owner);
    wait.SetText(QStringLiteral("Downloading...."));
    modal.Run([&] { return wait.DoModal(); },
              [&](QWidget* w) {
                wait.SetProgress(40);
                Settle();
                visit(QStringLiteral("transfer-progress"), w);
              });
  }
  {
    CQoMessageBox ok(QStringLiteral("The folder is already a backup folder"),
                     QStringLiteral("Info"), CQoMessageBox::kStyleOk, &owner);
    VisitShown(visit, QStringLiteral("message-box-ok"), &ok);
    CQoMessageBox yes_no(QStringLiteral("Do you really want to delete the backup?"),
                         QStringLiteral("Mirabel"), CQoMessageBox::kStyleYesNo, &owner);
    VisitShown(visit, QStringLiteral("message-box-yes-no"), &yes_no);
  }
}

}  // namespace test
}  // namespace qn

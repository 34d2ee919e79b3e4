// The main window: tab switch, close behaviour with the close box and the
// option it stores, tray commands, balloon tips and the update worker.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "kernel/utils/Log.h"
#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/FakeKernel.h"
#include "tests/ui/app/RecordingOpener.h"
#include "ui/app/CAutoUpdater.h"
#include "ui/app/CCheckUpDate.h"
#include "ui/app/CPage0.h"
#include "ui/app/CPage1.h"
#include "ui/app/CPage2.h"
#include "ui/app/CQoCloseBox.h"
#include "ui/app/CQuorelDlg.h"
#include "ui/app/CRegisterKey.h"
#include "ui/app/CTransparent.h"
#include "ui/app/CUpdateWorker.h"
#include "ui/app/KernelEvent.h"
#include "ui/app/MainWindowEvent.h"
#include "ui/app/SiteAddresses.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoCommandEvent.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/CSystemTray.h"
#include "ui/skin/SkinCatalog.h"

namespace qn {
namespace test {
namespace {

// Builds a shown main window wired to a recording opener and a fake kernel. Members are destroyed
// in reverse order, so the window goes before the kernel it points to and before the test
// environment.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    QtTestApp();
    // QtTestApp runs first so the application object exists before the window is built.
    dlg_.reset(new CQuorelDlg(nullptr));
    // opener_ is only a view: SetOpener hands ownership to the window, so opener_ is valid only
    // while dlg_ lives.
    opener_ = new RecordingOpener;
    dlg_->SetOpener(std::unique_ptr<CDialogOpener>(opener_));
    dlg_->SetKernel(&kernel_);
    dlg_->show();
  }

  // sendEvent delivers synchronously and does not take ownership, so the event is deleted here
  // once it has been handled.
  void Send(QEvent* event) {
    QApplication::sendEvent(dlg_.get(), event);
    delete event;
  }
  // 99 is never a stored value, so 99 means "nothing written".
  uint32_t ExitOption() { return CRegisterKey().PeekDword(mirabel::kOptExit, 99); }

  AppTestEnv env_;
  FakeKernel kernel_;
  RecordingOpener* opener_;
  std::unique_ptr<CQuorelDlg> dlg_;
};

TEST_F(MainWindowTest, TheToolButtonSitsLeftOfTheCaptionButtonsFromTheFirstShow) {
  // No resize since the window was shown.
  const int cx = dlg_->width();
  // The tool button sits 78 pixels from the right edge; with width 900 that is x 822, 30 by 26 at
  // the top.
  EXPECT_EQ(QRect(cx - 78, 0, 30, 26), dlg_->tool_button()->geometry());
  dlg_->resize(900, 600);
  EXPECT_EQ(QRect(900 - 78, 0, 30, 26), dlg_->tool_button()->geometry());
}

TEST_F(MainWindowTest, TabsSwitchThePagesAndTheThirdPageIsHeldUnshown) {
  ASSERT_NE(nullptr, dlg_->sync_page());
  EXPECT_TRUE(dlg_->sync_page()->isVisible());
  EXPECT_FALSE(dlg_->backup_page()->isVisible());
  dlg_->OnTabChanged(1);
  EXPECT_FALSE(dlg_->sync_page()->isVisible());
  EXPECT_TRUE(dlg_->backup_page()->isVisible());
  dlg_->OnTabChanged(2);
  EXPECT_FALSE(dlg_->sync_page()->isVisible());
  EXPECT_FALSE(dlg_->backup_page()->isVisible());
  dlg_->OnTabChanged(0);
  EXPECT_TRUE(dlg_->sync_page()->isVisible());
  ASSERT_NE(nullptr, dlg_->third_page());
  EXPECT_FALSE(dlg_->third_page()->isVisible());
  // Pages follow the window's size below the 80-pixel header.
  dlg_->resize(1000, 700);
  // Pages keep a 1-pixel margin on each side and leave a 30-pixel band at the bottom: 1000 by 700
  // gives width 998 and height 700 - 80 - 30 = 590.
  EXPECT_EQ(QRect(1, 80, 998, 590), dlg_->sync_page()->geometry());
}

TEST_F(MainWindowTest, ShrunkAsFarAsItGoesTheWindowStillHoldsEachPageWhole) {
  dlg_->resize(600, 400);
  // With 600 by 400 this is QRect(1, 80, 598, 290): below the 80-pixel header and above the
  // 30-pixel bottom band.
  const QRect between_bands(1, 80, dlg_->width() - 2, dlg_->height() - 110);
  for (int tab : {0, 1}) {
    SCOPED_TRACE(tab);
    dlg_->OnTabChanged(tab);
    // The cast gives both branches of the conditional the same type.
    QWidget* page = tab == 0 ? static_cast<QWidget*>(dlg_->sync_page()) : dlg_->backup_page();
    // The page lies whole between the header and the bottom band, and so
    // does every control on it (the add button at its right, the list).
    EXPECT_TRUE(between_bands.contains(page->geometry()))
        << page->width() << "x" << page->height() << " in " << dlg_->width() << "x"
        << dlg_->height();
    // Only direct children count; hidden ones and ones with empty geometry take no room and are
    // skipped.
    for (QWidget* control : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!control->isVisibleTo(page) || control->geometry().isEmpty()) continue;
      EXPECT_TRUE(page->rect().contains(control->geometry()))
          << control->metaObject()->className() << " at " << control->x() << "," << control->y()
          << " " << control->width() << "x" << control->height();
    }
  }
}

// Chooses in the close box as the user would: a choice, "Not remind", then OK
// or Cancel.
std::function<int(CQoCloseBox*)> Choose(bool exit, bool not_remind, bool ok) {
  // Captures by value because the returned function runs after Choose has returned.
  return [=](CQoCloseBox* box) {
    box->show();
    (exit ? box->GetExitChoice() : box->GetMinimiseChoice())->setChecked(true);
    box->GetNotRemindBox()->setChecked(not_remind);
    (ok ? box->GetOkButton() : box->GetCancelButton())->click();
    // The box's result after the click becomes the close box's answer to the window.
    return box->result();
  };
}

TEST_F(MainWindowTest, CloseBoxChoicesAreStoredAndFollowed) {
  // Stored values: without "Not remind", minimise stores 2 and exit stores 3; with it, minimise
  // stores 0 and exit stores 1; Cancel stores nothing.
  struct Case {
    bool exit, not_remind, ok;
    uint32_t stored;   // 99: nothing written
    bool hidden, destroyed;
  } cases[] = {
      {false, false, true, 2, true, false},  {true, false, true, 3, false, true},
      {false, true, true, 0, true, false},   {true, true, true, 1, false, true},
      {true, true, false, 99, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exit << c.not_remind << c.ok);
    // A fresh environment for each case, so no option is stored and minimise is preselected.
    AppTestEnv env;  // fresh options
    CQuorelDlg dlg(nullptr);
    auto* opener = new RecordingOpener;
    dlg.SetOpener(std::unique_ptr<CDialogOpener>(opener));
    dlg.show();
    opener->close_box = Choose(c.exit, c.not_remind, c.ok);
    QSignalSpy exit_spy(&dlg, &CQuorelDlg::exitRequested);
    dlg.OnCommand(CQuorelDlg::kCmdClose);
    EXPECT_EQ(1, opener->close_boxes);
    EXPECT_EQ(0, opener->close_preselection);  // option absent: minimise preselected
    EXPECT_EQ(c.stored, CRegisterKey().PeekDword(mirabel::kOptExit, 99));
    // Minimise means invisible but still alive; exit means destroyed.
    EXPECT_EQ(c.hidden, !dlg.isVisible() && !dlg.is_destroyed());
    EXPECT_EQ(c.destroyed, dlg.is_destroyed());
    // exitRequested is emitted once on exit and never on minimise.
    EXPECT_EQ(c.destroyed ? 1 : 0, exit_spy.count());
  }
}

TEST_F(MainWindowTest, StoredCloseOptionDecidesWithoutOrWithTheBox) {
  CRegisterKey key;
  // Stored 3 still shows the box, now with exit preselected (1); this opener's box is cancelled,
  // so the window stays.
  ASSERT_TRUE(key.WriteDword(mirabel::kOptExit, 3));
  dlg_->OnCommand(CQuorelDlg::kCmdClose);  // cancelled box: nothing changes
  EXPECT_EQ(1, opener_->close_preselection);
  EXPECT_TRUE(dlg_->isVisible());
  ASSERT_TRUE(key.WriteDword(mirabel::kOptExit, 0));
  dlg_->OnCommand(CQuorelDlg::kCmdClose);
  // Stored 0 minimises without asking, so the count of boxes stays at 1.
  EXPECT_EQ(1, opener_->close_boxes);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_FALSE(dlg_->is_destroyed());
  // The tray's open command brings back the hidden window.
  dlg_->OnCommand(CQuorelDlg::kCmdTrayOpen);
  EXPECT_TRUE(dlg_->isVisible());
  ASSERT_TRUE(key.WriteDword(mirabel::kOptExit, 1));
  dlg_->OnCommand(CQuorelDlg::kCmdClose);
  // Stored 1 exits without asking.
  EXPECT_EQ(1, opener_->close_boxes);
  EXPECT_TRUE(dlg_->is_destroyed());
}

TEST_F(MainWindowTest, TrayMenuCommands) {
  // The command ids are compared in exact order, zeros included.
  EXPECT_EQ((std::vector<int>{32775, 0, 32781, 32782, 32783, 0, 32780}), dlg_->TrayMenuCommands());
  // The window and its tray icon show the application icon (a tray icon
  // without one is an empty spot in the tray).
  const QImage icon = dlg_->windowIcon().pixmap(32, 32).toImage();
  ASSERT_FALSE(icon.isNull());
  // The window icon must match the skin's application icon.
  const QIcon app_icon(QString::fromStdString(qn::skin::SkinResourcePath(128, "ICON")));
  EXPECT_EQ(app_icon.pixmap(32, 32).toImage(), icon);
  bool drawn = false;
  // A non-null image can still be fully transparent, so the loop looks for one pixel with non-zero
  // alpha and stops at the first it finds.
  for (int y = 0; y < icon.height() && !drawn; ++y) {
    for (int x = 0; x < icon.width() && !drawn; ++x) drawn = qAlpha(icon.pixel(x, y)) != 0;
  }
  EXPECT_TRUE(drawn);
  // The tray's commands arrive as posted command events.
  dlg_->CreateTrayIcon();
  ASSERT_NE(nullptr, dlg_->tray());
  EXPECT_EQ(dlg_.get(), dlg_->tray()->GetTargetWindow());
  QCoreApplication::postEvent(dlg_.get(), new CQoCommandEvent(CQuorelDlg::kCmdTrayUpdate));
  QCoreApplication::postEvent(dlg_.get(), new CQoCommandEvent(CQuorelDlg::kCmdTrayFeedback));
  // Both posted events are delivered in posting order, so the update dialog comes first and the
  // feedback dialog second.
  QCoreApplication::sendPostedEvents(dlg_.get());
  ASSERT_EQ(2u, opener_->dialogs.size());
  EXPECT_EQ(CDialogOpener::kUpdate, opener_->dialogs[0].first);
  EXPECT_EQ(CDialogOpener::kFeedback, opener_->dialogs[1].first);
  // While any of the application's dialogs is open, both do nothing.
  opener_->open.insert(CDialogOpener::kHistory);
  dlg_->OnCommand(CQuorelDlg::kCmdTrayUpdate);
  dlg_->OnCommand(CQuorelDlg::kCmdTrayFeedback);
  EXPECT_EQ(2u, opener_->dialogs.size());
  // The tool menu lists its five commands and runs the chosen one.
  opener_->menu_answer = CQuorelDlg::kCmdAbout;
  dlg_->OnCommand(CQuorelDlg::kCmdTool);
  EXPECT_EQ((std::vector<int>{1200, 1201, 1202, 1203, 1204}), opener_->menus.back());
  EXPECT_EQ(CDialogOpener::kAbout, opener_->dialogs.back().first);
  // The spy is made before the exit command so it catches the signal.
  QSignalSpy exit_spy(dlg_.get(), &CQuorelDlg::exitRequested);
  dlg_->OnCommand(CQuorelDlg::kCmdTrayExit);
  EXPECT_TRUE(dlg_->is_destroyed());
  EXPECT_EQ(1, exit_spy.count());
}

TEST_F(MainWindowTest, BalloonOnlyForUpdatedFilesWhileTipsAreOn) {
  EXPECT_TRUE(dlg_->balloon_tips());
  // A count of zero shows no balloon.
  Send(new KernelEvent(KernelEvent::kFilesUpdated, 0));
  EXPECT_TRUE(dlg_->last_balloon().isEmpty());
  Send(new KernelEvent(KernelEvent::kFilesUpdated, 3));
  EXPECT_EQ(QStringLiteral("3 file update"), dlg_->last_balloon());
  // The balloon option event with 0 turns tips off; after that the count of 5 leaves the last
  // balloon unchanged.
  Send(new MainWindowEvent(MainWindowEvent::kBalloonOption, 0, 0));
  EXPECT_FALSE(dlg_->balloon_tips());
  Send(new KernelEvent(KernelEvent::kFilesUpdated, 5));
  EXPECT_EQ(QStringLiteral("3 file update"), dlg_->last_balloon());
}

// The real opener with only its message boxes answered here.
class MessageRecordingOpener : public CDialogOpener {
 public:
  QStringList messages;
  // Records every text and gives the same fixed answer for every box, so no real box opens.
  int MessageBox(QWidget*, const QString& text, const QString&, int) override {
    messages << text;
    return 1086;
  }
};

// A window that records the answers of the main window: which answer, its
// result, and for a download the reason.
class Requester : public QObject {
 public:
  enum Answer { kCheckAnswer, kUpdateAnswer };
  explicit Requester(CQuorelDlg* window) {
    connect(window, &CQuorelDlg::checkAnswered, this,
            [this](QObject* to, CCheckUpDate::CheckResult result, const QString&) {
              // Every Requester connected to the window receives every answer; this check keeps
              // only those addressed to this object.
              if (to != this) return;
              answers.emplace_back(kCheckAnswer, result);
              // values stays parallel to answers; a check has no reason, so 0 is pushed to keep
              // the indices aligned.
              values.push_back(0);
            });
    connect(window, &CQuorelDlg::downloadAnswered, this,
            [this](QObject* to, CCheckUpDate::DownloadResult result, const QString&, int reason) {
              if (to != this) return;
              answers.emplace_back(kUpdateAnswer, result);
              values.push_back(reason);
            });
  }
  std::vector<std::pair<int, int>> answers;
  std::vector<int> values;
};

TEST_F(MainWindowTest, UpdateChecksReportTheirResultsAndABusyWorkerSaysSo) {
  // The check routine spins until release or stop, which keeps the worker busy while the second
  // request arrives.
  std::atomic<bool> release{false};
  dlg_->update_worker()->SetRoutines(
      [&release](const std::atomic<bool>& stop, QString* version, QString*) {
        while (!release && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *version = QStringLiteral("2.0");
        return 7;  // not newer
      },
      nullptr);
  Requester requester(dlg_.get());
  // The first request starts the worker.
  dlg_->RequestCheck(&requester);
  EXPECT_TRUE(dlg_->update_worker()->IsRunning());
  // A second request while the first runs: the requester hears "busy".
  dlg_->RequestCheck(&requester);
  // Delivers the answer that was queued for the requester, so answers holds exactly the busy
  // reply.
  QCoreApplication::sendPostedEvents(&requester);
  ASSERT_EQ(1u, requester.answers.size());
  EXPECT_EQ(std::make_pair(int{Requester::kCheckAnswer}, int{CCheckUpDate::kCheckBusy}),
            requester.answers[0]);
  // The busy state also reached the user as a message through the opener.
  EXPECT_EQ(QStringLiteral("Checking update, please wait"), opener_->messages.last());
  release = true;
  // QTRY polls while processing events, for up to 5 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(!dlg_->update_worker()->IsRunning(), 5000);
  // Delivers the worker's result posted to the window; with no update dialog open, it opens a new
  // one.
  QCoreApplication::sendPostedEvents(dlg_.get());
  // The update dialog is closed: a new one shows "up to date" (1).
  ASSERT_FALSE(opener_->dialogs.empty());
  EXPECT_EQ(CDialogOpener::kUpdate, opener_->dialogs.back().first);
  EXPECT_EQ(1, opener_->dialogs.back().second);
  // With the dialog open, the answer goes to the requester.
  opener_->open.insert(CDialogOpener::kUpdate);
  dlg_->RequestCheck(&requester);
  QTRY_VERIFY_WITH_TIMEOUT(!dlg_->update_worker()->IsRunning(), 5000);
  QCoreApplication::sendPostedEvents(dlg_.get());
  QCoreApplication::sendPostedEvents(&requester);
  EXPECT_EQ(std::make_pair(int{Requester::kCheckAnswer}, int{CCheckUpDate::kCheckUpToDate}),
            requester.answers.back());
}

TEST_F(MainWindowTest, ARefusedDownloadReachesTheUpdateDialogAsARefusal) {
  // Each refusal code must reach both paths unchanged.
  for (int refusal : {int{CAutoUpdater::kNoKey}, int{CAutoUpdater::kBadSignature}}) {
    SCOPED_TRACE(refusal);
    dlg_->update_worker()->SetRoutines(
        nullptr, [refusal](const std::atomic<bool>&, QString*) { return refusal; });
    // The update dialog is open: its answer carries the refusal.
    Requester requester(dlg_.get());
    opener_->open.insert(CDialogOpener::kUpdate);
    dlg_->RequestDownload(&requester);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg_->update_worker()->IsRunning(), 5000);
    QCoreApplication::sendPostedEvents(dlg_.get());
    QCoreApplication::sendPostedEvents(&requester);
    ASSERT_FALSE(requester.answers.empty());
    EXPECT_EQ(std::make_pair(int{Requester::kUpdateAnswer}, int{CCheckUpDate::kDownloadFailed}),
              requester.answers.back());
    // The refusal travels as the download answer's reason.
    EXPECT_EQ(refusal, requester.values.back());
    // It was closed meanwhile: the new dialog is told the refusal too.
    opener_->open.clear();
    dlg_->RequestDownload(&requester);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg_->update_worker()->IsRunning(), 5000);
    QCoreApplication::sendPostedEvents(dlg_.get());
    ASSERT_FALSE(opener_->dialogs.empty());
    EXPECT_EQ(std::make_pair(CDialogOpener::kUpdate, CDialogOpener::DownloadResultArg(1, refusal)),
              opener_->dialogs.back());
  }
  // The real dialog opened with that argument names the refusal and offers
  // no Retry without a key.
  MessageRecordingOpener opener;
  QString state;
  // Starts true and state starts empty, so both checks fail if the lambda never sees the dialog.
  bool retry_shown = true;
  // A zero timer fires inside the modal loop that OpenDialog runs; rejecting the dialog there lets
  // OpenDialog return.
  QTimer::singleShot(0, [&] {
    auto* update = qobject_cast<CCheckUpDate*>(QApplication::activeModalWidget());
    if (update == nullptr) return;
    state = update->StateText();
    retry_shown = !update->button(CCheckUpDate::kIdUpdate)->isHidden();
    update->reject();
  });
  opener.OpenDialog(dlg_.get(), CDialogOpener::kUpdate,
                    CDialogOpener::DownloadResultArg(1, CAutoUpdater::kNoKey), QString());
  EXPECT_TRUE(state.contains(QStringLiteral("no update signing key"))) << state.toStdString();
  EXPECT_FALSE(retry_shown);
}

TEST_F(MainWindowTest, TheUpdateDialogTheOpenerRunsAsksThisWindowAndShowsItsAnswer) {
  // A separate window whose opener is a MessageRecordingOpener, so its message boxes do not block.
  CQuorelDlg window(nullptr);
  window.update_worker()->SetRoutines(
      [](const std::atomic<bool>&, QString* version, QString*) {
        *version = QStringLiteral("2.0");
        return 7;  // not newer
      },
      nullptr);
  window.SetOpener(std::unique_ptr<CDialogOpener>(new MessageRecordingOpener));
  const QString up_to_date = QStringLiteral("Mirabel is already the latest version");
  QString state;
  QElapsedTimer waited;
  waited.start();
  QTimer poll;
  // The answer arrives after the dialog is already modal, so a 5 ms timer polls its text and
  // rejects it once the up-to-date text shows or 5 seconds pass; on timeout, state holds the last
  // text seen and the check below fails.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* update = qobject_cast<CCheckUpDate*>(QApplication::activeModalWidget());
    if (update == nullptr) return;
    state = update->StateText();
    if (state == up_to_date || waited.elapsed() > 5000) update->reject();
  });
  poll.start(5);
  window.opener()->OpenDialog(&window, CDialogOpener::kUpdate, -1, QString());
  EXPECT_EQ(up_to_date, state);
}

TEST_F(MainWindowTest, AnOfferReachesTheUpdateDialogWithItsVersionAndReleaseNotes) {
  // The automatic check opens the dialog itself; a user's check answers the
  // dialog that asked.
  for (bool automatic : {true, false}) {
    SCOPED_TRACE(automatic);
    CQuorelDlg window(nullptr);
    window.update_worker()->SetRoutines(
        [](const std::atomic<bool>&, QString* version, QString* notes) {
          *version = QStringLiteral("2.0.10.0");
          *notes = QStringLiteral("Faster syncs.");
          // 0 reports a newer version, so the version and notes are offered.
          return 0;  // newer
        },
        nullptr);
    window.SetOpener(std::unique_ptr<CDialogOpener>(new MessageRecordingOpener));
    QString version, notes;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* update = qobject_cast<CCheckUpDate*>(QApplication::activeModalWidget());
      if (update == nullptr) return;
      version = update->OfferedVersionText();
      notes = update->NotesText();
      // Non-empty notes show that the offer has reached the dialog.
      if (!notes.isEmpty() || waited.elapsed() > 5000) update->reject();
    });
    poll.start(5);
    if (automatic) {
      // Auto update has to be on before the automatic check starts.
      window.SetAutoUpdate(true);
      window.StartAutoCheckUpdate();
      QTRY_VERIFY_WITH_TIMEOUT(!window.update_worker()->IsRunning(), 5000);
      // The dialog runs modal inside this call, and the poll timer reads it and rejects it there.
      QCoreApplication::sendPostedEvents(&window);  // the result opens the dialog
    } else {
      // The user's path: the opener shows the dialog, which asks this window to check.
      window.opener()->OpenDialog(&window, CDialogOpener::kUpdate, -1, QString());
    }
    EXPECT_EQ("2.0.10.0", version.toStdString());
    EXPECT_EQ("Faster syncs.", notes.toStdString());
  }
}

TEST_F(MainWindowTest, TrayExitEndsTheProgramWhileTheWaitBoxIsOpen) {
  CQuorelDlg window(nullptr);
  // The real opener, so a real modal message box runs its own event loop.
  window.SetOpener(std::unique_ptr<CDialogOpener>(new CDialogOpener));  // real message boxes
  window.update_worker()->SetRoutines(
      [](const std::atomic<bool>& stop, QString*, QString*) {
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Reached only once stop is raised by the exit.
        return 2;
      },
      nullptr);
  // As the application links them.
  QObject::connect(&window, &CQuorelDlg::exitRequested, qApp, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  window.show();
  bool box_seen = false;
  QTimer::singleShot(0, [&] {
    window.RequestCheck(nullptr);
    // The second request finds the worker busy and shows the wait box, whose modal loop runs
    // inside this callback.
    window.RequestCheck(nullptr);  // runs the "please wait" box until it is closed
  });
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* box = qobject_cast<CQoMessageBox*>(QApplication::activeModalWidget());
    // box_seen makes the exit command go out only once, however many times the timer fires.
    if (box == nullptr || box_seen) return;
    box_seen = true;
    // The tray menu's Exit, as the tray posts it.
    QCoreApplication::postEvent(&window, new CQoCommandEvent(CQuorelDlg::kCmdTrayExit));
  });
  user.start(10);
  QTimer give_up;  // never fires when it works
  give_up.setSingleShot(true);
  // Ends exec with 1 after 20 seconds, so a hang shows up as a failed check instead of a stuck
  // test.
  QObject::connect(&give_up, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  give_up.start(20000);
  // exec returns 0 only through the queued quit linked to exitRequested.
  EXPECT_EQ(0, QApplication::exec());
  EXPECT_TRUE(box_seen);
  EXPECT_TRUE(window.is_destroyed());
}

TEST_F(MainWindowTest, QuittingDoesNotWaitForASilentUpdateHost) {
  // A host that takes the connection and never says a word.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  {
    CRegisterKey key;
    // Written before the window is constructed, because the window reads the update host at
    // construction; the port is the local server's, which accepts and never answers.
    ASSERT_TRUE(key.WriteString(mirabel::kOptUpdateHost,
                                QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())));
  }
  // Both the check and the download must be cut short by the exit.
  for (bool download : {false, true}) {
    SCOPED_TRACE(download);
    CQuorelDlg dlg(nullptr);  // reads the update host
    dlg.SetOpener(std::unique_ptr<CDialogOpener>(new RecordingOpener));
    if (download) {
      dlg.RequestDownload(nullptr);
    } else {
      dlg.RequestCheck(nullptr);
    }
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
    // Keeps the accepted connection open and silent until the end of the iteration, so the worker
    // stays blocked on it.
    std::unique_ptr<QTcpSocket> held(server.nextPendingConnection());
    ASSERT_TRUE(dlg.update_worker()->IsRunning());
    QSignalSpy exit_spy(&dlg, &CQuorelDlg::exitRequested);
    const auto begin = std::chrono::steady_clock::now();
    dlg.OnCommand(CQuorelDlg::kCmdTrayExit);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(dlg.update_worker()->IsRunning());
    EXPECT_EQ(1, exit_spy.count());
    // The exit stops the worker and signals exit in under a second, though the host never replies.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
  }
}

TEST_F(MainWindowTest, WorkerEndsBeforeTheWindowGoesAndPostsNothingAfter) {
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  dlg_->SetAutoUpdate(true);
  dlg_->update_worker()->SetRoutines(
      [&](const std::atomic<bool>& stop, QString*, QString*) {
        // The routine sets started on entry and stopped on leaving, so the test sees both ends of
        // its run.
        started = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = true;
        return 0;  // a newer version, were it to report
      },
      nullptr);
  dlg_->StartAutoCheckUpdate();
  QTRY_VERIFY_WITH_TIMEOUT(started.load(), 5000);
  // Destroying the window raises stop; stopped being true shows the routine ended before the
  // destruction finished.
  dlg_.reset();  // waits for the worker
  EXPECT_TRUE(stopped.load());
  // Runs whatever is still queued with the window gone.
  QCoreApplication::processEvents();
}

TEST_F(MainWindowTest, OpenerShowsTheSettingsFeedbackAboutAndUpdateDialogs) {
  // A real opener with only its message boxes recorded, so each dialog really opens and runs
  // modal.
  MessageRecordingOpener opener;
  opener.SetKernel(&kernel_);
  const struct {
    CDialogOpener::Dialog dialog;
    long long arg;
    QString text;
  } cases[] = {
      {CDialogOpener::kSettings, 0, QString()},
      {CDialogOpener::kFeedback, 0, QString()},
      {CDialogOpener::kAbout, 0, QStringLiteral("1.2.3.4")},
      {CDialogOpener::kUpdate, 1, QStringLiteral("1.2.3.4")},  // "up to date"
      {CDialogOpener::kUpdate, CDialogOpener::kUpdateDownloaded + 1, QString()},  // failed
  };
  for (const auto& c : cases) {
    const QString caption = CDialogOpener::DialogCaption(c.dialog);
    bool was_open = false;
    // Runs inside the dialog's modal loop: it records that the opener reports the dialog open,
    // then rejects it so OpenDialog returns.
    QTimer::singleShot(0, [&] {
      was_open = opener.IsDialogOpen(c.dialog);
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    opener.OpenDialog(dlg_.get(), c.dialog, c.arg, c.text);
    EXPECT_TRUE(was_open) << caption.toStdString();
    // Once OpenDialog returns, the dialog no longer counts as open.
    EXPECT_FALSE(opener.IsDialogOpen(c.dialog)) << caption.toStdString();
  }
  // No message may say "not available", so every dialog opened was available.
  EXPECT_TRUE(opener.messages.filter(QStringLiteral("not available")).isEmpty())
      << opener.messages.join(QLatin1Char('|')).toStdString();
}

// The log lines of a test.
class LogLines : public ILogger {
 public:
  // Installs itself as the logger for its lifetime and removes itself on destruction; declaring it
  // first in a test makes it outlive everything that logs.
  LogLines() { SetLogger(this); }
  ~LogLines() override { SetLogger(nullptr); }
  void Log(int, const char*, int, const char*, int, const char* text, int) override {
    // Log and All may run on different threads, so both take the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_ += std::string(text) + "\n";
  }
  // Has reads through All, which takes the lock.
  bool Has(const std::string& text) { return All().find(text) != std::string::npos; }
  std::string All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::string lines_;
};

TEST_F(MainWindowTest, UserCheckAsksTheConfiguredUpdateHostAndReportsItsFailure) {
  LogLines log;
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  {
    CRegisterKey key;
    ASSERT_TRUE(key.WriteString(mirabel::kOptUpdateHost,
                                QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())));
  }
  // The window reads the update host when it is made.
  CQuorelDlg dlg(nullptr);
  auto* opener = new RecordingOpener;
  dlg.SetOpener(std::unique_ptr<CDialogOpener>(opener));
  dlg.RequestCheck(nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
  // Aborting the connection before any TLS exchange makes the check fail.
  server.nextPendingConnection()->abort();  // no TLS: the check fails
  QTRY_VERIFY_WITH_TIMEOUT(!dlg.update_worker()->IsRunning(), 5000);
  // Delivers the failed result posted to the window, which opens the update dialog.
  QCoreApplication::sendPostedEvents(&dlg);
  ASSERT_FALSE(opener->dialogs.empty());
  // The failure reaches the opener as an update dialog with argument 2.
  EXPECT_EQ(std::make_pair(CDialogOpener::kUpdate, 2LL), opener->dialogs.back());
  // The log says why, in the network's words.
  EXPECT_TRUE(log.Has("Update check: the update host could not be reached or refused the request ("))
      << log.All();
}

TEST(CloseOverlayTest, ClickHidesTheOverlayAndKeysDoNothing) {
  QtTestApp();
  QWidget main_window;
  main_window.setGeometry(100, 100, 400, 300);
  main_window.show();
  CTransparent overlay(&main_window);
  overlay.ShowOverlay(true);
  EXPECT_TRUE(overlay.isVisible());
  // Neither Escape nor Return hides the overlay.
  QTest::keyClick(&overlay, Qt::Key_Escape);
  QTest::keyClick(&overlay, Qt::Key_Return);
  EXPECT_TRUE(overlay.isVisible());
  // A left click inside the overlay hides it.
  QTest::mouseClick(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_FALSE(overlay.isVisible());
}

}  // namespace
}  // namespace test
}  // namespace qn

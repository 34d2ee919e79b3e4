// The update dialog's modes and results, and the start of the updater with
// the downloaded build.
#include "ui/app/CCheckUpDate.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/TextFit.h"
#include "ui/app/CAutoUpdater.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/QoLook.h"

namespace {

// Fixture shared by every update-dialog test; it only prepares the Qt test application before each
// test body builds its dialogs.
class CheckUpDateTest : public ::testing::Test {
 protected:
  // Runs ahead of each test, so a Qt application object is already there when the test constructs
  // a CCheckUpDate.
  void SetUp() override { qn::test::QtTestApp(); }
};

// With no mode set, showing the dialog emits checkRequested at once. The connection is direct, so
// the count is already 1 right after show(), with no event loop turning.
TEST_F(CheckUpDateTest, CheckModeAsksAtOnceAndShowsTheAnswer) {
  CCheckUpDate dlg;
  int checks = 0;
  QObject::connect(&dlg, &CCheckUpDate::checkRequested, [&] { ++checks; });
  dlg.show();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(dlg.objectName(), "QoUpdateDlg");

  // An up-to-date answer turns the Cancel button into a visible "Ok" and keeps Update hidden,
  // since there is nothing to install.
  dlg.OnCheckResult(CCheckUpDate::kCheckUpToDate, QString());
  EXPECT_EQ(dlg.StateText(), "Mirabel is already the latest version");
  EXPECT_FALSE(dlg.button(qolook::kIdCancel)->isHidden());
  EXPECT_EQ(dlg.button(qolook::kIdCancel)->text(), "Ok");
  EXPECT_TRUE(dlg.button(CCheckUpDate::kIdUpdate)->isHidden());

  // A separate dialog, so the failed answer is checked from a fresh state. There, Cancel is hidden
  // rather than relabelled.
  CCheckUpDate failed;
  failed.show();
  failed.OnCheckResult(CCheckUpDate::kCheckFailed, QString());
  EXPECT_EQ(failed.StateText(), "Check update failed");
  EXPECT_TRUE(failed.button(qolook::kIdCancel)->isHidden());
}

// In result mode the answer, version and notes are set before show(), so showing asks nothing
// (checks stays 0) and the offer with its notes appears directly.
TEST_F(CheckUpDateTest, ResultModeShowsNotesAndUpdateWithoutAsking) {
  CCheckUpDate dlg;
  int checks = 0, downloads = 0;
  QObject::connect(&dlg, &CCheckUpDate::checkRequested, [&] { ++checks; });
  QObject::connect(&dlg, &CCheckUpDate::downloadRequested, [&] { ++downloads; });
  dlg.SetMode(CCheckUpDate::kModeCheckResult);
  dlg.SetResultCode(CCheckUpDate::kCheckNewer);
  dlg.SetVersion("2.0.10.0");
  dlg.SetReleaseNotes("Faster syncs.");
  dlg.show();
  EXPECT_EQ(checks, 0);
  EXPECT_TRUE(dlg.IsNotesShown());
  EXPECT_EQ(dlg.NotesText(), "Faster syncs.");
  EXPECT_FALSE(dlg.button(CCheckUpDate::kIdUpdate)->isHidden());

  // Clicking Update emits downloadRequested synchronously and switches the state line to the
  // progress text, before any result arrives.
  dlg.button(CCheckUpDate::kIdUpdate)->click();
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(dlg.StateText(), "Is updating，please wait...");
  // A failed download relabels Update as "Retry" and keeps it visible, so the user can ask again.
  dlg.OnDownloadResult(CCheckUpDate::kDownloadFailed, QString());
  EXPECT_EQ(dlg.StateText(), "Update failed");
  EXPECT_EQ(dlg.button(CCheckUpDate::kIdUpdate)->text(), "Retry");
  EXPECT_FALSE(dlg.button(CCheckUpDate::kIdUpdate)->isHidden());
}

// A main window stand-in that answers each request at once, linked to the
// dialog as the main window links it: queued both ways.
class AnsweringWindow : public QObject {
 public:
  // The kinds of request the window saw, stored in arrival order in requests.
  enum Request { kCheckRequest, kUpdateRequest };
  // Both signals are queued, and each answer is posted queued as well. One round trip therefore
  // needs two passes over posted events: one delivers the request, the next delivers the answer to
  // the dialog.
  void Link(CCheckUpDate* dialog) {
    connect(
        dialog, &CCheckUpDate::checkRequested, this,
        [this, dialog] {
          requests.push_back(kCheckRequest);
          QMetaObject::invokeMethod(
              dialog, [dialog] { dialog->OnCheckResult(CCheckUpDate::kCheckNewer, "2.0.10.0"); },
              Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    connect(
        dialog, &CCheckUpDate::downloadRequested, this,
        [this, dialog] {
          requests.push_back(kUpdateRequest);
          QMetaObject::invokeMethod(
              dialog, [dialog] { dialog->OnDownloadResult(CCheckUpDate::kDownloadFailed, QString()); },
              Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }
  // Log of requests as they reach the window, compared as a whole by the test.
  std::vector<int> requests;
};

TEST_F(CheckUpDateTest, TalksToTheMainWindowByEvents) {
  AnsweringWindow window;
  CCheckUpDate dlg;
  window.Link(&dlg);
  dlg.SetReleaseNotes("Notes");
  dlg.show();
  // The first pass hands checkRequested to the window, which posts OnCheckResult. The second pass
  // delivers that kCheckNewer answer, so the notes show.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents();
  // Exactly one check and no download, so the dialog asked once on show and nothing else.
  ASSERT_EQ(window.requests, std::vector<int>{AnsweringWindow::kCheckRequest});
  EXPECT_TRUE(dlg.IsNotesShown());
  // The same two-pass pattern for the download: the window answers kDownloadFailed, which the
  // dialog shows as "Update failed".
  dlg.button(CCheckUpDate::kIdUpdate)->click();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(window.requests.back(), AnsweringWindow::kUpdateRequest);
  EXPECT_EQ(dlg.StateText(), "Update failed");
}

// Downloads refused for a CAutoUpdater reason name that reason on the state line and never show
// OK. A missing key offers no retry; a bad signature does, since another download may match.
TEST_F(CheckUpDateTest, RefusedBuildsAreNamedAndNotOfferedForInstall) {
  struct Case {
    int reason;
    const char* text;
    bool retry;
  };
  const Case cases[] = {
      {CAutoUpdater::kNoKey,
       "A new version is available, but no update signing key is set, so it cannot be installed",
       false},
      {CAutoUpdater::kBadSignature, "Update refused: the download does not match its signature",
       true},
  };
  // Each case builds its own dialog, so one case's buttons cannot carry over into the next.
  for (const Case& c : cases) {
    CCheckUpDate dlg;
    dlg.SetMode(CCheckUpDate::kModeDownloadResult);
    dlg.SetResultCode(CCheckUpDate::kDownloadFailed);
    dlg.SetDownloadReason(c.reason);
    dlg.show();
    EXPECT_EQ(dlg.StateText(), c.text);
    EXPECT_TRUE(dlg.button(CCheckUpDate::kIdOkButton)->isHidden());
    // Update is shown exactly when the case allows a retry; the negation turns "not hidden" into
    // "shown".
    EXPECT_EQ(!dlg.button(CCheckUpDate::kIdUpdate)->isHidden(), c.retry);
  }
}

TEST_F(CheckUpDateTest, AnOfferShowsTheOfferedVersionAndTheReleaseNotesClearOfEachOther) {
  CCheckUpDate dlg;
  dlg.SetMode(CCheckUpDate::kModeCheckResult);
  dlg.SetResultCode(CCheckUpDate::kCheckNewer);
  dlg.SetVersion("1.2.4");
  dlg.SetReleaseNotes("Faster syncs.\nFewer conflicts.");
  dlg.show();
  EXPECT_EQ(dlg.OfferedVersionText().toStdString(), "1.2.4");
  EXPECT_EQ(dlg.NotesText(), "Faster syncs.\nFewer conflicts.");
  // Every line of the offer shows whole, none over the notes or another line.
  EXPECT_EQ("", qn::test::CutTexts(&dlg));
  // Rectangles of the children placed so far; each new visible child is checked against all of
  // them, which covers every pair once.
  std::vector<QRect> taken;
  for (QWidget* w : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Only direct children visible within the dialog are compared, and the close button is left
    // out of the overlap and bounds checks.
    if (!w->isVisibleTo(&dlg) || w == dlg.GetCloseButton()) continue;
    // The streamed y of the clashing rectangle tells which earlier widget was hit when this fails.
    for (const QRect& other : taken) EXPECT_FALSE(other.intersects(w->geometry())) << other.y();
    EXPECT_TRUE(dlg.rect().contains(w->geometry()));
    taken.push_back(w->geometry());
  }
  // A user's check that finds the offer shows it the same way.
  CCheckUpDate checked;
  checked.SetReleaseNotes("Notes");
  checked.show();
  // The second argument of a newer-version answer becomes the offered version line.
  checked.OnCheckResult(CCheckUpDate::kCheckNewer, "2.0.10.0");
  EXPECT_EQ(checked.OfferedVersionText().toStdString(), "2.0.10.0");
  // Asked to update, the offer makes way for the progress line.
  checked.button(CCheckUpDate::kIdUpdate)->click();
  // Once the update starts, the offered-version text is emptied so the progress line takes its
  // place.
  EXPECT_TRUE(checked.OfferedVersionText().isEmpty());
}

// Every mode and result the dialog can open with must show its state line uncut. Cases with -1 as
// reason pass none of the two CAutoUpdater refusal reasons used by the last two cases.
TEST_F(CheckUpDateTest, EveryAnswerShowsItsTextWhole) {
  struct Case {
    int mode, code, reason;
  };
  const Case cases[] = {
      {CCheckUpDate::kModeCheck, 0, -1},
      {CCheckUpDate::kModeCheckResult, CCheckUpDate::kCheckUpToDate, -1},
      {CCheckUpDate::kModeCheckResult, CCheckUpDate::kCheckFailed, -1},
      {CCheckUpDate::kModeDownloadResult, CCheckUpDate::kDownloaded, -1},
      {CCheckUpDate::kModeDownloadResult, CCheckUpDate::kDownloadFailed, -1},
      {CCheckUpDate::kModeDownloadResult, CCheckUpDate::kDownloadFailed, CAutoUpdater::kNoKey},
      {CCheckUpDate::kModeDownloadResult, CCheckUpDate::kDownloadFailed,
       CAutoUpdater::kBadSignature},
  };
  for (const Case& c : cases) {
    CCheckUpDate dlg;
    dlg.SetMode(c.mode);
    dlg.SetResultCode(c.code);
    dlg.SetDownloadReason(c.reason);
    dlg.show();
    // Each failure is labelled with the state text, so the failing case can be told apart.
    SCOPED_TRACE(dlg.StateText().toStdString());
    ASSERT_TRUE(dlg.IsStateShown());
    // The line stays inside the window, clear of the buttons below it.
    EXPECT_EQ("", qn::test::CutTexts(&dlg));
  }
}

// The updater receives the package path and version as separate argv entries. The package name
// holds a space and a semicolon, so passing it through a shell would split it or run a command.
// The script writes one argument per line, and the exact file content proves no splitting
// happened.
TEST_F(CheckUpDateTest, OkHandsTheBuildToTheUpdaterAsAnArgumentVector) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString out = dir.filePath("args");
  const QString updater = dir.filePath("stand-in updater");
  {
    QFile f(updater);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script prints each argument on its own line into the out file, whose path is placed in
    // single quotes inside the script text.
    f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n")
                .toUtf8());
    f.close();
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner));
  }
  // The space and "; rm -rf x" in this name are what the argument-vector check relies on.
  const QString package = dir.filePath("a build; rm -rf x");
  {
    QFile f(package);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("build");
  }

  pid_t pid = 0;
  // On success, StartUpdater reports the child pid, which waitpid then reaps. This guarantees the
  // script has finished writing before the file is read.
  ASSERT_TRUE(CCheckUpDate::StartUpdater(updater, package, "2.0.10.0", &pid));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  QFile args(out);
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(args.readAll()), package + "\n2.0.10.0\n");

  // A missing updater or package starts nothing.
  EXPECT_FALSE(CCheckUpDate::StartUpdater(dir.filePath("none"), package, "1.0.0.0", &pid));
  EXPECT_FALSE(CCheckUpDate::StartUpdater(updater, dir.filePath("none"), "1.0.0.0", &pid));
  EXPECT_FALSE(CCheckUpDate::StartUpdater(updater, QString(), "1.0.0.0", &pid));

  // The dialog's OK does the same with the downloaded build, then closes.
  QFile::remove(out);
  CCheckUpDate dlg;
  dlg.SetUpdaterPath(updater);
  dlg.SetMode(CCheckUpDate::kModeDownloadResult);
  dlg.SetResultCode(CCheckUpDate::kDownloaded);
  dlg.SetPackagePath(package);
  dlg.SetVersion("2.0.10.0");
  dlg.show();
  EXPECT_EQ(dlg.StateText(), "Please Enter ok, install new version of mirabel");
  // OK starts the updater with the package and version set above and closes the dialog with kIdOk.
  dlg.button(CCheckUpDate::kIdOkButton)->click();
  EXPECT_EQ(dlg.result(), qolook::kIdOk);
  // The dialog does not expose the pid, so waitpid(-1) reaps any children until it returns -1 with
  // none left. Only then is the out file sure to be written.
  while (waitpid(-1, &status, 0) > 0) {
  }
  EXPECT_TRUE(QFile::exists(out));
}

}  // namespace

// Every skin image the desktop's windows ask for is in the skin: every
// window and page is opened against a sample kernel, and each image a window
// asked for that the skin could not give is a failure.
#include <set>

#include <QWidget>
#include <gtest/gtest.h>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/SkinTrace.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/DesktopTour.h"
#include "tests/ui/app/SampleKernel.h"

namespace qn {
namespace test {
namespace {

TEST(SkinCoverageTest, EveryImageTheWindowsAskForIsInTheSkin) {
  AppTestEnv env;
  QtTestApp();
  SampleKernel kernel;
  SkinTrace trace;
  std::set<QString> visited;
  TourDesktop(&kernel, [&](const QString& name, QWidget* window) {
    visited.insert(name);
    (void)window->grab();
  });

  // The walk came through the windows and their pages.
  for (const char* name :
       {"first-run", "main-sync", "main-backup", "menu-tool", "menu-sync-row", "menu-backup-row",
        "close-box", "share", "devices", "nearby", "preview", "transfers", "history-sync",
        "history-backup", "sync-to-local", "backup-prefs", "manual-ip", "feedback", "about",
        "update-result-0", "update-download-0", "update-checking", "settings-0", "settings-1",
        "settings-2", "create-backup-1", "create-backup-2", "transfer-progress",
        "message-box-ok", "message-box-yes-no"}) {
    EXPECT_EQ(visited.count(QString::fromUtf8(name)), 1u) << "not visited: " << name;
  }

  for (const auto& m : trace.missing()) {
    ADD_FAILURE() << "a window asks for image " << m.first << " (" << m.second.toStdString()
                  << "), which the skin does not have";
  }
}

}  // namespace
}  // namespace test
}  // namespace qn

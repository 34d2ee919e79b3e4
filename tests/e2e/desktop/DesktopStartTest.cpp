// The desktop program as a user meets it: each device on its own X display
// with trayer as its tray, in its own network namespace, driven by real X
// input. First start, the tray, closing to the tray and quitting.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/DriverDevice.h"
#include "tests/e2e/desktop/DesktopFixture.h"

namespace qn {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class DesktopStartTest : public DesktopFixture {
 protected:
  void SetUp() override { MakeDevices(2); }
};

TEST_F(DesktopStartTest, FirstStartTakesTheAccountTokenOnBothDevicesAndDocksTheTrayIcon) {
  for (int i = 0; i < 2; ++i) {
    const XWindow main = FirstStart(i);
    ASSERT_TRUE(main.valid());
    const XWindow icon = WaitTrayIcon(i);
    ASSERT_TRUE(icon.valid()) << "no tray icon docked in trayer on " << device(i).name();
    // The icon shows a picture, not an empty spot.
    EXPECT_TRUE(ShowsPicture(i, icon, 0, 0, icon.width, icon.height))
        << "the tray icon of " << device(i).name() << " has no picture";
    (void)device(i).Screenshot("main-window");
  }
  // The token is kept as the account: no secret reaches the log.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ReadFile(device(i).log_file()).find(token()), std::string::npos);
  }
}

class DesktopTrayTest : public DesktopFixture {
 protected:
  void SetUp() override { MakeDevices(1); }
};

TEST_F(DesktopTrayTest, CloseHidesToTheTrayTheTrayBringsItBackAndExitStopsTheKernel) {
  DesktopDevice& d = device(0);
  XWindow main = FirstStart(0);
  ASSERT_TRUE(main.valid());

  // The close button (24 x 24, top right) asks; the preselected answer is
  // "Minimize to system tray without exiting".
  ASSERT_TRUE(d.Click(main, kMainWidth - 12, 12));
  XWindow box = d.WaitWindow("ConfirmClose", 340, 160);
  ASSERT_TRUE(box.valid()) << "no close box";
  (void)d.Screenshot("close-box");
  ASSERT_TRUE(d.Click(box, 340 - 196 + 40, 160 - 40 + 14));  // OK
  EXPECT_TRUE(d.WaitNoWindow("Mirabel", kMainWidth, kMainHeight)) << "the window stayed";
  EXPECT_TRUE(WaitTrayIcon(0).valid()) << "the tray icon went with the window";
  EXPECT_EQ(d.WaitAppExit(std::chrono::milliseconds(0)), -1) << "the program ended";

  // The tray menu's first item, "Open", brings the window back.
  ChooseTrayCommand(0, 1, false);
  main = d.WaitWindow("Mirabel", kMainWidth, kMainHeight);
  ASSERT_TRUE(main.valid()) << "the tray menu did not bring the window back";
  (void)d.Screenshot("back-from-tray");

  // Its last item, "Exit", ends the program after the kernel's shut-down.
  ChooseTrayCommand(0, 1, true);
  int status = d.WaitAppExit(kWindowLimit);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  std::string log = ReadFile(d.log_file());
  size_t begin = log.rfind("Begin Exit Kernel");
  ASSERT_NE(begin, std::string::npos) << log;
  EXPECT_NE(log.find("Exit Kernel Success", begin), std::string::npos) << log;
  EXPECT_EQ(log.find("fail", begin), std::string::npos) << log.substr(begin);

  // The account is kept: the next start shows the main window at once, and
  // the close box's other answer ends the program.
  ASSERT_TRUE(d.StartApp(MIRABEL_PROGRAM));
  main = d.WaitWindow("Mirabel", kMainWidth, kMainHeight);
  ASSERT_TRUE(main.valid()) << "no main window on the second start";
  EXPECT_TRUE(d.Windows("Mirabel").size() == 1) << "the wizard came again";
  ASSERT_TRUE(d.Click(main, kMainWidth - 12, 12));
  box = d.WaitWindow("ConfirmClose", 340, 160);
  ASSERT_TRUE(box.valid()) << "no close box";
  ASSERT_TRUE(d.Click(box, 80 + 20, 90 + 8));  // "Exit program"
  ASSERT_TRUE(d.Click(box, 340 - 196 + 40, 160 - 40 + 14));  // OK
  status = d.WaitAppExit(kWindowLimit);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  log = ReadFile(d.log_file());
  EXPECT_GT(log.rfind("Exit Kernel Success"), begin) << log;
}

// SIGTERM (the session ending, the updater) ends the program also while the
// first-run wizard waits for the token, before the main loop runs.
TEST_F(DesktopTrayTest, TerminationSignalDuringTheFirstRunWizardEndsTheProgram) {
  DesktopDevice& d = device(0);
  ASSERT_TRUE(d.StartApp(MIRABEL_PROGRAM));
  ASSERT_TRUE(d.WaitWindow("Mirabel", kWizardWidth, kWizardHeight).valid()) << "no wizard";
  ASSERT_EQ(kill(d.app_pid(), SIGTERM), 0);
  const int status = d.WaitAppExit(kWindowLimit);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
  const std::string log = ReadFile(d.log_file());
  EXPECT_NE(log.find("Quit on signal"), std::string::npos) << log;
  EXPECT_NE(log.find("Exit Kernel Success"), std::string::npos) << log;
}

}  // namespace
}  // namespace qn

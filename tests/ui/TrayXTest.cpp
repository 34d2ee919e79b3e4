// The tray icon against a real tray host: a private X server (Xvfb) with
// trayer as the system tray. Skipped when Xvfb or trayer cannot start.
#include "ui/kit/CSystemTray.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "ui/kit/CQoCommandEvent.h"
#include "utils/WaitUntil.h"

namespace {

// Starts |args| as a child that dies with this program; its output is
// discarded. |keep_fd| stays open in the child. Returns the pid, -1 on failure.
pid_t Spawn(const std::vector<std::string>& args, int keep_fd, const std::string& display) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Ends a child: SIGTERM, then SIGKILL after a second.
void Stop(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

// A private X server and tray host, ended when the object goes (also when a
// check fails half-way).
class XSession {
 public:
  ~XSession() {
    Stop(&trayer_);
    Stop(&xvfb_);
  }

  // Starts Xvfb on a display number it finds free; the display name, or ""
  // with |error| set.
  std::string StartServer(std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
      *error = "pipe failed";
      return "";
    }
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                   "800x600x24"},
                  fds[1], "");
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
      if (poll(&pfd, 1, 100) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      *error = "Xvfb did not start";
      Stop(&xvfb_);
      return "";
    }
    display_ = ":" + number;
    return display_;
  }
  bool StartTrayHost() {
    trayer_ = Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                     "--height", "24"},
                    -1, display_);
    return trayer_ > 0;
  }
  void StopTrayHost() { Stop(&trayer_); }

 private:
  pid_t xvfb_ = -1;
  pid_t trayer_ = -1;
  std::string display_;
};

// Waits up to |limit| for |done|, letting the application handle its events
// (the tray hears from its host through them) before each look.
bool WaitWithEvents(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return qn::test::WaitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
      },
      limit);
}

bool BalloonShown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && QString(w->metaObject()->className()) == "QBalloonTip") return true;
  }
  return false;
}

// One X server and one application for the whole suite: Qt's X connection
// is made once per process.
class TrayXTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new XSession;
    display_ = session_->StartServer(&error_);
    if (display_.empty()) return;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: the icon goes to the X tray, not to a StatusNotifier host.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mirabel-tray-test", 1);
    static int argc = 1;
    static char name[] = "ui_tray_x_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (display_.empty()) GTEST_SKIP() << "no X server for the tray test: " << error_;
  }

  // (Re)starts the tray host; false when it did not take the system tray.
  static bool RunTrayHost() {
    session_->StopTrayHost();
    if (!session_->StartTrayHost()) return false;
    return WaitWithEvents([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                          std::chrono::seconds(5));
  }

  static XSession* session_;
  static std::string display_;
  static std::string error_;
  static QApplication* app_;
};

XSession* TrayXTest::session_ = nullptr;
std::string TrayXTest::display_;
std::string TrayXTest::error_;
QApplication* TrayXTest::app_ = nullptr;

TEST_F(TrayXTest, IconDocksAfterAFailedAddShowsABalloonAndReturnsAfterTheHostRestarts) {
  XSession& session = *session_;
  {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::red);
    CSystemTray tray;
    tray.SetHostCheckInterval(100);
    auto docked = [&] { return !tray.IsHidden() && !tray.GetIconGeometry().isEmpty(); };

    // No tray host yet: the add fails and stays pending.
    EXPECT_FALSE(tray.Create(nullptr, "Mirabel", QIcon(pixmap), 165, false, "", "", 0, 0));
    EXPECT_TRUE(tray.IsReAddPending());

    // The host starts: the icon docks in it.
    ASSERT_TRUE(session.StartTrayHost());
    if (!WaitWithEvents([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                        std::chrono::seconds(5))) {
      GTEST_SKIP() << "trayer did not take the system tray";
    }
    ASSERT_TRUE(WaitWithEvents(docked, std::chrono::seconds(3)));
    EXPECT_TRUE(QRect(0, 0, 800, 600).contains(tray.GetIconGeometry()));

    EXPECT_TRUE(tray.ShowBalloon("Files updated", "Mirabel", CSystemTray::kBalloonInfo, 30));
    EXPECT_TRUE(WaitWithEvents(BalloonShown, std::chrono::seconds(3)));

    // The host restarts: the icon goes with it and comes back.
    session.StopTrayHost();
    EXPECT_TRUE(
        WaitWithEvents([&] { return tray.GetIconGeometry().isEmpty(); }, std::chrono::seconds(3)));
    ASSERT_TRUE(session.StartTrayHost());
    EXPECT_TRUE(WaitWithEvents(docked, std::chrono::seconds(3)));
  }
}

// The window the tray's commands go to; it keeps them.
class CommandTarget : public QWidget {
 public:
  std::vector<int> commands;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != CQoCommandEvent::EventType()) return QWidget::event(event);
    commands.push_back(static_cast<CQoCommandEvent*>(event)->GetCommandId());
    return true;
  }
};

TEST_F(TrayXTest, ARightClickOpensTheMenuAndItsCommandArrivesWhileAModalBoxRuns) {
  if (!RunTrayHost()) GTEST_SKIP() << "trayer did not take the system tray";
  enum { kOpen = 1, kExit = 2 };
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::blue);
  CommandTarget target;
  CSystemTray tray;
  tray.SetMenu({{kOpen, "Open"}, {0, ""}, {kExit, "Exit"}});
  tray.SetTargetWindow(&target);
  ASSERT_TRUE(tray.Create(nullptr, "Mirabel", QIcon(pixmap), 165, false, "", "", 0, 0));
  // Docked in the host's bar along the bottom edge of the screen.
  ASSERT_TRUE(WaitWithEvents([&] { return tray.GetIconGeometry().top() >= 600 - 24; },
                             std::chrono::seconds(3)));
  const QPoint icon = tray.GetIconGeometry().center();

  // An application-modal box, as the "please wait" box is; the user
  // right-clicks the icon and chooses Exit in its menu.
  QDialog box;
  box.resize(240, 100);
  pid_t clicker = -1;
  bool menu_opened = false;
  QElapsedTimer waited;
  QTimer user;
  user.setInterval(20);
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (clicker < 0) {
      if (!box.isVisible()) return;
      waited.start();
      clicker = Spawn({"xdotool", "mousemove", "--sync", std::to_string(icon.x()),
                       std::to_string(icon.y()), "click", "3"},
                      -1, display_);
      return;
    }
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu != nullptr && !menu_opened) {
      menu_opened = true;
      for (QAction* action : menu->actions()) {
        if (action->data().toInt() != kExit) continue;
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
      }
      return;
    }
    if (menu == nullptr && (menu_opened || waited.elapsed() > 10000)) box.done(0);
  });
  user.start();
  box.exec();
  user.stop();
  Stop(&clicker);
  QCoreApplication::sendPostedEvents(&target);
  EXPECT_TRUE(menu_opened) << "the tray menu did not open under the modal box";
  EXPECT_EQ(target.commands, std::vector<int>{kExit});
}

}  // namespace

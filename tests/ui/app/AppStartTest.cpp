// The program as a whole: start with the kernel on a fresh home (first run),
// a second start that finds the account, a busy discover port, the quit
// signal, and a second process meeting the running instance.
#include "ui/app/CQuorelApp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include "kernel/IQuorelKernel.h"
#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/AppTestEnv.h"
#include "ui/app/CQuorelDlg.h"
#include "ui/app/CWizardSetUp.h"
#include "ui/app/SingleInstance.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoEdit.h"

namespace {

using qn::test::ReadText;

// A UDP socket bound to a port the system chose; the port is free again
// once the socket is closed.
class UdpPort {
 public:
  // Binding to port 0 on every address lets the system pick a free port; getsockname reads it back
  // in network byte order. If bind fails, port stays 0.
  UdpPort() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      socklen_t length = sizeof(address);
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
      port_ = ntohs(address.sin_port);
    }
  }
  ~UdpPort() { Release(); }
  // Setting fd_ to -1 makes a second call, including the one from the destructor, do nothing.
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class AppStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qn::test::QtTestApp();
    // The process id keeps this test's instance lock and data directory apart from other test
    // processes running at the same time.
    app_id_ = "apptest-" + std::to_string(getpid());
  }
  QStringList Args() const { return {QStringLiteral("--appid"), QString::fromStdString(app_id_)}; }
  // The timer for the wizard is armed before InitInstance, because the wizard runs modally inside
  // it; messages go to messages_ instead of dialogs.
  std::unique_ptr<CQuorelApp> NewApp(int discover_port) {
    std::unique_ptr<CQuorelApp> app(new CQuorelApp(Args(), qn::GetKernel("actual")));
    app->SetDiscoverPort(discover_port);
    app->SetMessageSink([this](const QString& text) { messages_ << text; });
    AnswerWizard();
    return app;
  }
  // A first start asks for the account token: the user types it and goes on.
  void AnswerWizard() {
    // Every 5 ms the timer checks the active modal widget and acts only on a wizard page that has
    // a token edit; anything else is left alone. Each page it answers is counted.
    wizard_timer_.reset(new QTimer);
    QObject::connect(wizard_timer_.get(), &QTimer::timeout, [this] {
      auto* wizard = qobject_cast<CWizardSetUp*>(QApplication::activeModalWidget());
      if (wizard == nullptr || wizard->GetTokenEdit() == nullptr) return;
      ++wizards_shown_;
      // The example text is hidden first so the token is read as typed input.
      wizard->GetTokenEdit()->ShowPlaceholder(false);
      wizard->GetTokenEdit()->SetText(QString::fromStdString(kToken));
      wizard->OnNext();
    });
    wizard_timer_->start(5);
  }
  static constexpr const char* kToken = "Token12345";
  std::string DataDir() const { return env_ / ("data/" + app_id_); }
  // Reads the options file the program writes under the configuration directory in the test
  // environment.
  QSettings Options() const {
    return QSettings(QString::fromStdString(env_ / "config/mirabel/mirabel.ini"),
                     QSettings::IniFormat);
  }

  qn::test::AppTestEnv env_;
  std::string app_id_;
  QStringList messages_;
  std::unique_ptr<QTimer> wizard_timer_;
  int wizards_shown_ = 0;
};

TEST_F(AppStartTest, FirstRunThenASecondStartFindsTheAccount) {
  UdpPort port;
  // The port is learned and then released, so the kernel can bind it.
  int discover_port = port.port();
  port.Release();
  std::string tree_root = env_ / "home/Docs";
  ASSERT_EQ(0, mkdir(tree_root.c_str(), 0700));
  int tree_id = -1;
  {
    auto app = NewApp(discover_port);
    ASSERT_TRUE(app->InitInstance()) << messages_.join(" | ").toStdString();
    EXPECT_TRUE(app->first_run());
    EXPECT_TRUE(messages_.isEmpty());
    ASSERT_NE(nullptr, app->main_window());
    EXPECT_EQ(QStringLiteral("Mirabel"), app->main_window()->windowTitle());
    EXPECT_EQ(1, app->GetLanguageFlag());
    // The options a first start leaves.
    QSettings options = Options();
    EXPECT_EQ(1u, options.value("Setting/dwCheckFireWall").toUInt());
    EXPECT_EQ(mirabel::GetAppVersion(), options.value("Setting/version").toString());
    EXPECT_EQ(1u, options.value("Setting/dwBallonTip").toUInt());
    EXPECT_FALSE(options.contains("Setting/dwExit"));
    EXPECT_FALSE(options.contains("Setting/dwUpdateTip")) << "only after a normal start";
    EXPECT_EQ(1u, options.value("Setting/IsAutoUpdate").toUInt()) << "the wizard switched it on";

    EXPECT_EQ(1, wizards_shown_);
    qn::IQuorelKernel* kernel = app->kernel();
    EXPECT_EQ("Token12345", kernel->GetAccountName()) << "the token typed in the wizard";
    qn::SyncInfo sync;
    ASSERT_EQ(qn::ERR_SUCCESS, kernel->CreateSync("Docs", &sync));
    qn::TreeInfo tree;
    ASSERT_EQ(qn::ERR_SUCCESS, kernel->CreateTree(sync.sync_id, tree_root.c_str(), &tree));
    tree_id = tree.tree_id;
    // Exiting inside the block lets the kernel write its exit line before the log is read.
    app->ExitInstance();
  }
  std::string log = ReadText(DataDir() + "/Log/mirabel.log");
  EXPECT_NE(std::string::npos, log.find("] Startup failed: Read config fail\n")) << "first run";
  // A first start is nothing wrong: it logs no error and no blank line.
  std::string errors;
  // The log is split on '\n'; each empty line, and each line starting with 'E' or 'F', is
  // collected. A log ending in '\n' leaves at equal to size, so no false empty line is counted at
  // the end.
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.empty() || line[0] == 'E' || line[0] == 'F') errors += "[" + line + "]\n";
    at = end + 1;
  }
  EXPECT_EQ("", errors);
  EXPECT_NE(std::string::npos, log.find("] Exit Kernel Success\n"));
  EXPECT_EQ(std::string::npos, log.find("Token12345")) << "the token is never logged";

  // The same app id and environment are reused, so this start finds the stored account.
  wizards_shown_ = 0;
  auto app = NewApp(discover_port);
  ASSERT_TRUE(app->InitInstance()) << messages_.join(" | ").toStdString();
  EXPECT_EQ(0, wizards_shown_) << "an account is stored: no wizard";
  EXPECT_FALSE(app->first_run());
  qn::IQuorelKernel* kernel = app->kernel();
  EXPECT_EQ("Token12345", kernel->GetAccountName());
  // 7 is the default when the key is absent, so the test tells a missing option from a stored 0.
  EXPECT_EQ(0u, Options().value("Setting/dwUpdateTip", 7).toUInt());
  EXPECT_FALSE(kernel->GetBackupRoot().empty()) << "a default backup folder was chosen";
  qn::TreeInfo kept;
  ASSERT_EQ(qn::ERR_SUCCESS, kernel->QueryTreeInfo(tree_id, &kept)) << "the tree was kept";
  EXPECT_EQ(tree_root, kept.tree_root);
  app->ExitInstance();
}

TEST_F(AppStartTest, TheBackupFolderIsMadeOnlyOnceTheAccountIsSet) {
  UdpPort port;
  int discover_port = port.port();
  port.Release();
  const std::string backup_root = env_ / "home/MirabelBackup";
  {
    // The user closes the account window: the program ends.
    std::unique_ptr<CQuorelApp> app(new CQuorelApp(Args(), qn::GetKernel("actual")));
    app->SetDiscoverPort(discover_port);
    QTimer quit;
    // Any wizard that appears is closed as rejected, as if the user closed the account window.
    QObject::connect(&quit, &QTimer::timeout, [] {
      if (auto* wizard = qobject_cast<CWizardSetUp*>(QApplication::activeModalWidget())) {
        wizard->done(QDialog::Rejected);
      }
    });
    quit.start(5);
    EXPECT_FALSE(app->InitInstance());
    app->ExitInstance();
  }
  // A rejected wizard leaves no backup folder behind.
  EXPECT_NE(0, access(backup_root.c_str(), F_OK)) << "no folder before the account is set";

  // The next start asks again; once the token is given the folder is there.
  auto app = NewApp(discover_port);
  ASSERT_TRUE(app->InitInstance()) << messages_.join(" | ").toStdString();
  EXPECT_EQ(1, wizards_shown_);
  struct stat st;
  ASSERT_EQ(0, stat(backup_root.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(backup_root, app->kernel()->GetBackupRoot());
  app->ExitInstance();
}

TEST_F(AppStartTest, SyncLookupsAnswerFromTheKernel) {
  UdpPort port;
  int discover_port = port.port();
  port.Release();
  std::string tree_root = env_ / "home/Docs";
  ASSERT_EQ(0, mkdir(tree_root.c_str(), 0700));
  auto app = NewApp(discover_port);
  ASSERT_TRUE(app->InitInstance()) << messages_.join(" | ").toStdString();
  qn::IQuorelKernel* kernel = app->kernel();
  qn::SyncInfo sync;
  ASSERT_EQ(qn::ERR_SUCCESS, kernel->CreateSync("Docs", &sync));
  qn::TreeInfo tree;
  ASSERT_EQ(qn::ERR_SUCCESS, kernel->CreateTree(sync.sync_id, tree_root.c_str(), &tree));
  int sync_id = sync.sync_id;
  // The kernel's summaries follow the tables a moment later (at most one
  // rebuild in 500 ms); the application re-queries when told of it.
  auto listed = [&] {
    std::vector<qn::SyncInfo> now;
    (void)kernel->QuerySyncInfo(&now);
    for (const qn::SyncInfo& info : now) {
      if (info.sync_id == sync_id && !info.trees.empty()) return true;
    }
    return false;
  };
  for (int i = 0; i < 100 && !listed(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  qn::SyncInfo found;
  EXPECT_TRUE(mirabel::FindSyncInfo(kernel, sync_id, &found));
  EXPECT_EQ("Docs", found.sync_name);
  // An id 100 above the new sync stands for one that does not exist.
  EXPECT_FALSE(mirabel::FindSyncInfo(kernel, sync_id + 100, &found));
  EXPECT_TRUE(mirabel::IsSyncTreeRoot(kernel, QString::fromStdString(tree_root)));
  EXPECT_FALSE(mirabel::IsSyncTreeRoot(kernel, QString::fromStdString(tree_root + "/sub")));
  EXPECT_TRUE(mirabel::SyncHasLocalTree(kernel, sync_id));
  EXPECT_TRUE(mirabel::IsLocalSyncCreator(kernel, sync_id));
  EXPECT_EQ(tree.tree_id, mirabel::GetSyncFirstTreeId(kernel, sync_id));
  EXPECT_EQ(-1, mirabel::GetSyncFirstTreeId(kernel, sync_id + 100));
  app->ExitInstance();
}

TEST_F(AppStartTest, BusyDiscoverPortIsNamedAndTheProgramEnds) {
  // The socket stays open here, so the kernel cannot bind the port.
  UdpPort busy;
  auto app = NewApp(busy.port());
  EXPECT_FALSE(app->InitInstance());
  // The message is checked word for word and carries the port number.
  EXPECT_EQ(QStringList{QStringLiteral("Port(%1) is occupied.").arg(busy.port())}, messages_);
  EXPECT_EQ(nullptr, app->main_window());
  EXPECT_FALSE(app->kernel_started());
  app->ExitInstance();
}

TEST_F(AppStartTest, QuitSignalEndsTheLoopAndStopsTheKernel) {
  UdpPort port;
  int discover_port = port.port();
  port.Release();
  auto app = NewApp(discover_port);
  ASSERT_TRUE(app->InitInstance()) << messages_.join(" | ").toStdString();
  // The signal is raised only once the loop runs, so it must end the loop itself.
  QTimer::singleShot(0, [] { raise(SIGTERM); });
  // If the signal does nothing, exec returns 99 instead of 0 and the check fails.
  QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });  // a guard, not a wait
  EXPECT_EQ(0, QApplication::exec());
  app->ExitInstance();
  EXPECT_FALSE(app->kernel_started());
  EXPECT_NE(std::string::npos, ReadText(DataDir() + "/Log/mirabel.log").find("] Exit Kernel Success\n"));
}

TEST_F(AppStartTest, SecondProcessAsksTheRunningInstanceToShowItselfAndEnds) {
  // The test itself holds the instance lock and listens, standing in for a program already
  // running.
  SingleInstance running(app_id_);
  ASSERT_EQ(SingleInstance::kAcquired, running.Acquire(false));
  ASSERT_TRUE(running.Listen());
  QSignalSpy asked(&running, &SingleInstance::activateRequested);

  QProcess second;
  second.start(QStringLiteral(MIRABEL_PROGRAM), Args());
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(QProcess::NormalExit, second.exitStatus());
  EXPECT_EQ(0, second.exitCode()) << second.readAllStandardError().toStdString();
  // The request may arrive after the child has exited; wait runs the event loop for up to 5 s so
  // it can be delivered.
  EXPECT_TRUE(asked.count() > 0 || asked.wait(5000));
  // It started no kernel: no database in its data directory.
  EXPECT_EQ(-1, access((DataDir() + "/Database").c_str(), F_OK));

  // Another application id runs beside it.
  SingleInstance other(app_id_ + "-b");
  EXPECT_EQ(SingleInstance::kAcquired, other.Acquire(false));
  // Still refused while running holds the lock.
  SingleInstance same(app_id_);
  EXPECT_EQ(SingleInstance::kOtherRunning, same.Acquire(false));
}

TEST_F(AppStartTest, RestartWaitsForTheRunningInstanceToEnd) {
  // Owned through a pointer so the lock can be released at a chosen moment with reset.
  auto running = std::make_unique<SingleInstance>(app_id_);
  ASSERT_EQ(SingleInstance::kAcquired, running->Acquire(false));
  std::atomic<bool> released{false};
  std::atomic<int> result{-1};
  std::thread restart([&] {
    SingleInstance next(app_id_);
    // Acquire(true) waits until the lock is free instead of returning at once.
    result = next.Acquire(true);
    EXPECT_TRUE(released.load()) << "took the lock while the other still held it";
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // After 150 ms the waiting thread has not returned.
  EXPECT_EQ(-1, result.load());
  // Set before the reset, so a thread that gets the lock sees it as true; it would see false only
  // if it got the lock while the first instance still held it.
  released = true;
  running.reset();
  restart.join();
  EXPECT_EQ(SingleInstance::kAcquired, result.load());
}

}  // namespace

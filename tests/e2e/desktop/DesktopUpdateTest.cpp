// An update end to end: a local HTTPS host inside the device's network
// namespace offers a newer build signed with a test key; the program checks
// on its own after the first start, the user takes the update in the update
// dialog, the updater ends the program, swaps the build and starts the new
// one.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/DriverDevice.h"
#include "tests/e2e/desktop/DesktopFixture.h"
#include "tests/ui/app/TestHttpsServer.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) return false;
  }
  return chmod(path.c_str(), mode) == 0;
}

QCoreApplication* QtApp() {
  static QCoreApplication* app = [] {
    static int argc = 1;
    static char name[] = "e2e_desktop_test";
    static char* argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
  }();
  return app;
}

// A TCP socket listening on 127.0.0.1 (port chosen by the system) inside the
// network namespace |ns|; -1 on failure.
int ListenInNamespace(const std::string& ns, int* port) {
  const int self = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  int fd = -1;
  if (self >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                    listen(fd, 16) != 0 ||
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)) {
      close(fd);
      fd = -1;
    }
    *port = ntohs(address.sin_port);
    // Back to this process's own namespace; a thread left behind would put
    // every later socket of the test into the device's.
    if (setns(self, CLONE_NEWNET) != 0) abort();
  }
  if (self >= 0) close(self);
  if (target >= 0) close(target);
  return fd;
}

// The update host on its own thread, serving a listening socket it is given.
class UpdateHost : public QThread {
 public:
  UpdateHost(QSslCertificate cert, QSslKey key, int fd, QMap<QString, QByteArray> files)
      : cert_(std::move(cert)), key_(std::move(key)), fd_(fd), files_(std::move(files)) {}
  ~UpdateHost() override {
    quit();
    wait();
  }
  // Starts serving; false when the socket could not be taken.
  bool Serve() {
    start();
    return qn::WaitUntil([this] { return state_.load() != 0; }, std::chrono::seconds(10),
                         kDevicePoll) &&
           state_.load() == 1;
  }
  int requests() const { return requests_.load(); }

 protected:
  void run() override {
    test::TestHttpsServer server(cert_, key_);
    for (auto it = files_.cbegin(); it != files_.cend(); ++it) server.Put(it.key(), it.value());
    files_.clear();
    if (!server.setSocketDescriptor(fd_)) {
      state_ = 2;
      return;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [this] { ++requests_; });
    state_ = 1;
    exec();
  }

 private:
  QSslCertificate cert_;
  QSslKey key_;
  int fd_;
  QMap<QString, QByteArray> files_;
  std::atomic<int> state_{0};  // 1 serving, 2 failed
  std::atomic<int> requests_{0};
};

// The running program started from |path|, other than |except|; 0 when none.
pid_t FindProgram(const std::string& path, pid_t except) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0 || pid == except) continue;
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", ec).string() == path) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

class DesktopUpdateTest : public DesktopFixture {
 protected:
  void SetUp() override {
    QtApp();
    MakeDevices(1);
  }
};

TEST_F(DesktopUpdateTest, OfferedUpdateIsDownloadedSwappedInAndTheNewProgramStarts) {
  DesktopDevice& d = device(0);
  const std::string base = DeviceDir(0);
  const QString keys = QString::fromStdString(base + "/keys");
  ASSERT_TRUE(fs::create_directories(base + "/keys"));
  ASSERT_TRUE(test::MakeTestCertificate(keys));
  ASSERT_TRUE(test::MakeSigningKey(keys, "sign", "sign.pub"));

  // The installation: the program and the updater side by side, with the
  // version record the installer leaves.
  const std::string install = base + "/install";
  const std::string program = install + "/mirabel";
  ASSERT_TRUE(fs::create_directories(install));
  chmod(install.c_str(), 0700);
  const std::string old_build = ReadFile(MIRABEL_PROGRAM);
  ASSERT_FALSE(old_build.empty());
  ASSERT_TRUE(WriteFile(program, old_build, 0755));
  ASSERT_TRUE(WriteFile(install + "/mirabel-update", ReadFile(UPDATER_PROGRAM), 0755));
  ASSERT_TRUE(WriteFile(install + "/version.ini",
                        "[General]\nDisplayName=Mirabel 1.0.0\nDisplayVersion=1.0.0\n", 0644));

  // The new build: the same program with a mark at its end, so that the
  // running one can be told apart; signed with the test key.
  const std::string new_build = old_build + "\nnew build " + std::to_string(getpid()) + "\n";
  ASSERT_TRUE(WriteFile(base + "/new-build", new_build, 0600));
  const QByteArray signature =
      test::SignFile(QString::fromStdString(base + "/new-build"), keys + "/sign.key");
  ASSERT_FALSE(signature.isEmpty());

  QMap<QString, QByteArray> files;
  files["/file/update/update.info"] = "version:999.0.0.0\npackage:mirabel-999.0.0.0\nE2E build.\n";
  files["/file/update/mirabel-999.0.0.0"] = QByteArray::fromStdString(new_build);
  files["/file/update/mirabel-999.0.0.0.sig"] = signature;
  int port = 0;
  const int fd = ListenInNamespace(lan_->Ns(0), &port);
  ASSERT_GE(fd, 0) << "no socket in the device's namespace";
  const QSslCertificate cert(test::ReadAll(keys + "/tls.crt"));
  const QSslKey key(test::ReadAll(keys + "/tls.key"), QSsl::Ec);
  ASSERT_FALSE(cert.isNull());
  ASSERT_FALSE(key.isNull());
  UpdateHost host(cert, key, fd, files);
  ASSERT_TRUE(host.Serve());

  // The program trusts the host's certificate as a system one: inside its
  // own mount namespace the certificate directory holds only that one.
  const std::string certs = base + "/certs";
  ASSERT_TRUE(fs::create_directories(certs));
  RunResult hash = RunProgram({"openssl", "x509", "-hash", "-noout", "-in", base + "/keys/tls.crt"});
  ASSERT_EQ(hash.status, 0);
  ASSERT_TRUE(WriteFile(certs + "/" + hash.out.substr(0, hash.out.find('\n')) + ".0",
                        ReadFile(base + "/keys/tls.crt"), 0644));
  d.SetPrelude("mount --bind " + certs + " /etc/ssl/certs");
  // The options point at the host and the key.
  ASSERT_TRUE(fs::create_directories(fs::path(d.config_file()).parent_path()));
  ASSERT_TRUE(WriteFile(d.config_file(),
                        "[Setting]\nUpdateHost=https://127.0.0.1:" + std::to_string(port) +
                            "\nUpdateKeyFile=" + base + "/keys/sign.pub\n",
                        0600));

  // The first start switches the automatic check on; the check finds the
  // new version and the update dialog offers it.
  ASSERT_TRUE(d.StartApp(program));
  XWindow wizard = d.WaitWindow("Mirabel", kWizardWidth, kWizardHeight);
  ASSERT_TRUE(wizard.valid());
  (void)d.Focus(wizard);
  (void)d.Click(wizard, 36 + 160, 74 + 11);
  ASSERT_TRUE(d.Type(token()));
  ASSERT_TRUE(d.Key("Return"));
  size_t mark = 0;  // the program's first log
  ASSERT_TRUE(d.WaitLog("Check Update Mode: AUTOCHECK", &mark, kWindowLimit))
      << "no automatic check";
  ASSERT_TRUE(d.WaitLog("End Check Update", &mark, kWindowLimit)) << "the check did not end";
  XWindow dialog = d.WaitWindow("QoUpdateDlg", 400, 250);
  ASSERT_TRUE(dialog.valid()) << "no update offered";
  (void)d.Screenshot("update-offered");
  // Update (centred at the bottom) downloads the build.
  ASSERT_TRUE(d.Click(dialog, 200, 213));
  ASSERT_TRUE(d.WaitLog("Check Update Mode: UPDATE", &mark, kWindowLimit)) << "no download";
  ASSERT_TRUE(d.WaitLog("End Check Update", &mark, std::chrono::seconds(120)))
      << "the download did not end";
  (void)d.Screenshot("downloaded");
  // OK, in the same place, hands the build to the updater.
  const pid_t old_pid = d.app_pid();
  ASSERT_TRUE(d.Click(dialog, 200, 213));
  const int status = d.WaitAppExit(kWindowLimit);
  ASSERT_NE(status, -1) << "the updater did not end the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

  // The new program runs from the same place, with the old one kept beside.
  pid_t new_pid = 0;
  ASSERT_TRUE(WaitUntil([&] { return (new_pid = FindProgram(program, old_pid)) != 0; },
                      kWindowLimit, kDevicePoll))
      << "no new program started";
  d.AdoptApp(new_pid);
  EXPECT_TRUE(ReadFile(program) == new_build) << "the new build is not in place";
  EXPECT_TRUE(ReadFile(install + "/OldExecutable.bak") == old_build) << "the old build is not kept";
  EXPECT_NE(ReadFile(install + "/version.ini").find("DisplayVersion=999.0.0.0"), std::string::npos);
  XWindow main = d.WaitWindow("Mirabel", kMainWidth, kMainHeight);
  ASSERT_TRUE(main.valid()) << "the new program shows no window";
  (void)d.Screenshot("new-program");
  EXPECT_GE(host.requests(), 3);
}

}  // namespace
}  // namespace qn

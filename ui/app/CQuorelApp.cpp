#include "ui/app/CQuorelApp.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSocketNotifier>

#include "kernel/utils/HomeDir.h"
#include "kernel/utils/Log.h"
#include "ui/app/AdapterTokens.h"
#include "ui/app/CAutoCheckUpdate.h"
#include "ui/app/CFirewallUtil.h"
#include "ui/app/CQuorelDlg.h"
#include "ui/app/CWizardSetUp.h"
#include "ui/app/CRegisterKey.h"
#include "ui/app/CrashHandler.h"
#include "ui/app/KernelStart.h"
#include "ui/app/SingleInstance.h"
#include "ui/app/SiteAddresses.h"
#include "ui/app/WinLogger.h"
#include "ui/app/UiUtils.h"
#include "ui/common/InstanceLock.h"
#include "ui/kit/CQoMessageBox.h"

namespace {

// SIGTERM and SIGINT end the event loop through a socket pair: the handler
// only writes one byte.
int g_quit_pipe[2] = {-1, -1};

void OnQuitSignal(int) {
  char byte = 1;
  ssize_t ignored = write(g_quit_pipe[1], &byte, 1);  // nothing to do when full
  (void)ignored;
}

// Once per process: the notifier lives as long as the Qt application.
void InstallQuitSignals(QObject* owner) {
  if (g_quit_pipe[0] >= 0) return;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_quit_pipe) != 0) {
    g_quit_pipe[0] = g_quit_pipe[1] = -1;
    return;
  }
  // Setting a flag on a socket just made does not fail.
  (void)fcntl(g_quit_pipe[0], F_SETFL, O_NONBLOCK);
  (void)fcntl(g_quit_pipe[1], F_SETFL, O_NONBLOCK);
  auto* notifier = new QSocketNotifier(g_quit_pipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char buffer[16];
    ssize_t ignored = read(g_quit_pipe[0], buffer, sizeof(buffer));
    (void)ignored;
    QN_LOG_INFO("Quit on signal");
    // Not quit(): it does nothing before the main loop runs, and the
    // first-run wizard waits in a loop of its own. exit() ends every loop
    // that runs, so start-up ends there too.
    QCoreApplication::exit(0);
  });
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Valid signals with a valid action: nothing to refuse.
  (void)sigaction(SIGTERM, &action, nullptr);
  (void)sigaction(SIGINT, &action, nullptr);
}

// |path| as a private folder (0700), made with its parents when missing.
bool MakePrivateDir(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  return chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

}  // namespace

CQuorelApp::CQuorelApp(const QStringList& arguments, qn::IQuorelKernel* kernel)
    : arguments_(arguments), kernel_(kernel) {}

CQuorelApp::~CQuorelApp() { ExitInstance(); }

QString CQuorelApp::GetAppId(const QStringList& arguments) {
  int found = -1;
  for (int i = 0; i < arguments.size(); ++i) {
    if (arguments[i].contains(QStringLiteral("--appid"), Qt::CaseInsensitive)) found = i;
  }
  if (found < 0) return QString();
  // The id is the last word of the command line from there on.
  return arguments.last();
}

bool CQuorelApp::IsRestartRequested(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (argument.contains(QStringLiteral("--restart"), Qt::CaseSensitive)) return true;
  }
  return false;
}

bool CQuorelApp::IsAutoRun(const QStringList& arguments) {
  return !arguments.isEmpty() && arguments.last() == QStringLiteral("-AutoRun");
}

bool CQuorelApp::IsValidAppId(const QString& app_id) {
  QByteArray bytes = app_id.toUtf8();
  return !bytes.isEmpty() && bytes.size() <= 100 && bytes != "." && bytes != ".." &&
         !bytes.contains('/') && !bytes.contains('\0');
}

void CQuorelApp::ShowMessage(const QString& text) {
  if (message_sink_) {
    message_sink_(text);
    return;
  }
  CQoMessageBox box(text, QStringLiteral("Info"), CQoMessageBox::kStyleOk);
  (void)box.DoModal();  // an OK box: its answer says nothing
}

bool CQuorelApp::InitInstance() {
  // 1, 2: crash handler (installed once the data directory is known) and the
  // English interface.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  // 4: application id.
  app_id_ = GetAppId(arguments_);
  if (app_id_.isEmpty()) app_id_ = QString::fromLatin1(mirabel::kDefaultAppId);
  if (!IsValidAppId(app_id_)) {
    ShowMessage(QStringLiteral("Mirabel startup failed!"));
    return false;
  }

  // 5: data and log directories; failures surface later.
  data_dir_ = QFile::decodeName(qn::DefaultHomeDir(QFile::encodeName(app_id_).toStdString()).c_str());
  if (data_dir_.isEmpty()) {
    ShowMessage(QStringLiteral("Mirabel startup failed!"));
    return false;
  }
  // A data folder that cannot be made fails the kernel's start, which says
  // so; the logger tries its folder again at every line; a program without
  // crash reports still runs.
  (void)MakePrivateDir(data_dir_);
  (void)MakePrivateDir(log_dir());
  (void)mirabel::InstallCrashHandler(
      QFile::encodeName(data_dir_ + QStringLiteral("/crash")).toStdString());

  // 6: the logger, before anything logs.
  logger_.reset(new qn::WinLogger(QFile::encodeName(log_dir()).toStdString()));
  logger_->SetDebugOutput(qn::kLogError, true);
  qn::SetLogger(logger_.get());

  // 8: one instance per application id and user.
  instance_.reset(new SingleInstance(app_id_.toStdString()));
  SingleInstance::Result held = instance_->Acquire(IsRestartRequested(arguments_));
  if (held == SingleInstance::kOtherRunning) {
    QN_LOG_INFO("Another instance runs: asking it to show its window");
    (void)instance_->NotifyRunning();  // nothing to show when it has no window
    handed_over_ = true;
    return false;
  }
  if (held == SingleInstance::kFailed) {
    QN_LOG_ERROR("Instance lock %s failed", instance_->lock_path().toUtf8().constData());
    ShowMessage(QStringLiteral("Mirabel startup failed!"));
    return false;
  }
  if (!instance_->Listen()) QN_LOG_WARN("Instance socket not listening");
  if (QCoreApplication::instance() != nullptr) InstallQuitSignals(QCoreApplication::instance());

  // 9, 10: options and the firewall layer.
  {
    CRegisterKey key;
    if (key.CheckFireWall() && !CheckFirewall()) {
      CQoMessageBox box(QStringLiteral("Network access is blocked by the firewall."), true,
                        QStringLiteral("Info"), CQoMessageBox::kStyleOk);
      (void)box.DoModal();  // an OK box
      // Not stored, the notice shows again at the next start.
      if (box.IsNotRemind()) (void)key.SetCheckFireWall(false);
    }
  }
  // 11: the program version.
  QString stored_version;
  UpdateVersionValue(&stored_version);

  // 12: the kernel.
  if (!StartKernel()) return false;

  // 13: the main window.
  main_window_.reset(new CQuorelDlg(&listener_));
  main_window_->SetKernel(kernel_);
  QObject::connect(main_window_.get(), &CQuorelDlg::exitRequested, qApp, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  main_window_->SetStartHidden(IsAutoRun(arguments_));
  main_window_->SetResizable(true);
  QObject::connect(instance_.get(), &SingleInstance::activateRequested, main_window_.get(),
                   &CQuorelDlg::BringToFront);

  main_window_->CreateTrayIcon();

  // 15: first run.
  if (!RunFirstSetup()) {
    // Given up before the account was set: the backup folder this start made
    // for the kernel goes again (only while it is empty).
    if (!made_backup_root_.isEmpty()) (void)QDir().rmdir(made_backup_root_);  // not when used
    return false;
  }
  // The account is set: the backup folder may be made now.
  mirabel::EnsureBackupRoot(kernel_, [] { return mirabel::GetDefaultBackupRoot(); });

  // 16: show.
  main_window_->show();
  main_window_->update();
  main_window_->SetAutoUpdate(CAutoCheckUpdate().IsEnabled());
  main_window_->StartAutoCheckUpdate();
  return true;
}

void CQuorelApp::ExitInstance() {
  if (exited_) return;
  exited_ = true;
  // The kernel first: after its Shutdown no kernel thread calls the listener.
  ExitKernel();
  main_window_.reset();
  instance_.reset();  // releases the lock
  if (logger_ != nullptr) {
    qn::SetLogger(nullptr);
    logger_.reset();
  }
}

int CQuorelApp::Run() {
  int code = 1;
  if (InitInstance()) {
    code = QApplication::exec();
  } else if (handed_over_) {
    code = 0;  // the running instance took over
  }
  ExitInstance();
  return code;
}

bool CQuorelApp::CheckFirewall() {
  CFirewallUtil firewall;
  int on = 0;
  if (firewall.IsFirewallOn(&on) < 0 || on == 0) return true;
  return firewall.AddApplication(mirabel::GetModulePath(), QStringLiteral("Mirabel"),
                                 QStringLiteral("MirabelService")) >= 0;
}

bool CQuorelApp::StartKernel() {
  mirabel::KernelStartRequest request;
  request.kernel = kernel_;
  request.app_data = data_dir_.toStdString();
  request.listener = &listener_;
  mirabel::GetMacTokens(&request.machine_tokens);
  request.discover_port = discover_port_;
  request.bootstrap_hosts = mirabel::BootstrapHosts();
  request.report_host = mirabel::SiteOption(mirabel::kOptReportHost, "").toStdString();
  request.show_message = [this](const QString& text) { ShowMessage(text); };
  request.default_backup_root = [] { return mirabel::GetDefaultBackupRoot(); };
  request.default_backup_root_path = mirabel::DefaultBackupRootPath();
  request.on_normal_start = [this] { ResetUpdateTip(); };
  mirabel::KernelStartResult result = mirabel::StartKernel(request);
  kernel_started_ = result.started;
  first_run_ = result.first_run;
  made_backup_root_ = result.made_backup_root;
  return result.started;
}

bool CQuorelApp::RunFirstSetup() {
  return CWizardSetUp::AskAccount(kernel_, main_window_.get());
}

void CQuorelApp::ExitKernel() {
  if (kernel_ == nullptr || !kernel_started_) return;
  QN_LOG_INFO("Begin Exit Kernel");
  kernel_->Shutdown();
  kernel_started_ = false;
  QN_LOG_INFO("Exit Kernel Success");
}

void CQuorelApp::UpdateVersionValue(QString* stored) {
  CRegisterKey key;
  bool present = key.ReadVersion(stored);
  QString running = mirabel::GetAppVersion();
  // Not stored, the version counts as new again at the next start.
  if (!present || *stored != running) (void)key.WriteVersion(running);
}

void CQuorelApp::ResetUpdateTip() {
  CRegisterKey key;
  (void)key.ResetUpdateTip();  // not stored: reset again at the next start
}

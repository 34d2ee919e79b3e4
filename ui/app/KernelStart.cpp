/*
 * Prepares backup folders and starts the kernel, including a first-run path that initializes an
 * empty account before a second start. StartKernel hands the hosts to the kernel and tries
 * Startup. On a missing configuration, it records whether it made the default backup folder, calls
 * Initialize and starts again. Failures reach the user only through the request's show_message,
 * wrapped by Show.
 */
#include "ui/app/KernelStart.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "kernel/utils/Log.h"

namespace mirabel {
namespace {

// A directory at |path|, made (0700) when missing.
bool EnsureDirectory(const QString& path) {
  if (path.isEmpty()) return false;
  QFileInfo info(path);
  if (info.isDir()) return true;
  // Anything at the path that is not a directory blocks it; mkdir makes only the last component.
  if (info.exists()) return false;
  return mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

}  // namespace

void EnsureBackupRoot(qn::IQuorelKernel* kernel, const std::function<QString()>& default_root) {
  if (kernel == nullptr) return;
  std::string stored = kernel->GetBackupRoot();
  // A stored folder that exists or can be made again wins; the default is used only otherwise.
  if (!stored.empty() && EnsureDirectory(QString::fromStdString(stored))) return;
  QString chosen = default_root ? default_root() : QString();
  if (chosen.isEmpty()) {
    // Logs the stored value, which may be empty.
    QN_LOG_ERROR("Failed to init backup root: %s", stored.c_str());
    return;
  }
  if (kernel->SetBackupRoot(chosen.toStdString()) != qn::ERR_SUCCESS) {
    QN_LOG_ERROR("Failed to init backup root: %s", chosen.toUtf8().constData());
  }
}

namespace {

QString PortMessage(int discover_port) {
  return QStringLiteral("Port(%1) is occupied.")
      .arg(discover_port > 0 ? discover_port : kDefaultDiscoverPort);
}

// A failure the user sees always has a text.
void Show(const KernelStartRequest& request, const QString& text) {
  if (request.show_message) request.show_message(text.isEmpty() ? QStringLiteral("Unknow error!") : text);
}

}  // namespace

QString DefaultBackupRootPath() { return QDir::homePath() + QStringLiteral("/MirabelBackup"); }

QString GetDefaultBackupRoot() {
  QString root = DefaultBackupRootPath();
  return EnsureDirectory(root) ? root : QString();
}

QString GetStartupErrorText(int code) {
  // Only ERR_GENERAL has a text here; Show replaces the empty text of other codes with "Unknow
  // error!".
  return code == qn::ERR_GENERAL ? QStringLiteral("General error") : QString();
}

QString GetUiErrorName(int code) {
  switch (code) {
    case 5: return QStringLiteral("UI_ERROR_DEVICE_NOENT");
    case 7: return QStringLiteral("UI_ERROR_SYNC_NOENT");
    case 17: return QStringLiteral("UI_ERROR_ZMQ");
    case 18: return QStringLiteral("UI_ERROR_TIMEOUT");
    case 27: return QStringLiteral("UI_ERROR_INVALID_MSG");
    case 28: return QStringLiteral("UI_ERROR_PERMISSION_DENY");
    case 29: return QStringLiteral("UI_ERROR_CONTENT");
    case 55: return QStringLiteral("UI_ERROR_DISCOVER_NOENT");
    case 58: return QStringLiteral("UI_ERROR_VERSION_INCOMPATIBLE");
    case 65: return QStringLiteral("UI_ERROR_NOT_SYNC_CREATOR");
    // Codes not listed give an empty name.
    default: return QString();
  }
}

KernelStartResult StartKernel(const KernelStartRequest& request) {
  KernelStartResult result;
  qn::IQuorelKernel* kernel = request.kernel;
  if (kernel == nullptr) return result;
  // Points into request.app_data, which outlives every use below.
  const char* app_data = request.app_data.c_str();
  if (kernel->SetBootstrapHosts(request.bootstrap_hosts) != qn::ERR_SUCCESS) {
    // Refused hosts only log a warning; the start goes on.
    QN_LOG_WARN("Some bootstrap hosts of the options were refused");
  }
  if (!request.report_host.empty() &&
      kernel->SetReportHost(request.report_host) != qn::ERR_SUCCESS) {
    QN_LOG_WARN("The report host of the options was refused; the stored one stays");
  }
  qn::err_t err = kernel->Startup(app_data, request.discover_port, request.listener, nullptr,
                                  &request.machine_tokens);
  if (err == qn::ERR_SUCCESS) {
    // Only a success on the first attempt calls on_normal_start; the first-run success below does
    // not.
    if (request.on_normal_start) request.on_normal_start();
    result.started = true;
    return result;
  }
  QN_LOG_INFO("Startup failed: %s", qn::ErrorText(err));
  if (err != qn::ERR_READ_CONFIG) {
    Show(request, err == qn::ERR_ADDR_IN_USE ? PortMessage(request.discover_port)
                                             : GetStartupErrorText(err));
    return result;
  }
  // First run: set up an empty account with the default backup folder (the
  // kernel takes only an existing one), then start. A folder made for it here
  // is named in the result, so that it can go again when the user gives up
  // before the account is set.
  result.first_run = true;
  // Checked before default_backup_root() runs, because that call makes the folder and would hide
  // that this start made it. An empty path counts as existing, so no folder is named.
  const bool existed = request.default_backup_root_path.isEmpty() ||
                       QFileInfo::exists(request.default_backup_root_path);
  QString backup_root = request.default_backup_root ? request.default_backup_root() : QString();
  if (!existed && !backup_root.isEmpty()) result.made_backup_root = backup_root;
  std::string backup = backup_root.toStdString();
  // An empty backup root is passed as null.
  err = kernel->Initialize(app_data, "", "", backup.empty() ? nullptr : backup.c_str(),
                           &request.machine_tokens);
  if (err != qn::ERR_SUCCESS) {
    QN_LOG_ERROR("Initialize failed: %s", qn::ErrorText(err));
    return result;
  }
  err = kernel->Startup(app_data, request.discover_port, request.listener, nullptr,
                        &request.machine_tokens);
  if (err == qn::ERR_SUCCESS) {
    result.started = true;
    return result;
  }
  QN_LOG_INFO("Startup failed: %s", qn::ErrorText(err));
  // On this second failure, only the port case is shown; other codes are only logged.
  if (err == qn::ERR_ADDR_IN_USE) Show(request, PortMessage(request.discover_port));
  return result;
}

}  // namespace mirabel

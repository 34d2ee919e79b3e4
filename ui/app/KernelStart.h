// The kernel's start from the application, on the interface thread before
// any window exists:
//
//   Startup(data dir, discover port, listener, no prefix, machine tokens)
//     ERR_SUCCESS: started; the update tip option is reset.
//     ERR_READ_CONFIG (no configuration yet, a first run): Initialize with an
//        empty account and the default backup folder, then Startup again.
//     ERR_ADDR_IN_USE: "Port(<port>) is occupied." where <port> is the
//        discover port the start was given, else the kernel's default
//        discover port.
//     ERR_GENERAL: "General error"; any other code: no text.
// Every failure leaves the kernel stopped and answers false.
#ifndef MIRABEL_UI_APP_KERNEL_START_H_
#define MIRABEL_UI_APP_KERNEL_START_H_

#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "kernel/IQuorelKernel.h"

namespace mirabel {

inline constexpr int kDefaultDiscoverPort = 8848;

struct KernelStartRequest {
  qn::IQuorelKernel* kernel = nullptr;
  std::string app_data;  // the data directory, "/" separators
  qn::IEventListener* listener = nullptr;
  std::vector<std::string> machine_tokens;
  int discover_port = -1;  // -1: the stored one
  // The DHT's bootstrap hosts (the options file's BootstrapHosts), handed to
  // the kernel before it starts.
  std::vector<std::string> bootstrap_hosts;
  // The feedback's report host (the options file's ReportHost; "" none),
  // handed to the kernel before it starts.
  std::string report_host;
  // Shows a start-up failure to the user (a message box in the program).
  std::function<void(const QString&)> show_message;
  // The default backup folder (made when missing); "" when none can be had.
  std::function<QString()> default_backup_root;
  // Where that folder lies, to tell whether this start made it.
  QString default_backup_root_path;
  // Called after a normal (not first-run) start: resets the update tip.
  std::function<void()> on_normal_start;
};

struct KernelStartResult {
  bool started = false;
  bool first_run = false;  // went through Initialize
  QString made_backup_root;  // a backup folder this start made ("" when none)
};

KernelStartResult StartKernel(const KernelStartRequest& request);

// Once the account is set: the stored backup folder, made again when it is
// gone; when none is stored, |default_root| (which makes it) is stored. A
// failure is logged.
void EnsureBackupRoot(qn::IQuorelKernel* kernel, const std::function<QString()>& default_root);

// "$HOME/MirabelBackup", made (0700) when missing; "" when it is no
// directory and cannot be made.
QString GetDefaultBackupRoot();
// Where that folder lies (nothing is made).
QString DefaultBackupRootPath();

// The text shown for a failed start (ERR_GENERAL: "General error"; others "").
QString GetStartupErrorText(int code);
// The name dialogs log for a kernel error ("UI_ERROR_..."; "" for others).
QString GetUiErrorName(int code);

}  // namespace mirabel

#endif  // MIRABEL_UI_APP_KERNEL_START_H_

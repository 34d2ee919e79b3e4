// The application object: turns a bare process into the running program and
// takes it down again.
//
// InitInstance, in order: crash handler; English interface; application id
// (--appid, default "mirabel"); data directory "$XDG_DATA_HOME/<app id>"
// (0700) with its "Log" folder; the file logger installed as the kernel's
// log sink; one instance per application id and user (a second start asks
// the first to show its window and ends; --restart waits for the previous
// instance to end); options; firewall layer; kernel start (first run through
// Initialize); main window; first-run set-up; the window shown.
//
// ExitInstance, in order: the kernel shuts down (no kernel thread can reach
// a window after it), the main window is destroyed, the logger is removed
// and deleted.
//
// SIGTERM and SIGINT end the program as the window's exit does: the event
// loop ends and ExitInstance runs. During start-up (the first-run wizard)
// they end start-up the same way.
#ifndef MIRABEL_UI_APP_C_QUOREL_APP_H_
#define MIRABEL_UI_APP_C_QUOREL_APP_H_

#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QStringList>

#include "kernel/IQuorelKernel.h"
#include "ui/app/CEventListener.h"

class CQuorelDlg;
class SingleInstance;
namespace qn {
class WinLogger;
}

class CQuorelApp {
 public:
  // |arguments|: the command line without the program name. |kernel|: the
  // one kernel object.
  CQuorelApp(const QStringList& arguments, qn::IQuorelKernel* kernel);
  ~CQuorelApp();

  CQuorelApp(const CQuorelApp&) = delete;
  CQuorelApp& operator=(const CQuorelApp&) = delete;

  // true: the program runs on (run the event loop, then ExitInstance).
  bool InitInstance();
  void ExitInstance();
  // InitInstance, the event loop, ExitInstance; the process's exit code.
  int Run();

  // Command line.
  static QString GetAppId(const QStringList& arguments);  // "" when absent
  static bool IsRestartRequested(const QStringList& arguments);
  static bool IsAutoRun(const QStringList& arguments);
  // Whether |app_id| can name the program's folders and lock: one path
  // component, not "." or "..", no "/" or NUL, at most 100 bytes.
  static bool IsValidAppId(const QString& app_id);

  // Always 1: English.
  int GetLanguageFlag() const { return 1; }
  QString app_id() const { return app_id_; }
  QString data_dir() const { return data_dir_; }
  QString log_dir() const { return data_dir_ + QStringLiteral("/Log"); }
  bool first_run() const { return first_run_; }
  // InitInstance ended because another instance runs.
  bool handed_over() const { return handed_over_; }
  bool kernel_started() const { return kernel_started_; }
  CEventListener* listener() { return &listener_; }
  CQuorelDlg* main_window() const { return main_window_.get(); }
  qn::IQuorelKernel* kernel() const { return kernel_; }

  // For tests and special starts: the discover port handed to the kernel
  // (-1, the default: the stored one) and how messages reach the user
  // (default: the kit's message box).
  void SetDiscoverPort(int port) { discover_port_ = port; }
  void SetMessageSink(std::function<void(const QString&)> sink) { message_sink_ = std::move(sink); }

  bool CheckFirewall();
  bool StartKernel();
  bool RunFirstSetup();
  void ExitKernel();
  void UpdateVersionValue(QString* stored);
  void ResetUpdateTip();

 private:
  void ShowMessage(const QString& text);

  QStringList arguments_;
  qn::IQuorelKernel* kernel_;
  CEventListener listener_;
  std::unique_ptr<qn::WinLogger> logger_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<CQuorelDlg> main_window_;
  QString app_id_;
  QString data_dir_;
  int discover_port_ = -1;
  bool kernel_started_ = false;
  bool first_run_ = false;
  QString made_backup_root_;  // made by this first start for the kernel
  bool exited_ = false;
  bool handed_over_ = false;  // another instance runs and was asked to show itself
  std::function<void(const QString&)> message_sink_;
};

#endif  // MIRABEL_UI_APP_C_QUOREL_APP_H_

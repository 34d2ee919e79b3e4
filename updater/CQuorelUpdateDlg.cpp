/*
 * Drives one update without showing anything. OnInitDialog installs the build named by the
 * arguments and starts the single-shot timer. That timer's timeout restarts the program and also
 * ends DoModal's event loop.
 */
#include "updater/CQuorelUpdateDlg.h"

#include <QEventLoop>

CQuorelUpdateDlg::CQuorelUpdateDlg(const UpdaterSettings& settings,
                                   const std::vector<std::string>& args)
    : settings_(settings), args_(args) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &CQuorelUpdateDlg::OnTimer);
}

int CQuorelUpdateDlg::DoModal() {
  QEventLoop loop;
  // Queued, so the loop quits only after OnTimer, connected first in the constructor, has started
  // the program.
  connect(&timer_, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  OnInitDialog();
  loop.exec();
  return report_.result == mirabel::InstallResult::kInstalled ? 0 : 1;
}

void CQuorelUpdateDlg::OnInitDialog() {
  layout_ = mirabel::MakeInstallLayout(settings_.directory);
  update_ = mirabel::SplitUpdateCommandLine(args_);
  report_ = mirabel::InstallUpdate(layout_, settings_.lock_path, update_, settings_.end_waits);
  timer_.start(settings_.restart_delay_ms);
}

void CQuorelUpdateDlg::OnTimer() {
  pid_t pid = 0;
  // Nobody is told when the start fails: the updater shows nothing and the
  // user starts the program as usual.
  (void)mirabel::StartProgram(layout_.program, &pid);
}

// The updater's one window. It never shows: it ends the running program,
// installs the new build when it can, and one second later starts the
// program again (the new build, or the old one when nothing was installed)
// and closes, which ends the updater.
#ifndef MIRABEL_UPDATER_CQUOREL_UPDATE_DLG_H_
#define MIRABEL_UPDATER_CQUOREL_UPDATE_DLG_H_

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "updater/ProgramProcess.h"
#include "updater/UpdateCommandLine.h"
#include "updater/UpdateInstaller.h"

struct UpdaterSettings {
  std::string directory;       // the installation folder (the updater's own)
  std::string lock_path;       // the running program's single-instance lock
  int restart_delay_ms = 1000;
  mirabel::EndWaits end_waits;
};

class CQuorelUpdateDlg : public QObject {
 public:
  // |args|: the updater's arguments after the program name.
  CQuorelUpdateDlg(const UpdaterSettings& settings, const std::vector<std::string>& args);

  // Runs the update and the event loop until the program was started again.
  // 0 when the new build was installed, 1 when it was not.
  int DoModal();

 private:
  void OnInitDialog();
  void OnTimer();

  UpdaterSettings settings_;
  std::vector<std::string> args_;
  mirabel::InstallLayout layout_;     // the folder's program, backup, record
  mirabel::UpdateArguments update_;   // new file and version, from |args_|
  mirabel::InstallReport report_;
  QTimer timer_;
};

#endif  // MIRABEL_UPDATER_CQUOREL_UPDATE_DLG_H_

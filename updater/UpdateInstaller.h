// Replaces the installed desktop program with a downloaded build.
#ifndef MIRABEL_UPDATER_UPDATE_INSTALLER_H_
#define MIRABEL_UPDATER_UPDATE_INSTALLER_H_

#include <string>

#include "updater/NewExecutableCheck.h"
#include "updater/ProgramProcess.h"
#include "updater/UpdateCommandLine.h"

namespace mirabel {

inline constexpr char kBackupFileName[] = "OldExecutable.bak";

// The files of one installation folder.
struct InstallLayout {
  std::string directory;
  std::string program;         // directory + "/mirabel"
  std::string backup;          // directory + "/OldExecutable.bak"
  std::string version_record;  // directory + "/version.ini"
};
InstallLayout MakeInstallLayout(const std::string& directory);

enum class InstallResult {
  kInstalled,         // the new build is the program; the old one is the backup
  kNewFileRejected,   // the new file failed its check: nothing was touched
  kProgramNotEnded,   // the running program could not be ended: no file moved
  kBackupFailed,      // the program could not become the backup: no file moved
  kMoveFailed,        // the new file could not be moved in; the program is back
  kRestoreFailed,     // ... and putting the program back failed too
};

struct InstallReport {
  InstallResult result = InstallResult::kNewFileRejected;
  NewFileState new_file = NewFileState::kNoPath;
  EndResult ended = EndResult::kNotRunning;
  bool version_recorded = false;
};

// In this order, each step only when the one before succeeded:
// 1. the new file must pass CheckNewExecutable;
// 2. the program holding the lock at |lock_path| is ended (EndRunningProgram);
// 3. the program moves to the backup, replacing an earlier backup;
// 4. the new file moves to the program's place (copied across file systems,
//    keeping its mode); when that fails the backup moves back, so the
//    folder is never left without the program while it can be helped;
// 5. a non-empty version is written into the version record.
// Starting the program again is the caller's (StartProgram).
InstallReport InstallUpdate(const InstallLayout& layout, const std::string& lock_path,
                            const UpdateArguments& args, const EndWaits& waits);

}  // namespace mirabel

#endif  // MIRABEL_UPDATER_UPDATE_INSTALLER_H_

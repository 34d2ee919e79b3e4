/*
 * Builds an installation folder's file paths and runs the update as a chain of steps, each
 * returning its own result on failure. The report shows how far the update got, including the
 * new-file check and how ending the program went.
 */
#include "updater/UpdateInstaller.h"

#include "kernel/platform/OsFileSystem.h"
#include "ui/common/InstanceLock.h"
#include "updater/VersionRecord.h"

namespace mirabel {

InstallLayout MakeInstallLayout(const std::string& directory) {
  InstallLayout layout;
  layout.directory = directory;
  layout.program = directory + "/" + kProgramFileName;
  layout.backup = directory + "/" + kBackupFileName;
  layout.version_record = directory + "/" + kVersionRecordFileName;
  return layout;
}

InstallReport InstallUpdate(const InstallLayout& layout, const std::string& lock_path,
                            const UpdateArguments& args, const EndWaits& waits) {
  InstallReport report;
  report.new_file = CheckNewExecutable(args.new_file);
  if (report.new_file != NewFileState::kUsable) {
    report.result = InstallResult::kNewFileRejected;
    return report;
  }
  // kNotRunning goes ahead too, since there is no program process to end.
  report.ended = EndRunningProgram(lock_path, layout.program, waits);
  if (report.ended == EndResult::kStillRunning) {
    report.result = InstallResult::kProgramNotEnded;
    return report;
  }
  // An earlier backup is replaced here, so after kInstalled only the program just replaced is kept
  // as the backup.
  if (qn::OsRename(layout.program, layout.backup, true) != 0) {
    report.result = InstallResult::kBackupFailed;
    return report;
  }
  if (qn::OsRename(args.new_file, layout.program, false) != 0) {
    // The result tells whether the backup got back into place: kMoveFailed when it did,
    // kRestoreFailed when the folder is left without the program.
    report.result = qn::OsRename(layout.backup, layout.program, false) == 0
                        ? InstallResult::kMoveFailed
                        : InstallResult::kRestoreFailed;
    return report;
  }
  report.result = InstallResult::kInstalled;
  // A failed version write does not change kInstalled and shows only in version_recorded.
  if (!args.version.empty()) {
    report.version_recorded = RecordVersion(layout.version_record, args.version);
  }
  return report;
}

}  // namespace mirabel

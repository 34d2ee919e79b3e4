/*
 * Tests InstallUpdate on the fixture's installation. On success it ends the running program, keeps
 * the current program as the backup, moves the new build into place and rewrites the version
 * record. Rejected or failed runs must leave the program, the backup and the record as they were.
 * Each run returns an InstallReport whose result, ended and version_recorded fields the tests
 * check.
 */
#include "updater/UpdateInstaller.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "UpdaterTestSupport.h"
#include "updater/VersionRecord.h"

namespace mirabel {
namespace test {
namespace {

using UpdateInstallerTest = Installation;

// Casting the enums to int lets EXPECT_EQ print the values when a check fails.
int Result(const InstallReport& report) { return static_cast<int>(report.result); }
constexpr int kInstalled = static_cast<int>(InstallResult::kInstalled);

TEST_F(UpdateInstallerTest, EndsTheProgramKeepsItAsBackupAndRecordsTheVersion) {
  pid_t old_pid = StartOldProgram();
  ASSERT_NE(0, old_pid);
  std::string build = NewBuild("mirabel", "new");
  std::string new_program = ReadText(build);

  InstallReport report = InstallUpdate(layout_, lock_path_, {build, "2.0.9.0"}, EndWaits());
  EXPECT_EQ(kInstalled, Result(report));
  EXPECT_EQ(static_cast<int>(EndResult::kEnded), static_cast<int>(report.ended));
  EXPECT_TRUE(Reap(old_pid));
  EXPECT_EQ(old_program_, ReadText(layout_.backup));
  EXPECT_EQ(new_program, ReadText(layout_.program));
  EXPECT_FALSE(Exists(build));
  struct stat st;
  ASSERT_EQ(0, stat(layout_.program.c_str(), &st));
  // NewBuild sets mode 0700, and the installed program keeps that mode.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_TRUE(report.version_recorded);
  // Only DisplayName and DisplayVersion change to the new version; UninstallString is carried over
  // from the old record.
  EXPECT_EQ(
      "[General]\nDisplayName=Mirabel 2.0.9.0\nDisplayVersion=2.0.9.0\n"
      "UninstallString=/opt/mirabel/uninstall\n",
      ReadText(layout_.version_record));

  // The new build starts in its place.
  pid_t started = 0;
  ASSERT_EQ(0, StartProgram(layout_.program, &started));
  children_.push_back(started);
  // The new build appends its pid to new-starts.log, so a log equal to this one pid line shows
  // exactly one start, by this launch.
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadText(install_ / "new-starts.log") == std::to_string(started) + "\n"; },
      kWaitLimit));
}

TEST_F(UpdateInstallerTest, NewBuildFromAnotherFileSystemArrivesWholeAndExecutable) {
  // The build is placed in a folder under /dev/shm; the test is skipped when that folder cannot be
  // made or lies on the installation's own device.
  char pattern[] = "/dev/shm/mirabel-update-XXXXXX";
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  std::string other = pattern;
  struct stat there;
  struct stat here;
  ASSERT_EQ(0, stat(other.c_str(), &there));
  ASSERT_EQ(0, stat(install_.path().c_str(), &here));
  if (there.st_dev == here.st_dev) {
    rmdir(other.c_str());
    GTEST_SKIP() << "/dev/shm is on the installation's file system";
  }
  std::string build = other + "/mirabel";
  // Mode 0750 differs from NewBuild's 0700, so the check below shows the mode survives the copy
  // across devices.
  CopyFile(NewBuild("mirabel", "new"), build, 0750);

  InstallReport report = InstallUpdate(layout_, lock_path_, {build, "2.0.9.0"}, EndWaits());
  EXPECT_EQ(kInstalled, Result(report));
  // The source for this comparison is the file NewBuild wrote in the download folder before it was
  // copied across.
  EXPECT_EQ(ReadText(downloads_ / "mirabel"), ReadText(layout_.program));
  struct stat st;
  ASSERT_EQ(0, stat(layout_.program.c_str(), &st));
  EXPECT_EQ(0750u, st.st_mode & 0777);
  // The build is gone from the other file system after the install; the unlink below only tidies
  // up if it is not.
  EXPECT_FALSE(Exists(build));
  unlink(build.c_str());
  rmdir(other.c_str());
}

TEST_F(UpdateInstallerTest, EmptyVersionSwapsButLeavesTheRecord) {
  std::string build = NewBuild("mirabel", "new");
  InstallReport report = InstallUpdate(layout_, lock_path_, {build, ""}, EndWaits());
  EXPECT_EQ(kInstalled, Result(report));
  // No program was started in this test, so ending reports kNotRunning.
  EXPECT_EQ(static_cast<int>(EndResult::kNotRunning), static_cast<int>(report.ended));
  EXPECT_EQ(old_program_, ReadText(layout_.backup));
  EXPECT_FALSE(report.version_recorded);
  // An empty version still installs the build but leaves the record byte for byte as it was.
  EXPECT_EQ(kOldRecord, ReadText(layout_.version_record));
}

TEST_F(UpdateInstallerTest, SecondUpdateReplacesThePreviousBackup) {
  std::string first = NewBuild("first", "first");
  std::string first_program = ReadText(first);
  // {} passes a default EndWaits.
  ASSERT_EQ(kInstalled, Result(InstallUpdate(layout_, lock_path_, {first, "2.0.9.0"}, {})));
  std::string second = NewBuild("second", "second");
  std::string second_program = ReadText(second);
  ASSERT_EQ(kInstalled, Result(InstallUpdate(layout_, lock_path_, {second, "2.0.10.0"}, {})));
  // The second update replaces the backup with the first build, not the original program.
  EXPECT_EQ(first_program, ReadText(layout_.backup));
  EXPECT_EQ(second_program, ReadText(layout_.program));
  EXPECT_NE(std::string::npos, ReadText(layout_.version_record).find("DisplayVersion=2.0.10.0"));
}

TEST_F(UpdateInstallerTest, RejectedNewFileTouchesNothingAndLeavesTheProgramRunning) {
  pid_t old_pid = StartOldProgram();
  ASSERT_NE(0, old_pid);
  std::string empty = downloads_ / "empty";
  WriteText(empty, "");
  chmod(empty.c_str(), 0700);
  std::string in_shared_folder = install_ / "mirabel-new";  // install folder is 0755
  CopyFile(NewBuild("x", "x"), in_shared_folder, 0755);

  // The cases are an empty path, a missing file, an empty file, and a file inside the 0755
  // installation folder. Each must be rejected before the running program is touched.
  const UpdateArguments rejected[] = {
      {"", "2.0.9.0"}, {downloads_ / "missing", "2.0.9.0"}, {empty, "2.0.9.0"},
      {in_shared_folder, "2.0.9.0"}};
  for (const UpdateArguments& args : rejected) {
    InstallReport report = InstallUpdate(layout_, lock_path_, args, EndWaits());
    EXPECT_EQ(static_cast<int>(InstallResult::kNewFileRejected), Result(report)) << args.new_file;
  }
  EXPECT_TRUE(IsRunning(old_pid));
  EXPECT_EQ(old_program_, ReadText(layout_.program));
  EXPECT_FALSE(Exists(layout_.backup));
  EXPECT_EQ(kOldRecord, ReadText(layout_.version_record));
}

TEST_F(UpdateInstallerTest, NewFileLostWhileTheProgramEndsPutsTheOldProgramBack) {
  std::string build = NewBuild("mirabel", "new");
  // The file vanishes between its check and its move.
  pid_t old_pid = StartOldProgram({"STAND_IN_REMOVE_ON_TERM=" + build});
  ASSERT_NE(0, old_pid);

  InstallReport report = InstallUpdate(layout_, lock_path_, {build, "2.0.9.0"}, EndWaits());
  EXPECT_EQ(static_cast<int>(InstallResult::kMoveFailed), Result(report));
  EXPECT_TRUE(Reap(old_pid));
  // After the failed move, the old program is back in place and no backup remains.
  EXPECT_EQ(old_program_, ReadText(layout_.program));
  EXPECT_FALSE(Exists(layout_.backup));
  EXPECT_EQ(kOldRecord, ReadText(layout_.version_record));
}

TEST_F(UpdateInstallerTest, FolderWithoutTheProgramGetsNothing) {
  // Without a program there is nothing to back up, so the install stops at kBackupFailed and the
  // build stays in the download folder.
  ASSERT_EQ(0, unlink(layout_.program.c_str()));
  std::string build = NewBuild("mirabel", "new");
  InstallReport report = InstallUpdate(layout_, lock_path_, {build, "2.0.9.0"}, EndWaits());
  EXPECT_EQ(static_cast<int>(InstallResult::kBackupFailed), Result(report));
  EXPECT_TRUE(Exists(build));
  EXPECT_FALSE(Exists(layout_.program));
  EXPECT_EQ(kOldRecord, ReadText(layout_.version_record));
}

TEST_F(UpdateInstallerTest, VersionRecordIsWrittenOnlyWhenItExists) {
  std::string missing = install_ / "none.ini";
  // RecordVersion fails on a missing record and does not create it.
  EXPECT_FALSE(RecordVersion(missing, "2.0.9.0"));
  EXPECT_FALSE(Exists(missing));
}

}  // namespace
}  // namespace test
}  // namespace mirabel

// The updater program itself, run from a copy inside the test's
// installation folder (it installs beside itself).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "UpdaterTestSupport.h"

namespace mirabel {
namespace test {
namespace {

class UpdaterProgramTest : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    updater_ = install_ / kUpdaterFileName;
    CopyFile(UPDATER_PROGRAM, updater_, 0755);
  }

  // Runs the updater to its end; its exit status, or -1.
  int RunUpdater(const std::vector<std::string>& args) {
    pid_t pid = Spawn(updater_, args);
    if (pid == 0) return -1;
    int status = WaitChild(pid, 20000);
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return status;
  }

  std::string updater_;
};

TEST_F(UpdaterProgramTest, ReplacesTheRunningProgramAndStartsTheNewOne) {
  pid_t old_pid = StartOldProgram();
  ASSERT_NE(0, old_pid);
  std::string folder = downloads_ / "my downloads";
  mkdir(folder.c_str(), 0700);
  std::string build = NewBuild("my downloads/mirabel", "new");
  std::string new_program = ReadText(build);

  int status = RunUpdater({build, "2.0.9.0"});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  int old_status = 0;
  ASSERT_TRUE(Reap(old_pid, &old_status));
  EXPECT_TRUE(WIFSIGNALED(old_status) && WTERMSIG(old_status) == SIGTERM);
  EXPECT_EQ(old_program_, ReadText(layout_.backup));
  EXPECT_EQ(new_program, ReadText(layout_.program));
  EXPECT_NE(std::string::npos, ReadText(layout_.version_record).find("DisplayName=Mirabel 2.0.9.0\n"));
  EXPECT_TRUE(
      WaitUntil([&] { return !ReadText(install_ / "new-starts.log").empty(); }, kWaitLimit));
}

TEST_F(UpdaterProgramTest, MissingNewFileChangesNothingAndStartsTheProgramAgain) {
  pid_t old_pid = StartOldProgram();
  ASSERT_NE(0, old_pid);

  // The whole line as one text: path, one blank, version.
  int status = RunUpdater({downloads_ / "mirabel" + " 2.0.9.0"});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_TRUE(IsRunning(old_pid));
  EXPECT_EQ(old_program_, ReadText(layout_.program));
  EXPECT_FALSE(Exists(layout_.backup));
  EXPECT_EQ(kOldRecord, ReadText(layout_.version_record));
  // The program was started again; the running instance kept its lock.
  EXPECT_TRUE(
      WaitUntil([&] { return Starts().find(" refused") != std::string::npos; }, kWaitLimit));
}

}  // namespace
}  // namespace test
}  // namespace mirabel

/*
 * Checks how EndRunningProgram and StartProgram treat the process that holds the single-instance
 * lock. EndRunningProgram should end that process only when its executable is the given installed
 * path: first with SIGTERM, then with SIGKILL once the term wait runs out. StartProgram should
 * launch a path without arguments, in a new session. The Installation fixture supplies the lock
 * path, the layout and the children list, and TearDown kills anything still in that list.
 */
#include "updater/ProgramProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLockFile>
#include <QString>
#include <string>

#include "UpdaterTestSupport.h"

namespace mirabel {
namespace test {
namespace {

using ProgramProcessTest = Installation;

TEST_F(ProgramProcessTest, EndsTheLockHolderWithTermAndKillsOnlyWhenTermIsIgnored) {
  pid_t polite = StartOldProgram();
  ASSERT_NE(0, polite);
  EXPECT_EQ(static_cast<int>(EndResult::kEnded),
            static_cast<int>(EndRunningProgram(lock_path_, layout_.program, EndWaits())));
  int status = 0;
  ASSERT_TRUE(Reap(polite, &status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

  // With this variable the child ignores SIGTERM, so only the SIGKILL that follows the term wait
  // can end it.
  pid_t stubborn = StartOldProgram({"STAND_IN_IGNORE_TERM=1"});
  ASSERT_NE(0, stubborn);
  EndWaits short_term;
  // A 100 ms term wait keeps the test short before the escalation to SIGKILL.
  short_term.term_ms = 100;
  EXPECT_EQ(static_cast<int>(EndResult::kEnded),
            static_cast<int>(EndRunningProgram(lock_path_, layout_.program, short_term)));
  ASSERT_TRUE(Reap(stubborn, &status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(ProgramProcessTest, EndsNothingThatIsNotTheInstalledProgram) {
  pid_t running = StartOldProgram();
  ASSERT_NE(0, running);
  // The same program installed elsewhere is another program.
  std::string elsewhere = downloads_ / "mirabel";
  // The copy has the same bytes at another path, and the expected kNotRunning shows that a match
  // goes by path, not by content.
  CopyFile(layout_.program, elsewhere, 0755);
  EXPECT_EQ(static_cast<int>(EndResult::kNotRunning),
            static_cast<int>(EndRunningProgram(lock_path_, elsewhere, EndWaits())));
  // A lock file that does not exist also gives kNotRunning.
  EXPECT_EQ(static_cast<int>(EndResult::kNotRunning),
            static_cast<int>(EndRunningProgram(runtime_ / "no-lock", layout_.program, EndWaits())));
  EXPECT_TRUE(IsRunning(running));

  // A stale lock whose process id now names another program: this test.
  kill(running, SIGKILL);
  ASSERT_TRUE(Reap(running));
  QLockFile taken(QString::fromStdString(lock_path_));
  // A stale time of 0 and tryLock(0) take over the dead child's lock at once, so the lock now
  // names this test's own process, which must not be ended.
  taken.setStaleLockTime(0);
  ASSERT_TRUE(taken.tryLock(0));
  EXPECT_EQ(static_cast<int>(EndResult::kNotRunning),
            static_cast<int>(EndRunningProgram(lock_path_, layout_.program, EndWaits())));
}

TEST_F(ProgramProcessTest, StartsTheProgramByItsPathInASessionOfItsOwn) {
  std::string folder = install_ / "my programs";
  mkdir(folder.c_str(), 0755);
  std::string program = folder + "/mirabel";
  std::string marker = install_ / "args";
  // The script writes its argument count to the marker, so "0\n" proves that the path with a blank
  // reached it as one whole path and no arguments.
  WriteText(program, "#!/bin/sh\necho \"$#\" > '" + marker + "'\nexec sleep 30\n");
  chmod(program.c_str(), 0755);

  pid_t pid = 0;
  ASSERT_EQ(0, StartProgram(program, &pid));
  children_.push_back(pid);
  ASSERT_TRUE(WaitUntil([&] { return ReadText(marker) == "0\n"; }, kWaitLimit));
  // getsid equals pid only when the child leads a session of its own.
  EXPECT_EQ(pid, getsid(pid));

  // A missing file is reported as ENOENT rather than as a pid.
  EXPECT_EQ(ENOENT, StartProgram(install_ / "none", &pid));
}

}  // namespace
}  // namespace test
}  // namespace mirabel

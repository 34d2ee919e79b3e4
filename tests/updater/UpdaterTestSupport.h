// An installation folder for the updater's tests: the stand-in program
// installed as "mirabel", a version record, a private download folder and a
// runtime folder of their own ($XDG_RUNTIME_DIR points there, so the
// single-instance lock lies inside the test's folders).
#ifndef MIRABEL_TESTS_UPDATER_UPDATER_TEST_SUPPORT_H_
#define MIRABEL_TESTS_UPDATER_UPDATER_TEST_SUPPORT_H_

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/TempDir.h"
#include "ui/common/InstanceLock.h"
#include "updater/UpdateInstaller.h"
#include "utils/WaitUntil.h"

extern char** environ;

namespace mirabel {
namespace test {

using qn::test::ReadText;
using qn::test::TempDir;
using qn::test::WaitUntil;
using qn::test::WriteText;

inline void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  WriteText(to, ReadText(from));
  chmod(to.c_str(), mode);
}

// Starts |path| with no arguments and this process's environment plus
// |extra| ("NAME=value"). 0 when it could not be started.
inline pid_t Spawn(const std::string& path, const std::vector<std::string>& args = {},
                   const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env(extra);
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> arg_texts{path};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_texts) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid
                                                                                          : 0;
}

// How long a program may take to start, write its notes or end.
constexpr std::chrono::seconds kWaitLimit{5};

// The exit status of child |pid| once it ended within |ms|; -1 otherwise.
inline int WaitChild(pid_t pid, int ms = 5000) {
  int status = -1;
  bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                         std::chrono::milliseconds(ms));
  return ended ? status : -1;
}

inline bool IsRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class Installation : public ::testing::Test {
 protected:
  static constexpr char kOldRecord[] =
      "[General]\nDisplayName=Mirabel 2.0.8.0\nDisplayVersion=2.0.8.0\n"
      "UninstallString=/opt/mirabel/uninstall\n";

  void SetUp() override {
    ASSERT_EQ(0, setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1));
    lock_path_ = InstanceLockPath();
    ASSERT_EQ(runtime_.path(), lock_path_.substr(0, runtime_.path().size()));
    chmod(install_.path().c_str(), 0755);
    layout_ = MakeInstallLayout(install_.path());
    CopyFile(STAND_IN_PROGRAM, layout_.program, 0755);
    old_program_ = ReadText(layout_.program);
    WriteText(layout_.version_record, kOldRecord);
  }

  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Starts the installed program and waits until it holds the lock.
  pid_t StartOldProgram(const std::vector<std::string>& env = {}) {
    pid_t pid = Spawn(layout_.program, {}, env);
    if (pid == 0) return 0;
    children_.push_back(pid);
    std::string line = std::to_string(pid) + " locked";
    bool locked = WaitUntil([&] { return Starts().find(line) != std::string::npos; }, kWaitLimit);
    return locked ? pid : 0;
  }

  // Reaps a child that was ended; true when it is gone.
  bool Reap(pid_t pid, int* status = nullptr) {
    int s = WaitChild(pid);
    if (status != nullptr) *status = s;
    if (s == -1) return false;
    children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
    return true;
  }

  // A new build in the private download folder: a script that notes its
  // start in "new-starts.log" of the installation folder.
  std::string NewBuild(const std::string& name, const std::string& tag) {
    std::string path = downloads_ / name;
    WriteText(path, "#!/bin/sh\n# " + tag + "\necho $$ >> '" + (install_ / "new-starts.log") +
                        "'\n");
    chmod(path.c_str(), 0700);
    return path;
  }

  std::string Starts() { return ReadText(install_ / "starts.log"); }

  TempDir runtime_;
  TempDir install_;
  TempDir downloads_;  // mkdtemp: 0700, ours
  InstallLayout layout_;
  std::string lock_path_;
  std::string old_program_;
  std::vector<pid_t> children_;
};

}  // namespace test
}  // namespace mirabel

#endif  // MIRABEL_TESTS_UPDATER_UPDATER_TEST_SUPPORT_H_

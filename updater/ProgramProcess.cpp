#include "updater/ProgramProcess.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QLockFile>
#include <QString>
#include <vector>

extern char** environ;

namespace mirabel {

namespace {

// Debian 12's C library declares these without C linkage for C++; the
// system calls themselves are plain.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSignal(int pidfd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// The process id written in the lock file; 0 when there is none.
pid_t LockHolder(const std::string& lock_path) {
  if (lock_path.empty()) return 0;
  QLockFile lock(QString::fromStdString(lock_path));
  qint64 pid = 0;
  QString host;
  QString app;
  if (!lock.getLockInfo(&pid, &host, &app)) return 0;
  if (pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

std::string ExecutableOf(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> target(PATH_MAX + 1);
  ssize_t n = readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::string();
  return std::string(target.data(), static_cast<size_t>(n));
}

// True when the process behind |pidfd| ended within |ms|.
bool WaitForEnd(int pidfd, int ms) {
  struct pollfd entry = {pidfd, POLLIN, 0};
  for (;;) {
    int rc = poll(&entry, 1, ms);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

EndResult EndRunningProgram(const std::string& lock_path, const std::string& program_path,
                            const EndWaits& waits) {
  pid_t pid = LockHolder(lock_path);
  if (pid == 0) return EndResult::kNotRunning;
  int pidfd = PidfdOpen(pid);
  if (pidfd < 0) return EndResult::kNotRunning;
  // Checked after the pidfd is held: the id cannot pass to another process
  // between this check and the signals.
  std::string program = ResolvedPath(program_path);
  if (program.empty() || ExecutableOf(pid) != program) {
    close(pidfd);
    return EndResult::kNotRunning;
  }
  EndResult result = EndResult::kEnded;
  if (PidfdSignal(pidfd, SIGTERM) != 0 && errno != ESRCH) {
    result = EndResult::kStillRunning;
  } else if (!WaitForEnd(pidfd, waits.term_ms)) {
    (void)PidfdSignal(pidfd, SIGKILL);  // the wait tells
    if (!WaitForEnd(pidfd, waits.kill_ms)) result = EndResult::kStillRunning;
  }
  close(pidfd);
  return result;
}

int StartProgram(const std::string& program_path, pid_t* pid) {
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  if (rc != 0) return rc;
  sigset_t none;
  sigemptyset(&none);
  rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) {
    std::vector<char> path(program_path.begin(), program_path.end());
    path.push_back('\0');
    char* argv[] = {path.data(), nullptr};
    rc = posix_spawn(pid, path.data(), nullptr, &attr, argv, environ);
  }
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace mirabel

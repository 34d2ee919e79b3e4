// A stand-in for the desktop program in the updater's tests. Started from an
// installation folder, it takes the single-instance lock as the desktop
// program does, notes "<pid> locked" (or "<pid> refused" when another
// instance holds the lock) in "starts.log" beside itself, and runs until a
// signal ends it.
//   STAND_IN_IGNORE_TERM=1        SIGTERM is ignored (only SIGKILL ends it)
//   STAND_IN_REMOVE_ON_TERM=path  SIGTERM removes |path|, then it exits
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <QLockFile>
#include <QString>
#include <string>

#include "ui/common/InstanceLock.h"

namespace {

const char* g_remove_on_term = nullptr;

void OnTerm(int) {
  unlink(g_remove_on_term);
  _exit(0);
}

void Note(const std::string& dir, const char* what) {
  std::string line = std::to_string(getpid()) + " " + what + "\n";
  int fd = open((dir + "/starts.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

}  // namespace

int main() {
  char self[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
  if (n <= 0) return 2;
  std::string dir(self, static_cast<size_t>(n));
  dir.resize(dir.find_last_of('/'));

  QLockFile lock(QString::fromStdString(mirabel::InstanceLockPath()));
  lock.setStaleLockTime(0);
  if (!lock.tryLock(0)) {
    Note(dir, "refused");
    return 0;
  }
  if (const char* ignore = getenv("STAND_IN_IGNORE_TERM"); ignore != nullptr && *ignore == '1') {
    signal(SIGTERM, SIG_IGN);
  }
  g_remove_on_term = getenv("STAND_IN_REMOVE_ON_TERM");
  if (g_remove_on_term != nullptr) signal(SIGTERM, OnTerm);
  Note(dir, "locked");
  for (;;) pause();
}

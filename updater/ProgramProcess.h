// Ending the running desktop program and starting it again.
#ifndef MIRABEL_UPDATER_PROGRAM_PROCESS_H_
#define MIRABEL_UPDATER_PROGRAM_PROCESS_H_

#include <sys/types.h>

#include <string>

namespace mirabel {

// How long the program gets to end after SIGTERM, and after SIGKILL.
struct EndWaits {
  int term_ms = 10000;
  int kill_ms = 5000;
};

enum class EndResult {
  kNotRunning,    // no lock, a stale lock, or its process is not |program_path|
  kEnded,         // the program's process has ended
  kStillRunning,  // it outlived both waits; it is still there
};

// Finds the running program through its single-instance lock at |lock_path|
// (the QLockFile's process id) and ends it: SIGTERM, up to |waits.term_ms|
// for it to end, then SIGKILL and up to |waits.kill_ms|. The process is
// taken for the program only while /proc/<pid>/exe names |program_path|
// (symlinks in |program_path| resolved), so a stale lock whose id now
// belongs to another process ends nothing. The process is held by a pidfd
// from the check on, so a reused id cannot be signalled by mistake.
EndResult EndRunningProgram(const std::string& lock_path, const std::string& program_path,
                            const EndWaits& waits);

// Starts |program_path| with no arguments, detached: posix_spawn of the path
// itself (no shell, no PATH search) in a session of its own, with the
// environment of this process and an empty signal mask. The caller does not
// wait for it. 0 with |*pid| set, or the errno value of the failure.
int StartProgram(const std::string& program_path, pid_t* pid);

}  // namespace mirabel

#endif  // MIRABEL_UPDATER_PROGRAM_PROCESS_H_

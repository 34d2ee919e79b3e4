/*
 * Thin wrappers over libc, libuuid and POSIX calls. Their only state is the once flag of
 * OsIgnoreBrokenPipe and the per-thread buffer of OsGetLastErrString. qn::gettimeofday builds on
 * OsTimeInMs, so its microseconds are whole milliseconds.
 */
#include "kernel/platform/OsPlatform.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <mutex>

namespace qn {

int OsGetPlatform() { return kThisPlatform; }

void OsGenUuid(std::string* out) {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  // uuid_unparse_lower writes 36 characters plus a NUL, which is why the buffer holds 37 bytes and
  // 36 characters are copied.
  out->assign(text, 36);
}

void OsIgnoreBrokenPipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current;
    if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
    // Only the default disposition is replaced; an installed handler, or one using SA_SIGINFO, is
    // left alone.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  });
}

int OsRaiseOpenFileLimit(uint64_t* before, uint64_t* after) {
  *before = 0;
  *after = 0;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  *before = limit.rlim_cur;
  *after = limit.rlim_cur;
  // When the soft and hard limits are equal, setrlimit is not called, and before and after both
  // hold the current value.
  if (limit.rlim_cur == limit.rlim_max) return 0;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  *after = limit.rlim_cur;
  return 0;
}

int64_t OsTimeInS() { return static_cast<int64_t>(time(nullptr)); }

int64_t OsTimeInMs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t OsMonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int gettimeofday(struct timeval* tv, struct timezone* /*ignored*/) {
  int64_t ms = OsTimeInMs();
  tv->tv_sec = static_cast<time_t>(ms / 1000);
  // ms % 1000 gives the millisecond part, so 1234 ms becomes tv_sec 1 and tv_usec 234000.
  tv->tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return 0;
}

int OsGetHostname(std::string* out) {
  char name[HOST_NAME_MAX + 1];
  if (::gethostname(name, sizeof(name)) != 0) {
    out->clear();
    return -1;
  }
  // gethostname may leave a truncated name unterminated, so the last byte is forced to NUL.
  name[sizeof(name) - 1] = '\0';
  out->assign(name);
  return 0;
}

const char* OsGetLastErrString() {
  thread_local char text[512];
  int error = errno;
  // GNU strerror_r may answer with a static text instead of filling ours.
  const char* message = strerror_r(error, text, sizeof(text));
  if (message != text) snprintf(text, sizeof(text), "%s", message);
  errno = error;
  return text;
}

}  // namespace qn

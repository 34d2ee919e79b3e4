// Which platform this build runs on, and the small system services: UUIDs,
// clocks, the host name, the limit of open files and the text of the last
// system error.
#ifndef QN_PLATFORM_OS_PLATFORM_H_
#define QN_PLATFORM_OS_PLATFORM_H_

#include <stdint.h>
#include <sys/time.h>

#include <string>

namespace qn {

// Platform codes as the device tables store them.
enum OsPlatformCode {
  kPlatformMac = 1,
  kPlatformLinux = 2,
  kPlatformWindows = 3,
  kPlatformAndroid = 4,
  kPlatformIos = 5,
};

// The code of this build's platform (Linux).
constexpr int kThisPlatform = kPlatformLinux;

int OsGetPlatform();

// A new random UUID as 36 characters of lowercase hex with hyphens.
void OsGenUuid(std::string* out);

// Seconds and milliseconds since 1970-01-01 UTC (the system clock, which
// may jump; not a monotonic one).
int64_t OsTimeInS();
int64_t OsTimeInMs();
// Milliseconds of a clock that only moves forward and ignores changes of the
// system clock; for intervals, never for dates.
int64_t OsMonotonicMs();
// tv_sec = whole seconds since 1970, tv_usec = the milliseconds of the current
// second times 1000; |ignored| is not touched. 0. Call it qualified, as
// qn::gettimeofday: the C library's function of the same name is found too.
int gettimeofday(struct timeval* tv, struct timezone* ignored);

// The host name of the machine; 0, or -1 with |out| emptied.
int OsGetHostname(std::string* out);

// Makes a write into a connection whose peer has gone fail with EPIPE
// instead of ending the process with SIGPIPE (libevent writes sockets with
// plain writev). Process-wide and idempotent; a handler the program has
// installed itself is kept.
void OsIgnoreBrokenPipe();

// Raises the soft limit of this process's open files (RLIMIT_NOFILE) to
// its hard limit. 0, with the soft limit before the call in |before| and
// after it in |after|; -1 with errno set when the limit could not be read
// or set (|before| and |after| then hold the limit read, or 0).
int OsRaiseOpenFileLimit(uint64_t* before, uint64_t* after);

// The system's text for the calling thread's last error (errno), at most
// 511 characters. Valid until the same thread calls again.
const char* OsGetLastErrString();

}  // namespace qn

#endif  // QN_PLATFORM_OS_PLATFORM_H_

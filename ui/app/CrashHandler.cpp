/*
 * Installs a handler for five fatal signals that writes a UTC-stamped text report into a private
 * folder and then raises the signal again. InstallCrashHandler checks and narrows the folder,
 * copies its path into a fixed buffer, loads the unwinder and registers the handler. OnFatalSignal
 * then builds the file name and the report in stack Text buffers and writes them with WriteAll.
 */
#include "ui/app/CrashHandler.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace mirabel {
namespace {

// Filled once by InstallCrashHandler before the handler is registered; the handler only reads it.
char g_crash_dir[4096];

// Minimal formatting that is safe in a signal handler.
struct Text {
  char data[512];
  size_t length = 0;
  void Add(const char* s) {
    while (*s != '\0' && length + 1 < sizeof(data)) data[length++] = *s++;
    data[length] = '\0';
  }
  void AddNumber(unsigned long long value, unsigned base = 10, int min_digits = 1) {
    char digits[32];
    int count = 0;
    // Digits come out least significant first and are copied back reversed, so value 7 with
    // min_digits 2 yields "07".
    do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0 && count < 32);
    while (count < min_digits && count < 32) digits[count++] = '0';
    while (count > 0 && length + 1 < sizeof(data)) data[length++] = digits[--count];
    data[length] = '\0';
  }
};

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
  }
}

// Civil date of |days| since 1970-01-01.
void CivilFromDays(long long days, long long* year, unsigned* month, unsigned* day) {
  // Worked case: days 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1
  // and year 1969 + 1 = 1970. mp counts months from March, which is why January and February add
  // one to the year.
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = static_cast<long long>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = y + (*month <= 2);
}

void OnFatalSignal(int signal_number, siginfo_t* info, void* /*context*/) {
  // Saved because the calls below may change errno, and restored before the signal is raised
  // again.
  int saved_errno = errno;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long long seconds = now.tv_sec;
  long long year;
  unsigned month, day;
  CivilFromDays(seconds / 86400, &year, &month, &day);
  // Seconds into the UTC day; for example, 3723 gives 01, 02 and 03 for hour, minute and second.
  long long of_day = seconds % 86400;

  Text path;
  path.Add(g_crash_dir);
  path.Add("/v1.0-");
  path.AddNumber(static_cast<unsigned long long>(year), 10, 4);
  path.AddNumber(month, 10, 2);
  path.AddNumber(day, 10, 2);
  path.Add("-");
  path.AddNumber(static_cast<unsigned long long>(of_day / 3600), 10, 2);
  path.AddNumber(static_cast<unsigned long long>(of_day / 60 % 60), 10, 2);
  path.AddNumber(static_cast<unsigned long long>(of_day % 60), 10, 2);
  path.Add("-");
  path.AddNumber(static_cast<unsigned long long>(getpid()));
  path.Add("-");
  path.AddNumber(static_cast<unsigned long long>(syscall(SYS_gettid)));
  path.Add(".txt");

  // O_EXCL and O_NOFOLLOW keep it from reusing an existing file or following a link. When open
  // fails, neither report nor notice is written, but the signal is still raised again.
  int fd = open(path.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    Text head;
    head.Add("Mirabel crash report\nsignal: ");
    head.AddNumber(static_cast<unsigned long long>(signal_number));
    head.Add(" (");
    head.Add(SignalName(signal_number));
    head.Add(")\ncode: ");
    head.AddNumber(static_cast<unsigned long long>(info != nullptr ? info->si_code : 0));
    head.Add("\naddress: 0x");
    head.AddNumber(reinterpret_cast<unsigned long long>(info != nullptr ? info->si_addr : nullptr),
                   16);
    head.Add("\nbacktrace:\n");
    WriteAll(fd, head.data, head.length);
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
    Text notice;
    notice.Add("Mirabel crashed; report written to ");
    notice.Add(path.data);
    notice.Add("\n");
    WriteAll(STDERR_FILENO, notice.data, notice.length);
  }
  errno = saved_errno;
  // SA_RESETHAND restored the default action: the signal ends the process.
  raise(signal_number);
}

}  // namespace

bool InstallCrashHandler(const std::string& crash_dir) {
  // The 80 bytes leave room for the file name that the handler appends.
  if (crash_dir.empty() || crash_dir.size() + 80 >= sizeof(g_crash_dir)) return false;
  if (mkdir(crash_dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat does not follow links, so a symbolic link in place of the folder fails the directory
  // test, as does a folder owned by another user.
  if (lstat(crash_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && chmod(crash_dir.c_str(), 0700) != 0) return false;
  memcpy(g_crash_dir, crash_dir.c_str(), crash_dir.size() + 1);
  // The first backtrace loads its unwinder; do it now, not in the handler.
  void* frame[1];
  (void)backtrace(frame, 1);  // only the loading counts
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    // A failure returns at once, leaving the handlers already set for earlier signals in place.
    if (sigaction(signal_number, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace mirabel

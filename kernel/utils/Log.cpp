/*
 * Keeps the process-wide sink pointer and turns each printf-style call into one ILogger::Log call
 * that carries the caller's file and line, a local time stamp and the kernel thread id. When no
 * sink is installed, LogPrint returns before it formats anything. DebugPrint never touches the
 * sink and writes straight to stderr.
 */
#include "kernel/utils/Log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {
std::atomic<ILogger*> g_logger{nullptr};
}  // namespace

// The release store pairs with the acquire load in GetLogger, so a thread that sees the new
// pointer also sees everything done to the sink before it was installed.
void SetLogger(ILogger* logger) { g_logger.store(logger, std::memory_order_release); }

ILogger* GetLogger() { return g_logger.load(std::memory_order_acquire); }

void FormatLogTime(long long seconds_since_epoch, char* out, int out_size) {
  time_t t = static_cast<time_t>(seconds_since_epoch);
  struct tm tm_local;
  localtime_r(&t, &tm_local);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  snprintf(out, static_cast<size_t>(out_size), "%4d%02d%02d+%02d:%02d:%02d",
           tm_local.tm_year + 1900, tm_local.tm_mon + 1, tm_local.tm_mday,
           tm_local.tm_hour, tm_local.tm_min, tm_local.tm_sec);
}

void LogPrint(int level, const char* file, int line, const char* format, ...) {
  ILogger* logger = GetLogger();
  if (logger == nullptr) return;

  // SYS_gettid gives the kernel's id of the calling thread, which the sink receives as a plain
  // int.
  int thread_id = static_cast<int>(syscall(SYS_gettid));
  char time_text[32];
  FormatLogTime(static_cast<long long>(time(nullptr)), time_text, sizeof(time_text));

  std::string message;
  va_list args;
  va_start(args, format);
  StringFormat(&message, format, args);
  va_end(args);

  logger->Log(level, file, line, time_text, thread_id, message.c_str(),
              static_cast<int>(message.size()));
}

void DebugPrint(const char* format, ...) {
  // The static is initialised on the first call only, so a later change to the environment has no
  // effect.
  static const bool enabled = getenv("MIRABEL_DEBUG") != nullptr;
  if (!enabled) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  buffer[sizeof(buffer) - 1] = '\0';
  fprintf(stderr, "%s\n", buffer);
}

}  // namespace qn

// The kernel's one log entry point and the sink that the host installs.
#ifndef QN_UTILS_LOG_H_
#define QN_UTILS_LOG_H_

namespace qn {

enum LogLevel { kLogInfo = 0, kLogWarning = 1, kLogError = 2 };

// The process-wide log sink. The kernel never owns it; the host installs it
// before the kernel starts and removes it (null) after the kernel has stopped.
class ILogger {
 public:
  virtual ~ILogger() = default;
  // |time_text| is the 17-character local time "YYYYMMDD+hh:mm:ss"; |text|
  // is the whole expanded message, NUL-terminated, |length| bytes long.
  virtual void Log(int level, const char* file, int line, const char* time_text,
                   int thread_id, const char* text, int length) = 0;
};

// Installs |logger| as the sink; null switches logging off. Not thread-safe:
// called only while no kernel thread runs.
void SetLogger(ILogger* logger);
ILogger* GetLogger();

// printf-style; formats nothing when no sink is installed.
void LogPrint(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Diagnostics for the socket layer: at most 1023 characters to stderr when
// the environment variable MIRABEL_DEBUG is set, never to the sink.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the local time of |seconds_since_epoch| as "%4d%02d%02d+%02d:%02d:%02d"
// into |out| (at least 32 bytes).
void FormatLogTime(long long seconds_since_epoch, char* out, int out_size);

}  // namespace qn

#define QN_LOG(level, ...) ::qn::LogPrint((level), __FILE__, __LINE__, __VA_ARGS__)
#define QN_LOG_INFO(...) QN_LOG(::qn::kLogInfo, __VA_ARGS__)
#define QN_LOG_WARN(...) QN_LOG(::qn::kLogWarning, __VA_ARGS__)
#define QN_LOG_ERROR(...) QN_LOG(::qn::kLogError, __VA_ARGS__)

#endif  // QN_UTILS_LOG_H_

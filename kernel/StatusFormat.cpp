/*
 * Turns byte rates, second counts and byte sizes into short texts, scaling by 1024 or splitting
 * into time units. Each formatter writes to the caller's string or to its own thread_local buffer,
 * whose pointer stays valid only until that formatter's next call on the same thread.
 */
#include "kernel/StatusFormat.h"

#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

// Divides |value| by 1024 while it is 1024 or more, at most |steps| times;
// the number of divisions.
int ScaleBy1024(double* value, int steps) {
  // Example: 1536 is divided once, leaving 1.5 and returning 1. The step cap keeps the result a
  // valid index into the caller's unit table.
  int done = 0;
  while (done < steps && *value >= 1024) {
    *value /= 1024;
    ++done;
  }
  return done;
}

const char* Output(std::string* out, std::string* own, const std::string& text) {
  std::string* target = out != nullptr ? out : own;
  *target = text;
  return target->c_str();
}

}  // namespace

const char* FormatSpeed(double bytes_per_second, std::string* out) {
  thread_local std::string own;
  static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
  double value = bytes_per_second;
  int unit = ScaleBy1024(&value, 4);
  return Output(out, &own, StringPrintf("%.1lf%s", value, kUnits[unit]));
}

const char* FormatDuration(int seconds, std::string* out) {
  thread_local std::string own;
  std::string* target = out != nullptr ? out : &own;
  // Nothing is written here, so the returned text is whatever |out| or the own buffer already
  // held.
  if (seconds < 0) return target->c_str();
  std::string text;
  if (seconds < 60) {
    text = StringPrintf("%ds", seconds);
  } else if (seconds < 3600) {
    text = StringPrintf("%dm%ds", seconds / 60, seconds % 60);
  } else if (seconds / 60 < 1440) {
    text = StringPrintf("%dh%dm", seconds / 3600, seconds % 3600 / 60);
  } else {
    text = StringPrintf("%dd%dh", seconds / 86400, seconds % 86400 / 3600);
  }
  return Output(out, &own, text);
}

const char* FormatSize(int64_t bytes, std::string* out) {
  thread_local std::string own;
  if (bytes <= 1023) return Output(out, &own, StringPrintf("%lld", static_cast<long long>(bytes)));
  static const char* const kUnits[] = {"K", "M", "G", "T"};
  // The first division to K happens here, so 1536 gives 1.5 at unit 0 ("1.5K"), and up to three
  // more divisions reach "T".
  double value = static_cast<double>(bytes) / 1024;
  int unit = ScaleBy1024(&value, 3);
  return Output(out, &own, StringPrintf("%.1lf%s", value, kUnits[unit]));
}

}  // namespace qn

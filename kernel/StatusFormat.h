// Texts of speeds, durations and sizes for the progress lines of the log.
#ifndef QN_KERNEL_STATUS_FORMAT_H_
#define QN_KERNEL_STATUS_FORMAT_H_

#include <stdint.h>

#include <string>

namespace qn {

// Each writes into |out|, or, when it is null, into a buffer of its own
// (one per formatter and thread) and returns the text's characters.

// "512.0B/s", "1.5KB/s", "3.2MB/s", "1.0GB/s", "2.0TB/s".
const char* FormatSpeed(double bytes_per_second, std::string* out);
// "59s", "59m59s", "1h0m", and from a day on "1d0h"; a negative duration
// leaves |out| as it was.
const char* FormatDuration(int seconds, std::string* out);
// "1023" (any value up to 1023, negative ones too), "1.0K", "1.0M", "1.0G",
// "1.0T".
const char* FormatSize(int64_t bytes, std::string* out);

}  // namespace qn

#endif  // QN_KERNEL_STATUS_FORMAT_H_

// Collects the kernel's log lines while a test runs.
#ifndef TESTS_LIBEVENT_LOG_CAPTURE_H_
#define TESTS_LIBEVENT_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "kernel/utils/Log.h"

namespace qn {

// Installs itself as the kernel's logger for as long as it lives; the destructor sets the logger
// to null, not back to any earlier logger.
class LogCapture : public ILogger {
 public:
  LogCapture() { SetLogger(this); }
  ~LogCapture() override { SetLogger(nullptr); }

  // Keeps only the level and the text and drops the other arguments. The lock is needed because
  // the loop thread logs while the test thread calls Has.
  void Log(int level, const char*, int, const char*, int, const char* text, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, text});
  }

  // Whether a line at |level| contains |part|.
  bool Has(int level, const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines_) {
      // A substring match, so a test can check for part of a longer line.
      if (line.level == level && line.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  struct Line {
    int level;
    std::string text;
  };
  std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace qn

#endif  // TESTS_LIBEVENT_LOG_CAPTURE_H_

// The program's log sink: every kernel and interface log line goes to
// "<log dir>/mirabel.log", one line per call:
//
//   "<L><time> <file>:<line>] [<thread id, lowercase hex>] <message>\n"
//
// with L one of I, W, E, F for levels 0 to 3; any other level writes nothing.
// When the file has reached the renewal size (50 MiB unless a test gives
// another), it becomes "mirabel0.log" (replacing an older one) before the
// next line, and a fresh "mirabel.log" starts: at most two generations.
//
// Nothing is reported: a file that cannot be opened drops lines and is
// opened again at the next line; a failed rename keeps writing to the
// reopened current file; a failed write is ignored. Safe to call from any
// thread; one lock covers opening, renewal, formatting and the write.
#ifndef MIRABEL_UI_APP_WIN_LOGGER_H_
#define MIRABEL_UI_APP_WIN_LOGGER_H_

#include <stdint.h>

#include <mutex>
#include <string>

#include "kernel/utils/Log.h"

namespace qn {

class WinLogger : public ILogger {
 public:
  static constexpr uint64_t kRenewSize = 52428800;  // 50 MiB

  // An empty |log_dir| gives a logger that drops every line.
  explicit WinLogger(const std::string& log_dir, uint64_t renew_size = kRenewSize);
  ~WinLogger() override;

  WinLogger(const WinLogger&) = delete;
  WinLogger& operator=(const WinLogger&) = delete;

  void Log(int level, const char* file, int line, const char* time_text, int thread_id,
           const char* text, int length) override;

  // Lines of |level| are also written to standard error (the debugger output
  // of this platform). All off after construction.
  void SetDebugOutput(int level, bool on);

  const std::string& log_path() const { return log_path_; }
  const std::string& old_log_path() const { return old_log_path_; }

 private:
  bool Open();    // with mutex_ held
  bool Rotate();  // with mutex_ held
  void Close();   // with mutex_ held

  std::mutex mutex_;
  bool debug_output_[4] = {false, false, false, false};
  uint64_t byte_count_ = 0;
  const uint64_t renew_size_;
  std::string log_dir_;
  std::string log_path_;
  std::string old_log_path_;
  int fd_ = -1;
};

}  // namespace qn

#endif  // MIRABEL_UI_APP_WIN_LOGGER_H_

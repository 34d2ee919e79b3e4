/*
 * Writes log lines to one append-only file and renews it by size. The constructor derives both
 * paths and opens the file. Log reopens a closed file, calls Rotate once byte_count_ reaches
 * renew_size_, then formats and writes under mutex_. byte_count_ starts from the file's size at
 * open and grows by the bytes actually written.
 */
#include "ui/app/WinLogger.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/utils/StringUtils.h"

namespace qn {
namespace {

std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatLine(const char* format, ...) {
  std::string line;
  va_list args;
  // StringFormat takes the va_list, so the printf attribute above checks each caller's arguments
  // against its format.
  va_start(args, format);
  (void)StringFormat(&line, format, args);  // the length is line.size()
  va_end(args);
  return line;
}

}  // namespace

WinLogger::WinLogger(const std::string& log_dir, uint64_t renew_size)
    : renew_size_(renew_size), log_dir_(log_dir) {
  // With no directory the paths stay empty, so Open fails and every Log returns early.
  if (log_dir_.empty()) return;
  log_path_ = log_dir_ + "/mirabel.log";
  old_log_path_ = log_dir_ + "/mirabel0.log";
  std::lock_guard<std::mutex> lock(mutex_);
  (void)Open();  // a missing file is retried at the next line
}

WinLogger::~WinLogger() {
  std::lock_guard<std::mutex> lock(mutex_);
  Close();
}

void WinLogger::SetDebugOutput(int level, bool on) {
  if (level < 0 || level > 3) return;
  std::lock_guard<std::mutex> lock(mutex_);
  debug_output_[level] = on;
}

bool WinLogger::Open() {
  if (log_path_.empty()) return false;
  // O_NOFOLLOW refuses a symbolic link as the last path part, and the fstat test below refuses
  // anything but a regular file.
  int fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  // An existing file's size counts toward renewal, so a restart continues the same budget.
  byte_count_ = static_cast<uint64_t>(st.st_size);
  return true;
}

void WinLogger::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool WinLogger::Rotate() {
  // If the rename fails, Open reopens the same file at its full size, so renewal is tried again at
  // the next line.
  Close();
  (void)rename(log_path_.c_str(), old_log_path_.c_str());  // a failed rename keeps the current file
  return Open();
}

void WinLogger::Log(int level, const char* file, int line, const char* time_text, int thread_id,
                    const char* text, int /*length*/) {
  static const char* const kFormats[4] = {
      "I%s %s:%d] [%x] %s\n", "W%s %s:%d] [%x] %s\n", "E%s %s:%d] [%x] %s\n",
      "F%s %s:%d] [%x] %s\n"};
  if (level < 0 || level > 3) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0 && !Open()) return;
  // Renewal is checked before writing, so a file can pass renew_size_ by one line.
  if (byte_count_ >= renew_size_ && !Rotate()) return;
  // A text that ends in a line break gets no blank line after it.
  std::string body = text ? text : "";
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  std::string out = FormatLine(kFormats[level], time_text ? time_text : "", file ? file : "", line,
                               static_cast<unsigned>(thread_id), body.c_str());
  if (debug_output_[level]) fputs(out.c_str(), stderr);
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero result or an error other than EINTR ends the loop; a short write continues from done.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  byte_count_ += done;
}

}  // namespace qn

/*
 * Tracks bytes left and speed of one transfer. The task's byte reports lower left_. Sample turns
 * the bytes moved since the previous sample into bytes per second, and it runs on the one-second
 * timer, on the first byte report and at each file start. All counters share one mutex, so
 * GetCounters reads a matching triple.
 */
#include "kernel/transfer/UpDownloadMonitor.h"

#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"

namespace qn {

UpDownloadMonitor::UpDownloadMonitor(int64_t total_length, int64_t (*now_ms)())
    : total_(total_length),
      left_(total_length),
      last_left_(total_length),
      now_ms_(now_ms != nullptr ? now_ms : OsTimeInMs),
      timer_(kSampleMs, this) {
  // The first sample measures from construction; if the timer fails, the speed changes only on the
  // first byte report and at file starts.
  last_time_ = now_ms_();
  if (timer_.Initialize() != 0) QN_LOG_ERROR("Start speed timer fail.");
}

UpDownloadMonitor::~UpDownloadMonitor() { timer_.Shutdown(); }

void UpDownloadMonitor::OnByteTransferred(int64_t bytes) {
  MutexAuto lock(&mutex_);
  left_ -= bytes;
  if (first_bytes_) {
    first_bytes_ = false;
    Sample();
  }
}

void UpDownloadMonitor::OnFileWillTransfer(const std::string&) {
  MutexAuto lock(&mutex_);
  Sample();
}

void UpDownloadMonitor::OnTimer() {
  MutexAuto lock(&mutex_);
  Sample();
}

void UpDownloadMonitor::Sample() {
  int64_t now = now_ms_();
  int64_t elapsed = now - last_time_;
  if (elapsed <= 0) return;
  // 1,500,000 bytes over 1000 ms gives 1,500,000; 300,000 bytes over 250 ms gives 1,200,000.
  speed_ = static_cast<int64_t>(static_cast<double>(last_left_ - left_) * 1000.0 /
                                static_cast<double>(elapsed));
  last_left_ = left_;
  last_time_ = now;
}

void UpDownloadMonitor::Stop() {
  // Shut down outside the mutex that OnTimer takes; the speed is zeroed under it afterwards.
  timer_.Shutdown();
  MutexAuto lock(&mutex_);
  speed_ = 0;
}

void UpDownloadMonitor::GetCounters(int64_t* total, int64_t* left, int64_t* speed) {
  MutexAuto lock(&mutex_);
  *total = total_;
  *left = left_;
  *speed = speed_;
}

}  // namespace qn

// Progress and speed of one single-file download or upload: the transfer
// task reports bytes on the main loop, a one-second timer samples the speed.
#ifndef QN_TRANSFER_UP_DOWNLOAD_MONITOR_H_
#define QN_TRANSFER_UP_DOWNLOAD_MONITOR_H_

#include <stdint.h>

#include <string>

#include "kernel/platform/IOnTimer.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/OsTimer.h"
#include "kernel/transfer/ITaskMonitor.h"

namespace qn {

class UpDownloadMonitor : public ITaskMonitor, public IOnTimer {
 public:
  static constexpr int kSampleMs = 1000;

  // Starts the sampling timer. |now_ms| is the clock (OsTimeInMs unless a
  // test gives another).
  explicit UpDownloadMonitor(int64_t total_length, int64_t (*now_ms)() = nullptr);
  // Stops the timer.
  ~UpDownloadMonitor() override;

  UpDownloadMonitor(const UpDownloadMonitor&) = delete;
  UpDownloadMonitor& operator=(const UpDownloadMonitor&) = delete;

  void OnFileTransferred(int) override {}
  void OnFileSkipped(int) override {}
  void OnByteTransferred(int64_t bytes) override;
  void OnByteSkipped(int64_t) override {}
  void OnFileWillTransfer(const std::string& path) override;
  void AppendFile(const std::string&, const std::string&, const std::string&, int64_t) override {}

  void OnTimer() override;

  // Stops the timer and sets the speed to 0 (the transfer is over).
  void Stop();
  void GetCounters(int64_t* total, int64_t* left, int64_t* speed);

 private:
  // The speed since the last sample. Two samples within the same
  // millisecond leave the speed and the last sample as they are.
  void Sample();

  OsMutex mutex_;
  int64_t total_;
  int64_t left_;
  int64_t speed_ = 0;
  int64_t last_left_;
  int64_t last_time_;
  bool first_bytes_ = true;
  int64_t (*now_ms_)();
  OsTimer timer_;
};

}  // namespace qn

#endif  // QN_TRANSFER_UP_DOWNLOAD_MONITOR_H_

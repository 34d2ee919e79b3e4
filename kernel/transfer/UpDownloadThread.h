// The thread of one single-file download or upload: it finds a device of the
// sync that can serve the file by asking all of them at once, then moves the
// file with a transfer task and reports its progress.
#ifndef QN_TRANSFER_UP_DOWNLOAD_THREAD_H_
#define QN_TRANSFER_UP_DOWNLOAD_THREAD_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "kernel/platform/IAbortable.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/OsThread.h"
#include "kernel/transfer/UpDownloadMonitor.h"
#include "kernel/transfer/UpDownloadStatus.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ITransferServer;
class IssueFindFileRequest;

// Platform codes of phones and tablets, which serve no single files.
bool IsMobilePlatformType(int platform);

class UpDownloadThread : public OsThread, public IAbortable {
 public:
  // How long the source search waits for answers.
  static constexpr int kSourceSearchMs = 5000;

  UpDownloadThread(const char* name, ITransferServer* server, int sync_id,
                   const std::string& sync_uuid, const std::string& relative_path);
  // Stops the thread (see Stop).
  ~UpDownloadThread() override;

  int Run() override;
  // The transfer step, once a source is known.
  virtual err_t ExecuteTransferTask() = 0;
  // Whether the device that answered |answered| is taken as the source.
  virtual bool AcceptSource(const IssueFindFileRequest* answered) = 0;

  bool Abort() override;
  bool IsAborted() override { return aborted_.load(); }

  // Cancels the transfer task, when there is one, sets the abort flag and
  // waits for the thread to end.
  void Stop();
  // Fills |out| from the thread's state (status, counters, error).
  void QueryStatus(UpDownloadStatus* out);

  bool finished() const { return finished_.load(); }
  err_t error() const { return error_.load(); }
  int64_t file_length() const { return file_length_; }

 protected:
  // Finds the source: ERR_SUCCESS with the remote tree, data address and file
  // length set; otherwise the thread's error (ERR_TIMEOUT when nothing else was
  // recorded).
  err_t GetSource();
  // Makes the monitor for |length| bytes (under the status mutex).
  UpDownloadMonitor* MakeMonitor(int64_t length);
  // Records the first failure.
  void SetErrorOnce(err_t error);

  ITransferServer* server_;
  OsMutex status_mutex_;
  OsMutex task_mutex_;
  std::unique_ptr<UpDownloadMonitor> monitor_;
  int sync_id_;
  int local_tree_id_ = -1;
  int transfer_task_id_ = -1;
  std::string sync_uuid_;
  std::string local_tree_uuid_;
  std::string remote_tree_uuid_;
  std::string data_address_;
  std::string relative_path_;
  std::atomic<bool> finished_{false};
  int64_t file_length_ = -1;
  std::atomic<err_t> error_{ERR_SUCCESS};

 private:
  std::atomic<bool> aborted_{false};
};

}  // namespace qn

#endif  // QN_TRANSFER_UP_DOWNLOAD_THREAD_H_

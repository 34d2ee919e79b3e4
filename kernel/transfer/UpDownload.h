// The table of running single-file tasks of one service, by task id.
#ifndef QN_TRANSFER_UP_DOWNLOAD_H_
#define QN_TRANSFER_UP_DOWNLOAD_H_

#include <map>
#include <memory>
#include <string>

#include "kernel/platform/OsMutex.h"
#include "kernel/transfer/UpDownloadStatus.h"
#include "kernel/transfer/UpDownloadThread.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

// The uuid of the normal sync |sync_id|; ERR_SYNC_NOENT when there is none or
// its share has ended.
err_t GetSyncUuid(int sync_id, std::string* uuid);

class UpDownload {
 public:
  UpDownload();
  ~UpDownload();

  UpDownload(const UpDownload&) = delete;
  UpDownload& operator=(const UpDownload&) = delete;

  // Takes |thread|, gives it the next id and starts it. ERR_OS_THREAD when it
  // cannot start (the thread is deleted, the id used up).
  err_t StartThread(UpDownloadThread* thread, int* task_id);
  // Stops, deletes and forgets the task. ERR_DOWNLOAD_ID_NOENT for an unknown
  // id.
  err_t Cancel(int task_id);
  // ERR_DOWNLOAD_ID_NOENT for an unknown id.
  err_t QueryStatus(int task_id, UpDownloadStatus* out);
  // Stops every task, empties the table and starts the ids at 0 again.
  void ShutdownAll();

 private:
  OsMutex mutex_;
  int next_id_ = 0;
  std::map<int, std::unique_ptr<UpDownloadThread>> tasks_;
};

}  // namespace qn

#endif  // QN_TRANSFER_UP_DOWNLOAD_H_

/*
 * Owns the running upload and download threads by task id under mutex_. StartThread numbers and
 * keeps a thread once it has started; Cancel and ShutdownAll stop each thread before dropping it.
 */
#include "kernel/transfer/UpDownload.h"

#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"

namespace qn {

err_t GetSyncUuid(int sync_id, std::string* uuid) {
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  // A sync whose permission is permanently disconnected counts as missing.
  if (!sync || IsSyncPermDisconnected(sync->permission())) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }
  *uuid = sync->uuid();
  return ERR_SUCCESS;
}

UpDownload::UpDownload() = default;

UpDownload::~UpDownload() { ShutdownAll(); }

err_t UpDownload::StartThread(UpDownloadThread* thread, int* task_id) {
  // Owned from the start, so a thread that fails to start is destroyed on return.
  std::unique_ptr<UpDownloadThread> owned(thread);
  MutexAuto lock(&mutex_);
  *task_id = next_id_++;
  if (owned->Startup() != 0) {
    QN_LOG_ERROR("Start thread fail");
    return ERR_OS_THREAD;
  }
  tasks_[*task_id] = std::move(owned);
  return ERR_SUCCESS;
}

err_t UpDownload::Cancel(int task_id) {
  MutexAuto lock(&mutex_);
  auto it = tasks_.find(task_id);
  if (it == tasks_.end()) return ERR_DOWNLOAD_ID_NOENT;
  it->second->Stop();
  tasks_.erase(it);
  return ERR_SUCCESS;
}

err_t UpDownload::QueryStatus(int task_id, UpDownloadStatus* out) {
  MutexAuto lock(&mutex_);
  auto it = tasks_.find(task_id);
  if (it == tasks_.end()) return ERR_DOWNLOAD_ID_NOENT;
  it->second->QueryStatus(out);
  return ERR_SUCCESS;
}

void UpDownload::ShutdownAll() {
  MutexAuto lock(&mutex_);
  for (auto& entry : tasks_) entry.second->Stop();
  tasks_.clear();
  // Ids restart at 0, so an id from before ShutdownAll may later name a new task.
  next_id_ = 0;
}

}  // namespace qn

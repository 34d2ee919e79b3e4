/*
 * Implements IDownload by starting one DownloadThread per request through the UpDownload task set.
 * Every cache query is forwarded to the process-wide DownloadCache. A request with an empty target
 * path is stored in the cache, at a path built from the sync's uuid and the relative path.
 */
#include "kernel/transfer/Download.h"

#include "kernel/libevent/TransferServer2.h"
#include "kernel/transfer/DownloadCache.h"
#include "kernel/transfer/DownloadThread.h"
#include "kernel/utils/Log.h"

namespace qn {

Download::Download(ITransferServer* server) : server_(server) {}

Download::~Download() = default;

ITransferServer* Download::server() {
  // With no server given at construction, the process's transfer server is looked up on each call.
  return server_ != nullptr ? server_ : GetTransferServer();
}

bool Download::Initialize() { return GetDownloadCache()->Initialize(); }

err_t Download::Startup(int sync_id, const std::string& relative_path, std::string* target_path,
                        int* task_id) {
  std::string sync_uuid;
  err_t result = GetSyncUuid(sync_id, &sync_uuid);
  if (result != ERR_SUCCESS) {
    QN_LOG_ERROR("GetSyncUuid(%d) fail : %s", sync_id, ErrorText(result));
    return result;
  }
  // An empty |target_path| selects the cache: the generated path is written back to the caller,
  // and the thread is told it writes into the cache.
  bool cache = target_path->empty();
  if (cache) {
    std::string path = GenDownloadCachePath(sync_uuid, relative_path);
    if (path.empty()) return ERR_INVALID_PATH;
    *target_path = path;
  }
  return tasks_.StartThread(
      new DownloadThread(server(), sync_id, sync_uuid, relative_path, *target_path, cache),
      task_id);
}

// Cancellation and status are looked up by the task id that Startup returned.
err_t Download::Shutdown(int task_id) { return tasks_.Cancel(task_id); }

err_t Download::QueryStatus(int task_id, DownloadStatus* out) {
  err_t result = tasks_.QueryStatus(task_id, out);
  if (result != ERR_SUCCESS) QN_LOG_ERROR("QueryStatus(%d) fail : %s", task_id, ErrorText(result));
  return result;
}

void Download::CleanUp() {
  // Tasks first, so that none records a file after the list is emptied.
  tasks_.ShutdownAll();
  GetDownloadCache()->CleanUp();
}

bool Download::ReduceDownloadCacheVolume(int64_t volume) {
  return GetDownloadCache()->ReduceDownloadCacheVolume(volume);
}

bool Download::IsCached(const std::string& path, int64_t mtime, int64_t length) {
  return DownloadCache::IsCached(path, mtime, length);
}

int64_t Download::GetCacheAmount() { return GetDownloadCache()->GetCacheAmount(); }

err_t Download::CleanUpCache() { return GetDownloadCache()->CleanUpCache(); }

IDownload* GetDownload() {
  // Created on the first call; every later call answers the same object.
  static Download* download = new Download();
  return download;
}

}  // namespace qn

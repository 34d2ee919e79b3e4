/*
 * Single-file upload service. Startup looks up the sync's uuid, wraps the request in an
 * UploadThread and hands it to the UpDownload table. The table's task id then serves Shutdown and
 * QueryStatus.
 */
#include "kernel/transfer/Upload.h"

#include "kernel/libevent/TransferServer2.h"
#include "kernel/transfer/UploadThread.h"
#include "kernel/utils/Log.h"

namespace qn {

Upload::Upload(ITransferServer* server) : server_(server) {}

Upload::~Upload() = default;

// A null server at construction means the process's transfer server, looked up at each Startup.
ITransferServer* Upload::server() { return server_ != nullptr ? server_ : GetTransferServer(); }

err_t Upload::Startup(int sync_id, const std::string& relative_path,
                      const std::string& local_path, int* task_id) {
  std::string sync_uuid;
  err_t result = GetSyncUuid(sync_id, &sync_uuid);
  if (result != ERR_SUCCESS) {
    QN_LOG_ERROR("GetSyncUuid(%d) faile", sync_id);
    return result;
  }
  // The table owns the thread from here, even when it fails to start.
  return tasks_.StartThread(
      new UploadThread(server(), sync_id, sync_uuid, relative_path, local_path), task_id);
}

err_t Upload::Shutdown(int task_id) { return tasks_.Cancel(task_id); }

err_t Upload::QueryStatus(int task_id, UploadStatus* out) {
  err_t result = tasks_.QueryStatus(task_id, out);
  if (result != ERR_SUCCESS) QN_LOG_ERROR("QueryStatus(%d) fail : %s", task_id, ErrorText(result));
  return result;
}

void Upload::CleanUp() { tasks_.ShutdownAll(); }

IUpload* GetUpload() {
  // Made on the first call and never deleted; CleanUp stops its tasks.
  static Upload* upload = new Upload();
  return upload;
}

}  // namespace qn

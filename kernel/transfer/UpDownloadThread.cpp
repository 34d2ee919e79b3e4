/*
 * Runs one single-file transfer on its own thread. Run finds the sync's local tree. GetSource asks
 * every online non-mobile remote device of the sync at once and keeps the first answer the
 * subclass accepts. The subclass's ExecuteTransferTask then moves the file. task_mutex_ pairs
 * Stop's cancel and abort with the creation of the transfer task, and status_mutex_ guards
 * monitor_, which QueryStatus reads from other threads; error_ holds what Run returns.
 */
#include "kernel/transfer/UpDownloadThread.h"

#include <memory>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/libevent/ITransferServer.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/IssueFindFileRequest.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"

namespace qn {

bool IsMobilePlatformType(int platform) {
  return platform == kPlatformAndroid || platform == kPlatformIos;
}

UpDownloadThread::UpDownloadThread(const char* name, ITransferServer* server, int sync_id,
                                   const std::string& sync_uuid, const std::string& relative_path)
    : OsThread(name),
      server_(server),
      sync_id_(sync_id),
      sync_uuid_(sync_uuid),
      relative_path_(relative_path) {}

UpDownloadThread::~UpDownloadThread() { Stop(); }

bool UpDownloadThread::Abort() {
  aborted_ = true;
  return true;
}

void UpDownloadThread::SetErrorOnce(err_t error) {
  // Stores only while the error is still ERR_SUCCESS, so the first failure stays and later ones
  // are dropped.
  err_t none = ERR_SUCCESS;
  error_.compare_exchange_strong(none, error);
}

void UpDownloadThread::Stop() {
  {
    // Same mutex as the task's creation: either the task id is set already and the task is
    // cancelled, or the abort flag is set before the subclass checks it and no task starts.
    MutexAuto lock(&task_mutex_);
    // The task ends with ERR_CANCELED, which its thread reports.
    if (transfer_task_id_ != -1) server_->CancelTask(transfer_task_id_);
    Abort();
  }
  // Joined outside the mutex, since the thread takes it in Run.
  Join();
}

int UpDownloadThread::Run() {
  Selection local("%s = %d AND %s = %d AND %s = %d", "sync_id", sync_id_, "status",
                  TableTree::STATUS_NORMAL, "device_id", TableDevice::LOCAL_DEVICE_ID);
  // With no such tree the local id stays -1 and its uuid empty.
  std::unique_ptr<Tree> tree(Tree::GetBy(local));
  if (tree) {
    local_tree_uuid_ = tree->uuid();
    local_tree_id_ = tree->id();
  }

  if (GetSource() == ERR_SUCCESS) {
    err_t result = ExecuteTransferTask();
    {
      // The transfer task is over; nothing is left to cancel.
      MutexAuto lock(&task_mutex_);
      // Cleared so that a later Stop does not cancel a task that has ended.
      transfer_task_id_ = -1;
    }
    if (result != ERR_SUCCESS) {
      QN_LOG_ERROR("ExecuteTransferTask fail : %s", ErrorText(result));
      // Overwrites whatever the source search left.
      error_.store(result);
    }
  } else {
    QN_LOG_ERROR("Get Source fail");
  }

  // Set before the monitor stops; QueryStatus then reports kDone or kFailed.
  finished_ = true;
  MutexAuto lock(&status_mutex_);
  if (monitor_) monitor_->Stop();
  return error_;
}

err_t UpDownloadThread::GetSource() {
  IssueFindFileAbort abort(this);
  IssueRequests<IssueFindFileRequest> requests(kSourceSearchMs, &abort);

  std::vector<Tree*> found;
  Tree::QueryBy(&found,
                Selection("%s = %d AND %s = %d AND %s != %d", "sync_id", sync_id_, "status",
                          TableTree::STATUS_NORMAL, "device_id", TableDevice::LOCAL_DEVICE_ID));
  const std::vector<std::unique_ptr<Tree>> trees(found.begin(), found.end());
  for (const std::unique_ptr<Tree>& tree : trees) {
    if (tree->device_id() == TableDevice::LOCAL_DEVICE_ID) continue;
    std::unique_ptr<Device> device(Device::GetByIdWhereStatusOnline(tree->device_id()));
    if (!device || IsMobilePlatformType(device->type)) continue;
    // One request per known address of each device; any of them may answer first.
    for (const std::string& ip : GetDeviceIps(device->id)) {
      requests.IssueRequest(std::make_unique<IssueFindFileRequest>(
          device->id, device->uuid, ip, device->route_port, device->data_port, sync_uuid_,
          local_tree_uuid_, tree->uuid(), relative_path_));
    }
  }

  // Answers come in arrival order, and the first accepted one wins.
  while (IssueFindFileRequest* answered = requests.RecvNextResponse()) {
    if (!AcceptSource(answered)) continue;
    // Refusals of other devices do not count once a source is found.
    error_.store(ERR_SUCCESS);
    file_length_ = answered->stat().length();
    remote_tree_uuid_ = answered->remote_tree_uuid();
    data_address_ = StringPrintf("tcp://%s:%d", answered->host().c_str(), answered->data_port());
    return ERR_SUCCESS;
  }
  // A refusal recorded by AcceptSource, such as ERR_FILE_EXIST, is kept; ERR_TIMEOUT only when
  // none was.
  SetErrorOnce(ERR_TIMEOUT);
  return error_;
}

UpDownloadMonitor* UpDownloadThread::MakeMonitor(int64_t length) {
  MutexAuto lock(&status_mutex_);
  // Under status_mutex_ because QueryStatus reads monitor_ from other threads; until this the
  // status is kPrepare.
  monitor_.reset(new UpDownloadMonitor(length));
  return monitor_.get();
}

void UpDownloadThread::QueryStatus(UpDownloadStatus* out) {
  MutexAuto lock(&status_mutex_);
  if (finished_) {
    if (error_ != ERR_SUCCESS) {
      out->status = UpDownloadStatus::kFailed;
    } else {
      out->status = UpDownloadStatus::kDone;
      // Zeroed first so that a done task without a monitor reports zeros.
      out->num_byte_total = out->num_byte_left = out->speed = 0;
      if (monitor_) monitor_->GetCounters(&out->num_byte_total, &out->num_byte_left, &out->speed);
    }
  } else if (!monitor_) {
    out->status = UpDownloadStatus::kPrepare;
  } else {
    out->status = UpDownloadStatus::kInProcess;
    monitor_->GetCounters(&out->num_byte_total, &out->num_byte_left, &out->speed);
  }
  out->error_code = error_;
}

}  // namespace qn

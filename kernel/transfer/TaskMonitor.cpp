/*
 * Tracks one transfer between a local and a remote tree. The constructor registers the task with
 * the tree manager under a process-wide id, takes weak references to the tree, pair and
 * transfer-list objects, and announces the sync's start; the destructor ends the task with the
 * files and bytes neither moved nor skipped and announces the finish. Each progress report updates
 * the tree and pair counters directly and posts a ListJob to the task loop, where RunListJob
 * applies it only if the list still exists.
 */
#include "kernel/transfer/TaskMonitor.h"

#include <atomic>

#include "kernel/ITreeManager.h"
#include "kernel/TransferList.h"
#include "kernel/TreePairStat.h"
#include "kernel/TreeStat.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"

namespace qn {

namespace {

// Shared by all monitors; fetch_add gives each one a distinct id, starting at 0.
std::atomic<int64_t> g_next_task_id{0};

enum ListJobKind { kFileTransferred, kFileSkipped, kByteTransferred, kByteSkipped };

}  // namespace

// A list update made on the task loop, with copies of what it needs.
struct TaskMonitor::ListJob {
  // Weak, so a list gone by the time the job runs is skipped rather than kept alive by the queue.
  std::weak_ptr<TransferList> list;
  int kind;
  int direction;
  int64_t task_id;
  // A copy of current_file_ at posting time, so a later OnFileWillTransfer cannot change which
  // file the job reports.
  std::string key;
  int64_t amount;
};

TaskMonitor::TaskMonitor(int local_tree_id, int remote_tree_id, int direction, int total_files,
                         int64_t total_bytes, ITreeManager* manager, ILibEventBase* loop)
    : total_files_(total_files),
      total_bytes_(total_bytes),
      direction_(direction),
      local_tree_id_(local_tree_id),
      remote_tree_id_(remote_tree_id),
      task_id_(g_next_task_id.fetch_add(1)),
      manager_(manager != nullptr ? manager : GetTreeManager()),
      loop_(loop != nullptr ? loop : GetTaskEventBase()) {
  manager_->OnTaskStart(local_tree_id_, remote_tree_id_, direction_, total_files_, total_bytes_,
                        task_id_);
  tree_stat_ = manager_->GetTreeStat(local_tree_id_);
  pair_stat_ = manager_->GetTreePairStat(local_tree_id_, remote_tree_id_);
  transfer_list_ = manager_->GetTransferList(local_tree_id_);

  // The sync is found through the tree's row; without the row QueryInt yields -1 and sync_id_
  // stays -1, so neither start nor finish is announced.
  int tree_sync_id = GetContentResolver()->QueryInt(kTreeUri, "sync_id", -1, "%s = %d", "id",
                                                    local_tree_id_);
  if (tree_sync_id < 0) {
    QN_LOG_ERROR("Nonexistent tree(tree_id:%d)", local_tree_id_);
    return;
  }
  std::unique_ptr<Sync> sync(Sync::GetById(tree_sync_id));
  if (!sync) return;
  sync_id_ = sync->id();
  sync_type_ = SyncTypeToApiType(sync->type());
  GetEventNotifier()->NotifySyncStart(sync_id_, sync_type_);
}

TaskMonitor::~TaskMonitor() {
  // Skips have already shrunk the totals; for example 10 files with 2 skipped and 5 transferred
  // ends with 3.
  manager_->OnTaskEnd(local_tree_id_, remote_tree_id_, direction_, total_files_ - files_done_,
                      total_bytes_ - bytes_done_, task_id_);
  if (sync_id_ != -1) GetEventNotifier()->NotifySyncFinish(sync_id_, sync_type_);
}

void TaskMonitor::RunListJob(void* arg) {
  // Takes ownership of the job that PostListJob allocated and frees it on return.
  std::unique_ptr<ListJob> job(static_cast<ListJob*>(arg));
  std::shared_ptr<TransferList> list = job->list.lock();
  if (!list) return;
  switch (job->kind) {
    case kFileTransferred: list->OnFileTransferred(job->direction, job->task_id, job->key); break;
    case kFileSkipped: list->OnFileSkipped(job->direction, job->task_id, job->key); break;
    case kByteTransferred:
      list->OnByteTransferred(job->direction, job->amount, job->task_id, job->key);
      break;
    case kByteSkipped:
      list->OnByteSkipped(job->direction, job->amount, job->task_id, job->key);
      break;
  }
}

void TaskMonitor::PostListJob(int kind, int64_t amount) {
  // No job is allocated once the list is gone.
  if (transfer_list_.expired()) return;
  ListJob* job = new ListJob{transfer_list_, kind, direction_, task_id_, current_file_, amount};
  // Without an event base the loop is not running, so the job is applied at once on the reporting
  // thread.
  if (loop_->GetBase() == nullptr) {
    RunListJob(job);
    return;
  }
  loop_->DispatchAsync(&TaskMonitor::RunListJob, job, nullptr, DeleteArg<ListJob>);
}

void TaskMonitor::OnFileTransferred(int count) {
  files_done_ += count;
  if (auto tree = tree_stat_.lock()) tree->OnFileTransferred(direction_, count);
  if (auto pair = pair_stat_.lock()) pair->OnFileTransferred(direction_, count);
  PostListJob(kFileTransferred, count);
}

void TaskMonitor::OnFileSkipped(int count) {
  // A skip lowers the total instead of counting as done, so the destructor's remainder leaves it
  // out.
  total_files_ -= count;
  if (auto tree = tree_stat_.lock()) tree->OnFileSkipped(direction_, count);
  if (auto pair = pair_stat_.lock()) pair->OnFileSkipped(direction_, count);
  PostListJob(kFileSkipped, count);
}

void TaskMonitor::OnByteTransferred(int64_t bytes) {
  bytes_done_ += bytes;
  if (auto tree = tree_stat_.lock()) tree->OnByteTransferred(direction_, bytes);
  if (auto pair = pair_stat_.lock()) pair->OnByteTransferred(direction_, bytes);
  PostListJob(kByteTransferred, bytes);
}

void TaskMonitor::OnByteSkipped(int64_t bytes) {
  total_bytes_ -= bytes;
  if (auto tree = tree_stat_.lock()) tree->OnByteSkipped(direction_, bytes);
  if (auto pair = pair_stat_.lock()) pair->OnByteSkipped(direction_, bytes);
  PostListJob(kByteSkipped, bytes);
}

void TaskMonitor::OnFileWillTransfer(const std::string& path) {
  if (auto pair = pair_stat_.lock()) pair->SetCurrentFile(direction_, path);
  current_file_ = path;
}

void TaskMonitor::AppendFile(const std::string& local_path, const std::string& remote_path,
                             const std::string& relative_path, int64_t size) {
  if (auto list = transfer_list_.lock()) {
    list->AppendFile(local_path, remote_path, relative_path, size, task_id_);
  }
}

}  // namespace qn

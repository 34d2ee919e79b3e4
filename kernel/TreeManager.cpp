/*
 * Keeps per-tree statistics, per-pair statistics and per-tree transfer lists, each created on
 * first use and shared out as shared_ptr. It also runs a status timer for as long as at least one
 * task is running. OnTaskStart and OnTaskEnd bracket every task, counting through Startup and
 * Shutdown. Each timer tick rolls every speed and logs progress lines. timer_mutex_ guards the
 * timer and its count, and maps_mutex_ guards the maps; Shutdown takes them in that order, and
 * OnTimer takes only the maps lock.
 */
#include "kernel/TreeManager.h"

#include "kernel/TransferList.h"
#include "kernel/TreePairStat.h"
#include "kernel/TreeStat.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

bool IsTransfer(int direction) {
  return direction == kTransferDirectionUpload || direction == kTransferDirectionDownload;
}

}  // namespace

TreeManager::TreeManager() = default;

TreeManager::~TreeManager() {
  MutexAuto lock(&timer_mutex_);
  timer_.reset();
}

std::unique_ptr<OsTimer> TreeManager::StartTimer() {
  // |this| is passed as the timer's callback target. A failed Initialize is logged and gives null.
  std::unique_ptr<OsTimer> timer(new OsTimer(kStatusTimerMs, this));
  if (timer->Initialize() != 0) {
    QN_LOG_ERROR("Timer init fail: %s", OsGetLastErrString());
    return nullptr;
  }
  return timer;
}

err_t TreeManager::Startup() {
  MutexAuto lock(&timer_mutex_);
  // Every call is counted, even one whose timer then fails to start, so each call must be matched
  // by a Shutdown. A later call retries the start while timer_ is still null.
  ++start_count_;
  if (timer_) return ERR_SUCCESS;
  timer_ = StartTimer();
  return timer_ ? ERR_SUCCESS : ERR_OS_TIMER;
}

void TreeManager::Shutdown() {
  MutexAuto lock(&timer_mutex_);
  // The count never drops below zero. Only the call that brings it to zero stops the timer and
  // clears the speeds.
  if (start_count_ > 0) --start_count_;
  if (start_count_ > 0) return;
  if (timer_) {
    // Waits for a running tick, which takes the maps mutex: not held here.
    timer_->Shutdown();
    timer_.reset();
  }
  // Clearing the speeds keeps stale values out of status queries once no task runs.
  MutexAuto maps(&maps_mutex_);
  for (auto& tree : trees_) tree.second->ClearSpeeds();
  for (auto& pair : pairs_) pair.second->ClearSpeeds();
}

int TreeManager::running_tasks() const {
  MutexAuto lock(&timer_mutex_);
  // Startup calls not yet matched by Shutdown, not a count of distinct tasks.
  return start_count_;
}

bool TreeManager::timer_running() const {
  MutexAuto lock(&timer_mutex_);
  return timer_ != nullptr;
}

std::shared_ptr<TreeStat> TreeManager::GetTreeStat(int tree_id) {
  MutexAuto lock(&maps_mutex_);
  // operator[] inserts an empty slot that is filled at once. The returned pointer outlives the
  // lock.
  std::shared_ptr<TreeStat>& stat = trees_[tree_id];
  if (!stat) stat = std::make_shared<TreeStat>(tree_id);
  return stat;
}

std::shared_ptr<TreePairStat> TreeManager::GetTreePairStat(int local_tree_id,
                                                           int remote_tree_id) {
  MutexAuto lock(&maps_mutex_);
  std::shared_ptr<TreePairStat>& stat = pairs_[std::make_pair(local_tree_id, remote_tree_id)];
  if (!stat) stat = std::make_shared<TreePairStat>(local_tree_id, remote_tree_id);
  return stat;
}

std::shared_ptr<TransferList> TreeManager::GetTransferList(int tree_id) {
  MutexAuto lock(&maps_mutex_);
  std::shared_ptr<TransferList>& list = lists_[tree_id];
  if (!list) list = std::make_shared<TransferList>();
  return list;
}

void TreeManager::OnTaskStart(int local_tree_id, int remote_tree_id, int direction, int files,
                              int64_t bytes, int64_t task_id) {
  GetTreeStat(local_tree_id)->OnTaskStart(direction, files, bytes);
  // Directions other than upload and download update only the tree's statistics.
  if (IsTransfer(direction)) {
    GetTreePairStat(local_tree_id, remote_tree_id)->OnTaskStart(direction, files, bytes);
    GetTransferList(local_tree_id)->AddTask(direction, task_id);
  }
  (void)Startup();  // a timer that cannot run only stops the speeds; logged
}

void TreeManager::OnTaskEnd(int local_tree_id, int remote_tree_id, int direction, int files,
                            int64_t bytes, int64_t task_id) {
  // Shutdown takes maps_mutex_ itself, so it must run before this method locks it.
  Shutdown();
  MutexAuto lock(&maps_mutex_);
  std::shared_ptr<TreeStat>& tree = trees_[local_tree_id];
  // The lookup is done inline because GetTreeStat would try to lock maps_mutex_ again.
  if (!tree) tree = std::make_shared<TreeStat>(local_tree_id);
  tree->OnTaskEnd(direction, files, bytes);
  if (!IsTransfer(direction)) return;
  std::shared_ptr<TreePairStat>& pair = pairs_[std::make_pair(local_tree_id, remote_tree_id)];
  if (!pair) pair = std::make_shared<TreePairStat>(local_tree_id, remote_tree_id);
  pair->OnTaskEnd(direction, files, bytes);
  auto list = lists_.find(local_tree_id);
  // Lists come from OnTaskStart, so an end without a matching start finds none.
  if (list == lists_.end()) {
    QN_LOG_ERROR("Has no tree(%d) records", local_tree_id);
    return;
  }
  list->second->RemoveTask(direction, task_id);
}

void TreeManager::OnTimer() {
  MutexAuto lock(&maps_mutex_);
  for (auto& tree : trees_) {
    tree.second->RollSpeeds();
    std::string line = tree.second->ProgressLine();
    // Trees whose progress line is empty log nothing.
    if (!line.empty()) QN_LOG_INFO("%s", line.c_str());
  }
  for (auto& pair : pairs_) pair.second->RollSpeeds();
  for (auto& list : lists_) list.second->RollSpeeds();
}

err_t TreeManager::QueryTreeStatus(int tree_id, TreeStatus* out) {
  MutexAuto lock(&maps_mutex_);
  *out = TreeStatus();
  out->tree_id = tree_id;
  // Id -1 merges every tree into one status, with the flag set to true. An unknown single id
  // returns a zeroed status carrying that id, still reported as success.
  if (tree_id == -1) {
    for (auto& tree : trees_) tree.second->CopyTo(out, true);
    return ERR_SUCCESS;
  }
  auto tree = trees_.find(tree_id);
  if (tree != trees_.end()) tree->second->CopyTo(out, false);
  return ERR_SUCCESS;
}

err_t TreeManager::QueryTreePairStatus(int local_tree_id, int remote_tree_id,
                                       TreePairStatus* out) {
  MutexAuto lock(&maps_mutex_);
  *out = TreePairStatus();
  out->local_tree_id = local_tree_id;
  out->remote_tree_id = remote_tree_id;
  auto pair = pairs_.find(std::make_pair(local_tree_id, remote_tree_id));
  if (pair != pairs_.end()) pair->second->CopyTo(out);
  return ERR_SUCCESS;
}

err_t TreeManager::QueryTransferList(int tree_id, std::vector<FileTransferStat>* out,
                                     int offset, int max) {
  MutexAuto lock(&maps_mutex_);
  auto list = lists_.find(tree_id);
  // For an unknown tree, |out| is left as the caller passed it, while Query clears it otherwise.
  if (list == lists_.end()) return ERR_SUCCESS;
  list->second->Query(out, offset, max);
  return ERR_SUCCESS;
}

ITreeManager* GetTreeManager() {
  // Created once on first call and never deleted. Initialisation of a function-local static is
  // thread-safe from C++11 on.
  static TreeManager* manager = new TreeManager();
  return manager;
}

}  // namespace qn

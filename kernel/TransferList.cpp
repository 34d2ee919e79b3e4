/*
 * Tracks, per task id, the files of a tree's transfers and a byte counter that RollSpeeds turns
 * into a per-interval speed. AddTask must come before AppendFile, because new files take the
 * waiting state stored for their task. Byte callbacks mark a file as moving, and file callbacks
 * remove it. Query assembles a page from the moving and waiting records. Each public method holds
 * mutex_ for its whole body, and RemoveRecord relies on its caller holding it.
 */
#include "kernel/TransferList.h"

#include <algorithm>

#include "kernel/transfer/ITaskMonitor.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/TreeStatus.h"

namespace qn {

namespace {

// Any state not listed, kWaitingReceive included, reports as waiting for download.
int TransferStateOf(int state) {
  switch (state) {
    case TransferList::kSending: return FileTransferStat::kUploading;
    case TransferList::kReceiving: return FileTransferStat::kDownloading;
    case TransferList::kIndexing: return FileTransferStat::kIndexing;
    case TransferList::kWaitingSend: return FileTransferStat::kWaitUpload;
    default: return FileTransferStat::kWaitDownload;
  }
}

bool IsMoving(int state) { return state == TransferList::kSending || state == TransferList::kReceiving; }

}  // namespace

void TransferList::RemoveRecord(int64_t task_id, const std::string& key) {
  auto task = records_.find(task_id);
  // A task that is already removed is an expected late callback and is logged as info only. An
  // unknown key within a live task is logged as an error.
  if (task == records_.end()) {
    QN_LOG_INFO("Tree has transfer end!.");
    return;
  }
  if (task->second.erase(key) == 0) QN_LOG_ERROR("Transfer list has no file: %s", key.c_str());
}

void TransferList::OnFileTransferred(int /*direction*/, int64_t task_id, const std::string& key) {
  MutexAuto lock(&mutex_);
  RemoveRecord(task_id, key);
}

void TransferList::OnFileSkipped(int /*direction*/, int64_t task_id, const std::string& key) {
  MutexAuto lock(&mutex_);
  RemoveRecord(task_id, key);
}

void TransferList::OnByteTransferred(int direction, int64_t n, int64_t task_id,
                                     const std::string& key) {
  MutexAuto lock(&mutex_);
  auto task = records_.find(task_id);
  // A key missing from a live task still adds its bytes to the task's speed below.
  if (task == records_.end()) return;
  auto record = task->second.find(key);
  if (record != task->second.end()) {
    // The first transferred byte turns a waiting file into a moving one.
    record->second.state = direction == kTransferDirectionUpload ? kSending : kReceiving;
    record->second.bytes_left -= n;
  }
  speeds_[task_id].period_bytes += n;
}

void TransferList::OnByteSkipped(int /*direction*/, int64_t n, int64_t task_id,
                                 const std::string& key) {
  MutexAuto lock(&mutex_);
  auto task = records_.find(task_id);
  if (task == records_.end()) {
    QN_LOG_INFO("Tree has transfer end!");
    return;
  }
  auto record = task->second.find(key);
  if (record == task->second.end()) {
    QN_LOG_INFO("File(%s) has been skiped.", key.c_str());
    return;
  }
  // Skipped bytes lower bytes_left but neither mark the file moving nor count toward the speed.
  record->second.bytes_left -= n;
}

void TransferList::AppendFile(const std::string& local_path, const std::string& remote_path,
                              const std::string& key, int64_t size, int64_t task_id) {
  MutexAuto lock(&mutex_);
  auto state = new_state_.find(task_id);
  auto task = records_.find(task_id);
  // Both maps are filled only by AddTask, so a file for a task that was never added or was already
  // removed is dropped.
  if (state == new_state_.end() || task == records_.end()) {
    QN_LOG_ERROR("Has no record of %lld", static_cast<long long>(task_id));
    return;
  }
  // A repeated key overwrites the earlier record, which resets bytes_left to |size|.
  Record& record = task->second[key];
  record.local_path = local_path;
  record.remote_path = remote_path;
  record.size = size;
  record.bytes_left = size;
  record.state = state->second;
}

void TransferList::AddTask(int direction, int64_t task_id) {
  MutexAuto lock(&mutex_);
  // Re-adding an existing id empties its records and resets its speed.
  records_[task_id].clear();
  new_state_[task_id] = direction == kTransferDirectionUpload ? kWaitingSend : kWaitingReceive;
  speeds_[task_id] = Speed();
  order_.push_back(task_id);
}

void TransferList::RemoveTask(int /*direction*/, int64_t task_id) {
  MutexAuto lock(&mutex_);
  long long id = static_cast<long long>(task_id);
  if (records_.erase(task_id) == 0) QN_LOG_ERROR("Has no record of %lld", id);
  if (new_state_.erase(task_id) == 0) QN_LOG_ERROR("Has no record of %lld", id);
  if (speeds_.erase(task_id) == 0) QN_LOG_ERROR("Has no record of %lld", id);
  // Only the first occurrence of the id in order_ is removed.
  auto it = std::find(order_.begin(), order_.end(), task_id);
  if (it == order_.end()) {
    QN_LOG_ERROR("Has no record of %lld", id);
  } else {
    order_.erase(it);
  }
}

void TransferList::RollSpeeds() {
  MutexAuto lock(&mutex_);
  for (auto& entry : speeds_) {
    // The speed is the bytes counted since the previous roll, so its unit depends on how often the
    // caller rolls.
    entry.second.speed = entry.second.period_bytes;
    entry.second.period_bytes = 0;
  }
}

void TransferList::Query(std::vector<FileTransferStat>* out, int offset, int max) {
  MutexAuto lock(&mutex_);
  out->clear();
  // A |max| of 0 returns an empty list. A negative |max| removes both limits below.
  if (max == 0) return;
  auto add = [out](const Record& record, int64_t speed) {
    FileTransferStat stat;
    stat.local_path = record.local_path;
    stat.remote_path = record.remote_path;
    stat.length = record.size;
    stat.num_byte_left = record.bytes_left;
    stat.speed = speed;
    stat.transfer_state = TransferStateOf(record.state);
    out->push_back(stat);
  };
  int moving = 0;
  for (int64_t task_id : order_) {
    if (max >= 0 && moving >= max) break;
    // The map is ordered by key, so each task contributes its first moving record by key, reported
    // at the task's speed.
    for (const auto& entry : records_[task_id]) {
      if (IsMoving(entry.second.state)) {
        add(entry.second, speeds_[task_id].speed);
        ++moving;
        break;
      }
    }
  }
  int skipped = 0;
  int waiting = 0;
  for (int64_t task_id : order_) {
    for (const auto& entry : records_[task_id]) {
      // |offset| counts records across all tasks, moving ones included, before anything is added.
      // Example: with max 5 and 2 moving files, at most 3 waiting ones follow.
      if (skipped < offset) {
        ++skipped;
        continue;
      }
      // This break leaves only the inner loop; each later task then stops at its first record that
      // is not skipped.
      if (max >= 0 && waiting >= max - moving) break;
      if (IsMoving(entry.second.state)) continue;
      add(entry.second, 0);
      ++waiting;
    }
  }
  // Gives back spare capacity the vector may have grown while filling.
  out->shrink_to_fit();
}

}  // namespace qn

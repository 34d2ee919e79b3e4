/*
 * Applies a detected move by queuing both halves into one operation list. The from-half's update
 * goes first, then the to-half, whose temp path points at the file's current place in the tree so
 * that its step moves that file rather than receiving data.
 */
#include "kernel/worker/SyncFileRename.h"

#include "kernel/utils/FileStat.h"
#include "kernel/worker/SyncFileOps.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

SyncFileRename::SyncFileRename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to)
    : from_(std::move(from)), to_(std::move(to)) {
  mask_ = kSyncMaskRename;
}

err_t SyncFileRename::AppendOperation(OperationList* list, const std::string& /*data_dir*/) {
  if (!from_ || !to_ || from_->local_stat() == nullptr) return ERR_GENERAL;
  from_->set_quiet(true);
  err_t result = from_->AppendOperation(list, std::string());
  if (result != ERR_SUCCESS) return result;
  // The from-half's local stat holds the old tree path; joined with the root, it becomes the file
  // the to-half takes as its source.
  to_->SetTempPath(TreeFilePath(local_root_, from_->local_stat()->path));
  to_->set_quiet(true);
  // The file moves only when the old path's row and file were confirmed
  // when the batch reached the from-half.
  to_->RunOnlyAfter(from_.get());
  result = to_->AppendOperation(list, std::string());
  if (result != ERR_SUCCESS) return result;
  // A history entry needs both remote stats: the old remote path is recorded with the new path as
  // its target.
  if (!quiet_ && to_->remote_stat() != nullptr && from_->remote_stat() != nullptr) {
    const std::string& to_path = to_->remote_stat()->path;
    RecordHistory(to_->remote_stat()->modifier, to_->remote_tree_type(),
                  to_->remote_stat()->time_stamp, from_->remote_stat()->path,
                  HistoryInfo::kErrorNone, HistoryInfo::kCodeRenamed, &to_path);
  }
  return ERR_SUCCESS;
}

}  // namespace qn

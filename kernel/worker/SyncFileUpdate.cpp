/*
 * Update kinds apply one planned change to the local tree. AppendOperation queues a guarded update
 * that writes the source's file-stat values and the merged clock into the target row, then records
 * history. Each subclass's FileStep does the file-system side: set metadata, move the received
 * temporary file into place, create or remove a directory, or delete a file. Most steps first
 * confirm that the target row or file still matches the plan, through TargetRowHolds or
 * TargetIsAsPlanned, and log and return false when a check or an operation fails. HistoryCode
 * picks the history entry that each kind records.
 */
#include "kernel/worker/SyncFileUpdate.h"

#include "kernel/database/ContentValues.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/worker/SyncFileOps.h"

namespace qn {

namespace {

// Logs the failed move and returns false, so that a FileStep can end with one return statement.
bool LogRenameTempFail(const std::string& temp, const std::string& path) {
  QN_LOG_ERROR("RenameTempFile(%s) to (%s) fail.", temp.c_str(), path.c_str());
  return false;
}

}  // namespace

// Without a source stat there is nothing to write, so ERR_GENERAL is returned before anything is
// queued. When the guarded update cannot be appended, the method returns before RecordOwnHistory,
// so no history is kept for a row that was never queued.
err_t SyncFileUpdate::AppendOperation(OperationList* list, const std::string& data_dir) {
  if (remote_stat_ == nullptr) return ERR_GENERAL;
  TakeDataDir(data_dir);
  ContentValues values;
  PutFileStatValues(&values, *remote_stat_);
  MergeVclockValues(&values, *remote_stat_, local_stat_);
  err_t result = AppendGuardedUpdate(list, values);
  if (result != ERR_SUCCESS) return result;
  RecordOwnHistory();
  return ERR_SUCCESS;
}

// The FileStep of 0x11, 0x15 and 0x19. A target row that is not normal has no file to compare
// against, so only its row is checked before the metadata is set.
bool SyncFileFrFnUpdateMeta::FileStep() {
  // A normal target file must still be the planned one, so that its
  // modification time is never set over an edit.
  bool target_holds = local_stat_ != nullptr && local_stat_->status == TableFile::STATUS_NORMAL
                          ? TargetIsAsPlanned(false)
                          : TargetRowHolds();
  if (!target_holds || !SetRemoteMeta(local_root_, path(), *remote_stat_)) {
    QN_LOG_ERROR("SetRemoteMeta(%s) fail.", path().c_str());
    return false;
  }
  return true;
}

// Only the row is checked, because these kinds (0x51, 0x59, 0x61, 0x69) have a removed target. The
// last argument of RenameTempFile is true only in the 0x55 kind, which moves the file over an
// existing one.
bool SyncFileFrFnUpdateData::FileStep() {
  if (!TargetRowHolds() || !RenameTempFile(temp_path_, local_root_, path(), *remote_stat_, false)) {
    return LogRenameTempFail(temp_path_, path());
  }
  return true;
}

// Shared by the 0x59, 0x61 and 0x69 subclasses, which inherit this class.
int SyncFileFrFnUpdateData::HistoryCode() const { return HistoryInfo::kCodeAdded; }

// Also used by 0x1B, 0x23 and 0x2B and by the second part of the file-against-directory conflict.
// Unlike the other kinds, no row or file check comes before the directory is created.
bool SyncFileFrDnUpdate::FileStep() {
  if (!CreateRemoteDirectory(local_root_, path())) {
    QN_LOG_ERROR("CreateRemoteDirectory(%s) fail.", path().c_str());
    return false;
  }
  return true;
}

int SyncFileFrDnUpdate::HistoryCode() const { return HistoryInfo::kCodeDirMade; }

// The file is deleted only after TargetIsAsPlanned(true, true) succeeds. The 0x16 kind inherits
// this step.
bool SyncFileFnFrUpdate::FileStep() {
  if (!TargetIsAsPlanned(true, true) || !DeleteLocalFile(local_root_, path())) {
    QN_LOG_ERROR("DeleteLocalFile(%s) fail.", path().c_str());
    return false;
  }
  return true;
}

int SyncFileFnFrUpdate::HistoryCode() const { return HistoryInfo::kCodeDeleted; }

bool SyncFileFnFnUpdateData::FileStep() {
  // The received file is renamed over the planned one in one step, so a
  // failure leaves the old file whole.
  if (!TargetIsAsPlanned(true)) {
    // A failed check returns before the rename is tried, so the file at the path stays untouched.
    QN_LOG_ERROR("DeleteLocalFile(%s) fail.", path().c_str());
    return false;
  }
  if (!RenameTempFile(temp_path_, local_root_, path(), *remote_stat_, true)) {
    return LogRenameTempFail(temp_path_, path());
  }
  return true;
}

int SyncFileFnFnUpdateData::HistoryCode() const { return HistoryInfo::kCodeModified; }

// The two steps run in order, delete and then create. If the creation fails, the file is already
// gone and the step returns false.
bool SyncFileFnDnUpdate::FileStep() {
  if (!TargetIsAsPlanned(true, true) || !DeleteLocalFile(local_root_, path())) {
    QN_LOG_ERROR("DeleteLocalFile(%s) fail.", path().c_str());
    return false;
  }
  if (!CreateRemoteDirectory(local_root_, path())) {
    QN_LOG_ERROR("CreateRemoteDirectory(%s) fail.", path().c_str());
    return false;
  }
  return true;
}

int SyncFileFnDnUpdate::HistoryCode() const { return HistoryInfo::kCodeDirMade; }

// Shared with 0x1E. Only the row is confirmed before the directory is removed.
bool SyncFileDnFrUpdate::FileStep() {
  if (!TargetRowHolds() || !DeleteLocalDirectory(local_root_, path())) {
    QN_LOG_ERROR("DeleteLocalDirectory(%s) fail.", path().c_str());
    return false;
  }
  return true;
}

int SyncFileDnFrUpdate::HistoryCode() const { return HistoryInfo::kCodeDeleted; }

// The directory has to go first, because the rename is not allowed to replace anything at the
// path. A failed rename leaves the directory already removed.
bool SyncFileDnFnUpdate::FileStep() {
  if (!TargetRowHolds() || !DeleteLocalDirectory(local_root_, path())) {
    QN_LOG_ERROR("DeleteLocalDirectory(%s) fail.", path().c_str());
    return false;
  }
  if (!RenameTempFile(temp_path_, local_root_, path(), *remote_stat_, false)) {
    return LogRenameTempFail(temp_path_, path());
  }
  return true;
}

int SyncFileDnFnUpdate::HistoryCode() const { return HistoryInfo::kCodeModified; }

bool SyncFileFnFnConflictDataMvLocalOnRemote::FileStep() {
  // The first part has moved the local file aside; should it still be
  // there, the rename refuses to replace it.
  if (!TargetRowHolds() || !RenameTempFile(temp_path_, local_root_, path(), *remote_stat_, false)) {
    return LogRenameTempFail(temp_path_, path());
  }
  return true;
}

// Copies every field of the 0x14 removal, including its mask, stats, roots and tree types. This
// makes the from-half act on the same row and path as the removal it was built from.
SyncFileFnFrUpdateRenameFrom::SyncFileFnFrUpdateRenameFrom(const SyncFile& removal) {
  local_stat_ = removal.local_stat();
  remote_stat_ = removal.remote_stat();
  local_root_ = removal.local_root();
  remote_root_ = removal.remote_root();
  content_uri_ = removal.content_uri();
  mask_ = removal.mask();
  remote_device_id_ = removal.remote_device_id();
  local_tree_type_ = removal.local_tree_type();
  remote_tree_type_ = removal.remote_tree_type();
}

// Returns only the check's result. The file at the old path is neither deleted nor moved here.
bool SyncFileFnFrUpdateRenameFrom::FileStep() { return TargetIsAsPlanned(true); }

}  // namespace qn

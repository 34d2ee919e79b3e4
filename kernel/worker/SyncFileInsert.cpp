/*
 * Carries out the insert kinds, used where the target tree has no row for the path. Each queues
 * the source's row and then its own history record, and some also change the disk in FileStep:
 * they set metadata, create a directory or move the received temp file into place.
 */
#include "kernel/worker/SyncFileInsert.h"

#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/worker/SyncFileOps.h"

namespace qn {

err_t SyncFileInsert::AppendOperation(OperationList* list, const std::string& data_dir) {
  TakeDataDir(data_dir);
  err_t result = AppendInsert(list);
  if (result != ERR_SUCCESS) return result;
  // History is recorded only after the insert was queued; a failed insert records none.
  RecordOwnHistory();
  return ERR_SUCCESS;
}

int SyncFileFrInsert::HistoryCode() const {
  // Reports deleted only when a target stat was given, and 0 otherwise.
  return local_stat_ != nullptr ? HistoryInfo::kCodeDeleted : 0;
}

int SyncFileDrInsert::HistoryCode() const {
  return local_stat_ != nullptr ? HistoryInfo::kCodeDeleted : 0;
}

bool SyncFileFnInsertMeta::FileStep() {
  // Metadata is set only when TargetRowHolds passes; either failure logs the same message.
  if (!TargetRowHolds() || !SetRemoteMeta(local_root_, path(), *remote_stat_)) {
    QN_LOG_ERROR("SetRemoteMeta(%s) fail.", path().c_str());
    return false;
  }
  return true;
}

bool SyncFileDnInsert::FileStep() {
  if (!CreateRemoteDirectory(local_root_, path())) {
    QN_LOG_ERROR("CreateRemoteDirectory(%s) fail.", path().c_str());
    return false;
  }
  return true;
}

int SyncFileDnInsert::HistoryCode() const { return HistoryInfo::kCodeDirMade; }

bool SyncFileFnInsertData::FileStep() {
  // The target has no row: whatever is at the path now is not ours to
  // replace.
  if (!TargetRowHolds() || !RenameTempFile(temp_path_, local_root_, path(), *remote_stat_, false)) {
    QN_LOG_ERROR("RenameTempFile(%s) to (%s) fail.", temp_path_.c_str(), path().c_str());
    return false;
  }
  return true;
}

int SyncFileFnInsertData::HistoryCode() const { return HistoryInfo::kCodeAdded; }

}  // namespace qn

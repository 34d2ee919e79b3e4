/*
 * Carries out the metadata merge for two changed files with equal data, and the conflict parts and
 * pairs that keep both versions of a path. A pair picks the conflict name first, then queues the
 * operations of both parts in order, then records one history entry for the side that takes that
 * name. Its setters forward each value to both parts, so all three share stats, roots and URI. A
 * copy part queues the row of the conflict path when its operation is appended. Its FileStep later
 * moves the local file, or renames the received temp file, to that path only if the path is still
 * free.
 */
#include "kernel/worker/SyncFileConflict.h"

#include "kernel/database/ContentOperation.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/FileChange.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/worker/SyncFileOps.h"
#include "kernel/worker/SyncFileUpdate.h"
#include "kernel/worker/SyncFileUpdateVclock.h"

namespace qn {

void MergeConflictMeta(ContentValues* values, const FileStat& target, const FileStat& source) {
  // Example: a target mtime of 200 and a source mtime of 150 give 200. A bit set in either side's
  // attributes stays set.
  values->PutInt64("mtime", target.mtime > source.mtime ? target.mtime : source.mtime);
  values->PutInt("unix_attr", (target.unix_attr | source.unix_attr) & kOsAttrMask);
  values->PutInt("win_attr", target.win_attr | source.win_attr);
  values->PutInt("android_attr", target.android_attr | source.android_attr);
  values->PutString("modifier", source.modifier, true);
  values->PutInt64("time_stamp", source.time_stamp);
}

err_t SyncFileFnFnConflictMeta::AppendOperation(OperationList* list,
                                                const std::string& /*data_dir*/) {
  // Both stats are needed for the merge.
  if (local_stat_ == nullptr || remote_stat_ == nullptr) return ERR_GENERAL;
  ContentValues values;
  MergeConflictMeta(&values, *local_stat_, *remote_stat_);
  MergeVclockValues(&values, *remote_stat_, local_stat_);
  return AppendGuardedUpdate(list, values);
}

bool SyncFileFnFnConflictMeta::FileStep() {
  // Nothing on disk is touched unless the target still matches the plan.
  if (!TargetIsAsPlanned(false)) return false;
  std::string full = TreeFilePath(local_root_, path());
  // The mtime only moves forward: a remote mtime older than the local one leaves the file alone,
  // in line with the larger mtime stored in the row.
  if (remote_stat_->mtime > local_stat_->mtime && OsSetMtime(full, remote_stat_->mtime) != 0) {
    QN_LOG_ERROR("SetMtime(%s) fail : %s", full.c_str(), OsGetLastErrString());
    return false;
  }
  // Attributes are written only when they differ, as the masked union, the same value the row's
  // unix_attr gets.
  if (IsAttrChanged(local_stat_->attr, remote_stat_->attr) &&
      OsSetFileAttributes(full, (local_stat_->attr | remote_stat_->attr) & kOsAttrMask) != 0) {
    QN_LOG_ERROR("Chmod(%s) fail : %s", full.c_str(), OsGetLastErrString());
    return false;
  }
  return true;
}

err_t SyncFileConflictCopy::ChooseConflictPath() {
  // The name is chosen only once. The pair calls this before the part's own AppendOperation, so
  // the repeated call returns the same path, and the row and the file step use one name.
  if (!conflict_path_.empty()) return ERR_SUCCESS;
  err_t result = MakeConflictFileName(&conflict_path_, local_root_, path());
  if (result != ERR_SUCCESS) {
    QN_LOG_ERROR("MakeConflictFileName(%s) fail : %s", path().c_str(), ErrorText(result));
  }
  return result;
}

err_t SyncFileConflictCopy::AppendOperation(OperationList* list,
                                            const std::string& /*data_dir*/) {
  const FileStat* stat = CopyStat();
  if (list == nullptr || content_uri_ == nullptr || stat == nullptr) return ERR_GENERAL;
  err_t result = ChooseConflictPath();
  if (result != ERR_SUCCESS) return result;

  static const char* const kColumns[] = {"id", "usn", "local_vclock"};
  Selection where("%s = ?", "path");
  where.BindString(conflict_path_);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(*content_uri_, kColumns, 3, &where, nullptr));
  if (!cursor || cursor->HasError()) return ERR_CONTENT;
  ContentOperation* operation = nullptr;
  ContentValues* values = nullptr;
  // A row already at the conflict path is updated only where its id and usn still equal the values
  // read here, and its local counter rises by one.
  if (cursor->MoveToNext()) {
    UpdateOperation* update = list->NewUpdate(*content_uri_, "%s = %d AND %s = %lld", "id",
                                              cursor->GetInt(0), "usn",
                                              static_cast<long long>(cursor->GetInt64(1)));
    values = update->GetContentValues();
    PutFileStatValues(values, *stat);
    values->PutInt("local_vclock", cursor->GetInt(2) + 1);
    operation = update;
  } else {
    // MoveToNext also returns false on a read error, which must not turn into an insert.
    if (cursor->HasError()) return ERR_CONTENT;
    InsertOperation* insert = list->NewInsert(*content_uri_, kConflictIgnore);
    values = insert->GetContentValues();
    values->PutString("path", conflict_path_, true);
    PutFileStatValues(values, *stat);
    values->PutInt("local_vclock", 1);
    operation = insert;
  }
  operation->SetBorrowedCondition(this);
  return ERR_SUCCESS;
}

bool SyncFileConflictCopy::ConflictPathIsFree() const {
  std::string full = TreeFilePath(local_root_, conflict_path_);
  // An empty path means no name was chosen and counts as occupied. The check runs at file time
  // because the name was picked when the operation was queued.
  if (conflict_path_.empty() || OsExists(full)) {
    QN_LOG_INFO("File(%s) expected to be noent but not.", full.c_str());
    return false;
  }
  return true;
}

bool SyncFileFnFnConflictDataMvLocalOnLocal::FileStep() {
  // The target is checked first, then the free path, then the move, and the first failure stops
  // the chain.
  return TargetIsAsPlanned(true) && ConflictPathIsFree() &&
         MoveToConflictPath(local_root_, path(), conflict_path_);
}

const FileStat* SyncFileFnFnConflictDataMvLocalOnLocal::CopyStat() const { return local_stat_; }

err_t SyncFileFnFnConflictDataMvRemoteOnRemote::AppendOperation(OperationList* list,
                                                               const std::string& data_dir) {
  TakeDataDir(data_dir);
  return SyncFileConflictCopy::AppendOperation(list, data_dir);
}

bool SyncFileFnFnConflictDataMvRemoteOnRemote::FileStep() {
  // The local file keeps its path, so only the conflict path is checked before the received temp
  // file is renamed there with the remote stat.
  return ConflictPathIsFree() &&
         RenameTempFile(temp_path_, local_root_, conflict_path_, *remote_stat_, false);
}

const FileStat* SyncFileFnFnConflictDataMvRemoteOnRemote::CopyStat() const {
  return remote_stat_;
}

SyncFileConflictPair::SyncFileConflictPair(std::unique_ptr<SyncFile> first,
                                           std::unique_ptr<SyncFile> second,
                                           bool copy_is_first, bool local_moves)
    : first_(std::move(first)),
      second_(std::move(second)),
      copy_(static_cast<SyncFileConflictCopy*>(copy_is_first ? first_.get() : second_.get())),
      local_moves_(local_moves) {}

err_t SyncFileConflictPair::AppendOperation(OperationList* list, const std::string& data_dir) {
  // The conflict name comes first: without one neither part is queued, so
  // no version is given up.
  err_t result = copy_->ChooseConflictPath();
  if (result != ERR_SUCCESS) return result;
  // A failure in either part returns at once, and no history is recorded then.
  result = first_->AppendOperation(list, data_dir);
  if (result != ERR_SUCCESS) return result;
  result = second_->AppendOperation(list, data_dir);
  if (result != ERR_SUCCESS) return result;
  // One history entry per pair, under the side whose version takes the conflict name: this
  // device's name and local tree type, or the remote modifier and remote tree type.
  if (local_moves_ && local_stat_ != nullptr) {
    RecordHistory(Config::device_name(), local_tree_type_, local_stat_->time_stamp, path(),
                  HistoryInfo::kErrorConflict, HistoryInfo::kCodeModified, nullptr);
  } else if (!local_moves_ && remote_stat_ != nullptr) {
    RecordHistory(remote_stat_->modifier, remote_tree_type_, remote_stat_->time_stamp, path(),
                  HistoryInfo::kErrorConflict, HistoryInfo::kCodeModified, nullptr);
  }
  return ERR_SUCCESS;
}

void SyncFileConflictPair::SetLocalStat(FileStat* stat) {
  // Each setter stores the value on the pair and on both parts, so the parts see the same state as
  // the pair.
  SyncFile::SetLocalStat(stat);
  first_->SetLocalStat(stat);
  second_->SetLocalStat(stat);
}

void SyncFileConflictPair::SetRemoteStat(FileStat* stat) {
  SyncFile::SetRemoteStat(stat);
  first_->SetRemoteStat(stat);
  second_->SetRemoteStat(stat);
}

void SyncFileConflictPair::SetRemoteRoot(const std::string& root) {
  SyncFile::SetRemoteRoot(root);
  first_->SetRemoteRoot(root);
  second_->SetRemoteRoot(root);
}

void SyncFileConflictPair::SetRemoteDeviceId(int device_id) {
  SyncFile::SetRemoteDeviceId(device_id);
  first_->SetRemoteDeviceId(device_id);
  second_->SetRemoteDeviceId(device_id);
}

void SyncFileConflictPair::SetLocalRoot(const std::string& root) {
  SyncFile::SetLocalRoot(root);
  first_->SetLocalRoot(root);
  second_->SetLocalRoot(root);
}

void SyncFileConflictPair::SetContentUri(const Uri* uri) {
  SyncFile::SetContentUri(uri);
  first_->SetContentUri(uri);
  second_->SetContentUri(uri);
}

void SyncFileConflictPair::SetLocalTreeType(int type) {
  SyncFile::SetLocalTreeType(type);
  first_->SetLocalTreeType(type);
  second_->SetLocalTreeType(type);
}

void SyncFileConflictPair::SetRemoteTreeType(int type) {
  SyncFile::SetRemoteTreeType(type);
  first_->SetRemoteTreeType(type);
  second_->SetRemoteTreeType(type);
}

// The local file takes the conflict name: the first part, the local copy, names it.
SyncFileFnFnConflictDataMvLocal::SyncFileFnFnConflictDataMvLocal()
    : SyncFileConflictPair(std::make_unique<SyncFileFnFnConflictDataMvLocalOnLocal>(),
                           std::make_unique<SyncFileFnFnConflictDataMvLocalOnRemote>(), true,
                           true) {}

// The received file takes the conflict name: the second part, the remote copy, names it.
SyncFileFnFnConflictDataMvRemote::SyncFileFnFnConflictDataMvRemote()
    : SyncFileConflictPair(std::make_unique<SyncFileFnFnConflictDataMvRemoteOnLocal>(),
                           std::make_unique<SyncFileFnFnConflictDataMvRemoteOnRemote>(), false,
                           false) {}

// The target file moves aside, and the first part names the conflict copy.
SyncFileFnDnConflict::SyncFileFnDnConflict()
    : SyncFileConflictPair(std::make_unique<SyncFileFnDnConflictOnLocal>(),
                           std::make_unique<SyncFileFnDnConflictOnRemote>(), true, true) {}

// The received file gets the conflict name through the second part, and the local directory stays.
SyncFileDnFnConflict::SyncFileDnFnConflict()
    : SyncFileConflictPair(std::make_unique<SyncFileDnFnConflictOnLocal>(),
                           std::make_unique<SyncFileDnFnConflictOnRemote>(), false, false) {}

}  // namespace qn

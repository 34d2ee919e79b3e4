/*
 * Builds and runs single planned changes. Create picks the concrete class for a sync mask and
 * stamps it with both trees' device, root and types. The caller then sets the stats, local root
 * and URI, and AppendOperation queues a row operation whose condition is the change itself. When
 * the batch applies it, Evaluate checks the move ordering, runs the subclass's FileStep and only
 * then stamps a fresh usn. Shared helpers queue an insert or a usn-guarded update, check that the
 * target row and the disk entry are still as planned, and record history through a replaceable
 * sink.
 */
#include "kernel/worker/SyncFile.h"

#include "kernel/database/ContentOperation.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/libevent/HistoryManager.h"
#include "kernel/platform/FileSha1.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/FileChange.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/Usn.h"
#include "kernel/worker/SyncFileConflict.h"
#include "kernel/worker/SyncFileInsert.h"
#include "kernel/worker/SyncFileOps.h"
#include "kernel/worker/SyncFileUpdate.h"
#include "kernel/worker/SyncFileUpdateVclock.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

namespace {

// Null means the process's history manager. SetSyncFileHistorySink changes it.
IHistoryManager* g_history_sink = nullptr;

// Resolved on every call, so a sink set or cleared later takes effect at once.
IHistoryManager* HistorySink() {
  return g_history_sink != nullptr ? g_history_sink : GetHistoryManager();
}

// A stat's clock in the target tree's order; a row read without its remote
// counters is its local counter alone.
VClock ClockOf(const FileStat& stat) {
  // A row read without remote counters becomes a one-counter clock. For example, local_vclock 7
  // gives {7}, so at(0) always exists for MergeVclockValues.
  if (stat.vclock.count() > 0) return stat.vclock;
  return VClock(std::vector<int32_t>{stat.local_vclock});
}

// Each known mask maps to exactly one class, except one mask that also depends on the uuid order.
// Any other mask gives null, which Create logs.
std::unique_ptr<SyncFile> NewOfMask(int mask, bool local_uuid_smaller) {
  switch (mask) {
    case SYNC_FILE_FR_INSERT_META: return std::make_unique<SyncFileFrInsert>();
    case SYNC_FILE_FN_INSERT_META: return std::make_unique<SyncFileFnInsertMeta>();
    case SYNC_FILE_DR_INSERT_META: return std::make_unique<SyncFileDrInsert>();
    case SYNC_FILE_DN_INSERT_META: return std::make_unique<SyncFileDnInsert>();
    case SYNC_FILE_FR_FR_UPDATE_META: return std::make_unique<SyncFileFrFrUpdate>();
    case SYNC_FILE_FR_FN_UPDATE_META: return std::make_unique<SyncFileFrFnUpdateMeta>();
    case SYNC_FILE_FR_DR_UPDATE_META: return std::make_unique<SyncFileFrDrUpdate>();
    case SYNC_FILE_FR_DN_UPDATE_META: return std::make_unique<SyncFileFrDnUpdate>();
    case SYNC_FILE_FN_FR_UPDATE_META: return std::make_unique<SyncFileFnFrUpdate>();
    case SYNC_FILE_FN_FN_UPDATE_META: return std::make_unique<SyncFileFnFnUpdateMeta>();
    case SYNC_FILE_FN_DR_UPDATE_META: return std::make_unique<SyncFileFnDrUpdate>();
    case SYNC_FILE_FN_DN_UPDATE_META: return std::make_unique<SyncFileFnDnUpdate>();
    case SYNC_FILE_DR_FR_UPDATE_META: return std::make_unique<SyncFileDrFrUpdate>();
    case SYNC_FILE_DR_FN_UPDATE_META: return std::make_unique<SyncFileDrFnUpdateMeta>();
    case SYNC_FILE_DR_DR_UPDATE_META: return std::make_unique<SyncFileDrDrUpdate>();
    case SYNC_FILE_DR_DN_UPDATE_META: return std::make_unique<SyncFileDrDnUpdate>();
    case SYNC_FILE_DN_FR_UPDATE_META: return std::make_unique<SyncFileDnFrUpdate>();
    case SYNC_FILE_DN_DR_UPDATE_META: return std::make_unique<SyncFileDnDrUpdate>();
    case SYNC_FILE_DN_DN_UPDATE_META: return std::make_unique<SyncFileDnDnUpdate>();
    case SYNC_FILE_FR_FR_CONFLICT_META: return std::make_unique<SyncFileFrFrConflict>();
    case SYNC_FILE_FR_DR_CONFLICT_META: return std::make_unique<SyncFileFrDrConflict>();
    case SYNC_FILE_FR_DN_CONFLICT_META: return std::make_unique<SyncFileFrDnConflict>();
    case SYNC_FILE_FN_FR_CONFLICT_META: return std::make_unique<SyncFileFnFrConflict>();
    case SYNC_FILE_FN_FN_CONFLICT_META: return std::make_unique<SyncFileFnFnConflictMeta>();
    case SYNC_FILE_FN_DR_CONFLICT_META: return std::make_unique<SyncFileFnDrConflict>();
    case SYNC_FILE_FN_DN_CONFLICT_META: return std::make_unique<SyncFileFnDnConflict>();
    case SYNC_FILE_DR_FR_CONFLICT_META: return std::make_unique<SyncFileDrFrConflict>();
    case SYNC_FILE_DR_DR_CONFLICT_META: return std::make_unique<SyncFileDrDrConflict>();
    case SYNC_FILE_DR_DN_CONFLICT_META: return std::make_unique<SyncFileDrDnConflict>();
    case SYNC_FILE_DN_FR_CONFLICT_META: return std::make_unique<SyncFileDnFrConflict>();
    case SYNC_FILE_DN_DR_CONFLICT_META: return std::make_unique<SyncFileDnDrConflict>();
    case SYNC_FILE_DN_DN_CONFLICT_META: return std::make_unique<SyncFileDnDnConflict>();
    case SYNC_FILE_FN_INSERT_DATA: return std::make_unique<SyncFileFnInsertData>();
    case SYNC_FILE_FR_FN_UPDATE_DATA: return std::make_unique<SyncFileFrFnUpdateData>();
    case SYNC_FILE_FN_FN_UPDATE_DATA: return std::make_unique<SyncFileFnFnUpdateData>();
    case SYNC_FILE_DR_FN_UPDATE_DATA: return std::make_unique<SyncFileDrFnUpdateData>();
    case SYNC_FILE_DN_FN_UPDATE_DATA: return std::make_unique<SyncFileDnFnUpdate>();
    case SYNC_FILE_FR_FN_CONFLICT_DATA: return std::make_unique<SyncFileFrFnConflict>();
    case SYNC_FILE_FN_FN_CONFLICT_DATA:
      // Which copy moves depends only on the uuid order, so the same pair of trees always yields
      // the same class.
      if (local_uuid_smaller) return std::make_unique<SyncFileFnFnConflictDataMvLocal>();
      return std::make_unique<SyncFileFnFnConflictDataMvRemote>();
    case SYNC_FILE_DR_FN_CONFLICT_DATA: return std::make_unique<SyncFileDrFnConflict>();
    case SYNC_FILE_DN_FN_CONFLICT_DATA: return std::make_unique<SyncFileDnFnConflict>();
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<SyncFile> SyncFile::Create(const Tree& local, const Tree& remote, int mask) {
  // std::string compares its bytes as unsigned values, a prefix first.
  std::unique_ptr<SyncFile> change = NewOfMask(mask, local.uuid() < remote.uuid());
  if (!change) {
    QN_LOG_ERROR("Invalid SyncMask(%x)", mask);
    return nullptr;
  }
  // Stats, local root and URI stay unset here. AppendInsert and AppendGuardedUpdate return
  // ERR_GENERAL until the caller sets them.
  change->set_mask(mask);
  change->SetRemoteDeviceId(remote.device_id());
  change->SetRemoteRoot(remote.root());
  change->SetLocalTreeType(local.backup_type());
  change->SetRemoteTreeType(remote.backup_type());
  return change;
}

SyncFile::SyncFile() = default;
SyncFile::~SyncFile() = default;

bool SyncFile::Evaluate(ContentOperation* operation) {
  // The second half of a move is vetoed unless its partner was evaluated earlier in the same batch
  // and let through. A file therefore never lands at its new place while its old place is
  // unconfirmed.
  if (run_after_ != nullptr && !run_after_->applied()) {
    QN_LOG_INFO("File(%s) is not moved: its old place was not confirmed", path().c_str());
    return false;
  }
  if (!FileStep()) return false;
  // An operation without content values still counts as applied; it just gets no usn.
  ContentValues* values = operation != nullptr ? operation->GetContentValues() : nullptr;
  // NextUsn is called only after the file step succeeded, so a vetoed step takes no usn.
  if (values != nullptr) values->PutInt64("usn", NextUsn());
  // Set last, so a change waiting through RunOnlyAfter sees true only when both the order check
  // and the file step passed.
  applied_ = true;
  return true;
}

// The base change does no file work and always lets its row operation run.
bool SyncFile::FileStep() { return true; }

// The base change queues nothing and reports success.
err_t SyncFile::AppendOperation(OperationList* /*list*/, const std::string& /*data_dir*/) {
  return ERR_SUCCESS;
}

void SyncFile::SetLocalStat(FileStat* stat) { local_stat_ = stat; }
void SyncFile::SetRemoteStat(FileStat* stat) { remote_stat_ = stat; }
void SyncFile::SetLocalRoot(const std::string& root) { local_root_ = root; }
void SyncFile::SetRemoteRoot(const std::string& root) { remote_root_ = root; }
void SyncFile::SetRemoteDeviceId(int device_id) { remote_device_id_ = device_id; }
void SyncFile::SetContentUri(const Uri* uri) { content_uri_ = uri; }
void SyncFile::SetLocalTreeType(int type) { local_tree_type_ = type; }
void SyncFile::SetRemoteTreeType(int type) { remote_tree_type_ = type; }
void SyncFile::SetTempPath(const std::string& path) { temp_path_ = path; }

// The source's path wins. With neither stat, a static empty string is returned, so the reference
// stays valid for the caller.
const std::string& SyncFile::path() const {
  static const std::string kNone;
  if (remote_stat_ != nullptr) return remote_stat_->path;
  if (local_stat_ != nullptr) return local_stat_->path;
  return kNone;
}

void SyncFile::TakeDataDir(const std::string& data_dir) {
  // An empty data directory leaves any temp path set earlier through SetTempPath in place.
  if (!data_dir.empty()) temp_path_ = TreeFilePath(data_dir, path());
}

void SyncFile::RecordHistory(const std::string& modifier, int backup_type, int64_t time_stamp,
                             const std::string& relative_path, int error, int code,
                             const std::string* second_relative_path) const {
  // A quiet change records nothing at all, not even its second path.
  if (quiet_) return;
  std::string full = TreeFilePath(local_root_, relative_path);
  std::string second;
  if (second_relative_path != nullptr) second = TreeFilePath(local_root_, *second_relative_path);
  // Both paths are made full under the local root. The second is passed only when one was given,
  // and the final flag is true only for the directory-made code.
  err_t result = HistorySink()->AppendHistory(
      modifier, -1, backup_type, time_stamp, full, error, code,
      second_relative_path != nullptr ? second.c_str() : nullptr,
      code == HistoryInfo::kCodeDirMade);
  // A failed history write is only logged at warning level; the change itself is unaffected.
  if (result != ERR_SUCCESS) {
    QN_LOG_WARN("AppendHistory(%s) fail : %s", full.c_str(), ErrorText(result));
  }
}

void SyncFile::RecordOwnHistory() const {
  int code = HistoryCode();
  // Without a source stat there is no modifier or time stamp to record, so nothing is written. The
  // same holds when the subclass gives code 0.
  if (code == 0 || remote_stat_ == nullptr) return;
  RecordHistory(remote_stat_->modifier, remote_tree_type_, remote_stat_->time_stamp, path(),
                HistoryError(), code, nullptr);
}

err_t SyncFile::AppendInsert(OperationList* list) {
  // Any missing piece returns ERR_GENERAL and queues nothing.
  if (list == nullptr || content_uri_ == nullptr || remote_stat_ == nullptr) return ERR_GENERAL;
  InsertOperation* insert = list->NewInsert(*content_uri_, kConflictIgnore);
  ContentValues* values = insert->GetContentValues();
  // The path comes from the source, since the target has no row to take it from.
  values->PutString("path", remote_stat_->path, true);
  PutFileStatValues(values, *remote_stat_);
  // No target is merged in: the new row carries the source's clock alone.
  MergeVclockValues(values, *remote_stat_, nullptr);
  // The list borrows the change as its condition, so the change must outlive the list.
  insert->SetBorrowedCondition(this);
  return ERR_SUCCESS;
}

err_t SyncFile::AppendGuardedUpdate(OperationList* list, const ContentValues& values) {
  if (list == nullptr || content_uri_ == nullptr || local_stat_ == nullptr) return ERR_GENERAL;
  // The update matches only the row with the id and usn the plan read. After any rewrite of that
  // row in between, it matches nothing.
  UpdateOperation* update = list->NewUpdate(*content_uri_, "%s = %d AND %s = %lld", "id",
                                            local_stat_->id, "usn",
                                            static_cast<long long>(local_stat_->usn));
  *update->GetContentValues() = values;
  update->SetBorrowedCondition(this);
  return ERR_SUCCESS;
}

bool SyncFile::TargetRowHolds() const {
  if (content_uri_ == nullptr) return false;
  // An id of 0 or more stands for an existing target row. For example, if the plan read id 12 with
  // usn 40 and a scan has since written usn 41, the query finds nothing and returns its default
  // -1. Since -1 differs from 12, the change is skipped.
  if (local_stat_ != nullptr && local_stat_->id >= 0) {
    int id = GetContentResolver()->QueryInt(*content_uri_, "id", -1, "%s = %d AND %s = %lld",
                                            "id", local_stat_->id, "usn",
                                            static_cast<long long>(local_stat_->usn));
    if (id == local_stat_->id) return true;
    QN_LOG_INFO("File(%s)'s row changed since the plan, skipped", path().c_str());
    return false;
  }
  // Without a target row, the path must still have none. Only the default -1, meaning no row was
  // found, passes.
  Selection where("%s = ?", "path");
  where.BindString(path());
  if (GetContentResolver()->QueryIntWithSelection(*content_uri_, "id", -1, &where) == -1) {
    return true;
  }
  QN_LOG_INFO("File(%s) has a row since the plan, skipped", path().c_str());
  return false;
}

bool SyncFile::TargetEntryHolds(bool check_sha1, bool gone_ok) const {
  if (local_stat_ == nullptr) return false;
  std::string full = TreeFilePath(local_root_, path());
  OsFileStat disk;
  int found = OsStat(full, &disk);
  // Only a not-found result can pass, and only with |gone_ok|. Any other stat failure vetoes the
  // step.
  if (found == kOsStatNotFound && gone_ok) return true;
  if (found != 0) {
    QN_LOG_INFO("File(%s) is gone or no plain entry since the plan, skipped", full.c_str());
    return false;
  }
  // Directories are checked for type alone.
  if (local_stat_->type == TableFile::TYPE_DIR) {
    if (disk.type == kOsTypeDirectory) return true;
    QN_LOG_INFO("File(%s) is no directory since the plan, skipped", full.c_str());
    return false;
  }
  // The cheap checks come first: type, length and mtime. The file is hashed only when they all
  // match.
  if (disk.type != kOsTypeFile || disk.length != local_stat_->length ||
      IsMtimeChanged(local_stat_->mtime, disk.mtime)) {
    QN_LOG_INFO("File(%s) changed since the plan, skipped", full.c_str());
    return false;
  }
  // A stat without a SHA-1 skips the hash even when |check_sha1| is set.
  if (check_sha1 && !local_stat_->sha1.empty()) {
    std::string sha1;
    err_t result = FileSha1(full, &sha1);
    // A file that cannot be hashed vetoes the step.
    if (result != ERR_SUCCESS) {
      QN_LOG_ERROR("FileSha1(%s) fail : %s", full.c_str(), ErrorText(result));
      return false;
    }
    if (sha1 != local_stat_->sha1) {
      QN_LOG_INFO("File(%s)'s content changed since the plan, skipped", full.c_str());
      return false;
    }
  }
  return true;
}

bool SyncFile::TargetIsAsPlanned(bool check_sha1, bool gone_ok) const {
  // && stops at the first failure: the path check first, then the row query, then the disk check,
  // which may hash the file.
  return IsWritableTreePath(local_root_, path()) && TargetRowHolds() &&
         TargetEntryHolds(check_sha1, gone_ok);
}

// The path column is left to the caller. Only unix_attr is masked before it is stored.
void PutFileStatValues(ContentValues* values, const FileStat& stat) {
  values->PutInt("type", stat.type);
  values->PutInt("status", stat.status);
  values->PutInt64("mtime", stat.mtime);
  values->PutInt64("length", stat.length);
  values->PutString("sha1", stat.sha1, true);
  values->PutInt("unix_attr", stat.unix_attr & kOsAttrMask);
  values->PutInt("win_attr", stat.win_attr);
  values->PutInt("android_attr", stat.android_attr);
  values->PutString("modifier", stat.modifier, true);
  values->PutInt64("time_stamp", stat.time_stamp);
}

// at(0) is always written as local_vclock. The remote_vclock blob is added only when the merged
// clock has more than one counter. For example, a source read with local_vclock 7 alone and no
// target gives {7}, so only local_vclock 7 is put.
void MergeVclockValues(ContentValues* values, const FileStat& source, const FileStat* target) {
  VClock clock = ClockOf(source);
  if (target != nullptr) clock.Merge(ClockOf(*target));
  values->PutInt("local_vclock", clock.at(0));
  if (clock.count() > 1) {
    std::string blob = clock.RemoteVClockBlob();
    values->PutBlob("remote_vclock", blob.data(), static_cast<int>(blob.size()), true);
  }
}

const std::string& SyncFileLogPath(const SyncFile& change) {
  // Prefers the target's path, unlike path(), which prefers the source's.
  if (change.local_stat() != nullptr) return change.local_stat()->path;
  return change.path();
}

// Null makes HistorySink fall back to the process's history manager on its next call.
void SetSyncFileHistorySink(IHistoryManager* sink) { g_history_sink = sink; }

}  // namespace qn

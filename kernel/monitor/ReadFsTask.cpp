/*
 * Compares one tree's directory walk with the tree's file table and writes the differences.
 * MergeWithTable drops entries and rows under unreadable paths, picks the files that will need a
 * digest and starts ScanDigests on them. It then merges the two path-sorted lists and calls
 * InsertFile for entries found only on disk, UpdateFile for those on both sides, and RemoveFile
 * for rows found only in the table. The operations queue in operations_, and full batches go to a
 * writer thread. ApplyBatch writes the rest, and FlushHistory records the changes, pairing files
 * of equal content as renames.
 */
#include "kernel/monitor/ReadFsTask.h"

#include <algorithm>
#include <thread>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/libevent/HistoryManager.h"
#include "kernel/monitor/Monitor.h"
#include "kernel/monitor/ScanDigests.h"
#include "kernel/platform/FileSha1.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/IndexMonitor.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/FileChange.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/Usn.h"

namespace qn {

namespace {

// The change-mask bits of UpdateFile.
enum : int {
  // Each bit marks a column group that differs between disk and row; UpdateFile writes only the
  // columns whose bit is set.
  kMaskType = 0x01,
  kMaskStatus = 0x02,
  kMaskMtime = 0x04,
  kMaskLength = 0x08,
  kMaskSha1 = 0x10,
  kMaskUnixAttr = 0x20,
  kMaskWinAttr = 0x40,
  kMaskAndroidAttr = 0x80,
  kMaskAlias = 0x100,
};

int AttrMaskOfPlatform(int platform) {
  switch (platform) {
    case kPlatformWindows: return kMaskWinAttr;
    case kPlatformAndroid: return kMaskAndroidAttr;
    default: return kMaskUnixAttr;
  }
}

bool IsRegular(const FileStat& stat) { return stat.type == TableFile::TYPE_REG; }

// A file whose content can name a rename: a regular file with a digest of
// some bytes. Empty files all share one digest and folders have none, so
// they never pair.
bool HasRealContent(const FileStat& stat) {
  return IsRegular(stat) && stat.length > 0 && !stat.sha1.empty();
}

bool ByTimeStamp(const std::unique_ptr<FileStat>& a, const std::unique_ptr<FileStat>& b) {
  return a->time_stamp < b->time_stamp;
}

}  // namespace

ReadFsTask::ReadFsTask(const std::string& tree_uuid, const std::string& root, int tree_id,
                       int mode)
    : operations_(new OperationList()),
      tree_uuid_(tree_uuid),
      authority_(GenTreeProviderAuthority(tree_uuid)),
      root_(root),
      tree_id_(tree_id),
      file_uri_(GenTreeProviderFileUri(tree_uuid)),
      mode_(mode),
      history_(GetHistoryManager()),
      monitor_(GetMonitor()) {
  // The trailing slash is dropped so that FullPath can join the root with a tree path that starts
  // with "/"; "/" itself is kept.
  if (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// Joins a batch that is still being written, since the writer thread uses this task.
ReadFsTask::~ReadFsTask() { FinishWriting(); }

bool ReadFsTask::Evaluate(ContentOperation* operation) {
  // The task is the borrowed condition of each of its operations: it stamps a new usn into the
  // values and always lets the operation go ahead.
  operation->GetContentValues()->PutInt64("usn", NextUsn());
  return true;
}

int ReadFsTask::GetType(const Tree& tree) {
  if (tree.backup_type() == TableTree::BACKUP_TYPE_DST) return kScanModeBackupDst;
  int permission = Sync::GetPermById(tree.sync_id());  // logs a missing sync
  // A negative permission means the tree takes no part in a sync; a read-only permission makes
  // UpdateFile leave the content columns alone.
  if (permission < 0) return kScanModeNoSync;
  return permission == TableSync::PERM_RDONLY ? kScanModeReadOnly : kScanModeWrite;
}

std::string ReadFsTask::FullPath(const std::string& path) const {
  // Example: root "/data" and path "/a" give "/data/a"; root "/" gives "/a".
  return root_ == "/" ? path : root_ + path;
}

err_t ReadFsTask::ComputeSha1(const std::string& full_path, std::string* out) {
  return FileSha1(full_path, out);
}

bool ReadFsTask::HashWhole(FileStat* disk, bool for_update) {
  std::string full = FullPath(disk->path);
  ScanDigests::Result digest;
  // A digest already computed by the workers is taken; otherwise, or when there are no workers, it
  // is computed on this thread.
  if (!digests_ || !digests_->Take(disk, &digest)) {
    digest = ScanDigests::Compute(
        [this](const std::string& path, std::string* out) { return ComputeSha1(path, out); },
        full);
  }
  err_t err = digest.err;
  std::string& sha1 = digest.sha1;
  int found = digest.found;
  const OsFileStat& after = digest.after;
  // The digest counts only for the file the walk saw: same kind, time and
  // size after the read. Otherwise the row is left alone and the monitor
  // brings the path back once it has settled.
  bool same = found == 0 && after.type == kOsTypeFile && after.mtime == disk->mtime &&
              after.length == disk->length;
  if (err == ERR_SUCCESS && same) {
    disk->sha1 = sha1;
    return true;
  }
  if (err == ERR_CANCELED) return false;  // the scan is being aborted
  if (err != ERR_SUCCESS && for_update) {
    QN_LOG_ERROR("Caculate file sha1 fail : %s", ErrorText(err));
  } else if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("FileSha1(%s) fail : %s", full.c_str(), ErrorText(err));
  } else {
    QN_LOG_INFO("File(%s) changed while it was read; left for its next report", full.c_str());
  }
  // Only a file that changed or vanished during the read goes back to the monitor, as a
  // modification or as a deletion (found nonzero), so a later report rescans it. A read error on
  // an unchanged file is only logged.
  if (!same) {
    MsgReportEvent event;
    event.set_path(full);
    event.set_type(found == 0 ? ET_MODIFY : ET_DELETE);
    event.set_file_move_cookie(0);
    monitor_->ReportEvent(root_, event);
  }
  return false;
}

void ReadFsTask::SetClocks(ContentValues* values, int32_t counter) const {
  if (mode_ == kScanModeReadOnly || mode_ == kScanModeBackupDst) {
    // Any remote version wins over a local change here.
    values->PutInt("local_vclock", 0);
    values->PutBlob("remote_vclock", nullptr, 0, false);
  } else {
    values->PutInt("local_vclock", counter);
  }
}

bool ReadFsTask::NeedsDigest(const FileStat& disk, const FileStat& row) {
  if (!IsRegular(disk)) return false;
  bool row_normal_file = IsRegular(row) && row.status == TableFile::STATUS_NORMAL;
  // Example: a normal regular row with the same mtime and length keeps its digest; a removed row,
  // a row that was a folder, or a different length forces a new one.
  return !row_normal_file || IsMtimeChanged(disk.mtime, row.mtime) || disk.length != row.length;
}

err_t ReadFsTask::UpdateFile(std::unique_ptr<FileStat> disk, std::unique_ptr<FileStat> row) {
  int mask = 0;
  if (disk->type != row->type) mask |= kMaskType;
  if (disk->status != row->status) mask |= kMaskStatus;
  bool regular = IsRegular(*disk);
  if (regular) {
    if (IsMtimeChanged(disk->mtime, row->mtime)) mask |= kMaskMtime;
    if (disk->length != row->length) mask |= kMaskLength;
    // Attributes count only for regular files, and the bit set is the one of this platform's
    // attribute column.
    if (IsAttrChanged(disk->attr, row->attr)) mask |= AttrMaskOfPlatform(kThisPlatform);
  }
  if (disk->alias != row->alias) mask |= kMaskAlias;
  if (NeedsDigest(*disk, *row)) {
    if (!HashWhole(disk.get(), true)) return ERR_CALC_SHA1;
    if (disk->sha1 != row->sha1) mask |= kMaskSha1;
  } else {
    // Without a new digest the row's digest is carried over, so the history key below matches the
    // table.
    disk->sha1 = row->sha1;
  }
  if (mask == 0) return ERR_SUCCESS;

  QN_LOG_INFO("Update File(%s)", disk->path.c_str());
  changed_ = true;
  // The usn in the condition makes the update miss a row that was written after it was read, so
  // that newer row is not overwritten.
  UpdateOperation* update = operations_->NewUpdate(
      file_uri_, "%s = %d AND %s = %lld", "id", row->id, "usn", static_cast<long long>(row->usn));
  update->SetBorrowedCondition(this);
  ContentValues* values = update->GetContentValues();
  // In read-only mode only the clocks, modifier and time stamp are written; the content columns
  // keep the table's values.
  if (mode_ != kScanModeReadOnly) {
    if (mask & kMaskType) values->PutInt("type", disk->type);
    if (mask & kMaskStatus) values->PutInt("status", disk->status);
    if (mask & kMaskMtime) values->PutInt64("mtime", disk->mtime);
    if (mask & kMaskLength) values->PutInt64("length", disk->length);
    if (mask & kMaskSha1) values->PutString("sha1", disk->sha1, true);
    if (mask & kMaskUnixAttr) values->PutInt("unix_attr", disk->unix_attr);
    if (mask & kMaskWinAttr) values->PutInt("win_attr", disk->win_attr);
    if (mask & kMaskAndroidAttr) values->PutInt("android_attr", disk->android_attr);
    if (mask & kMaskAlias) values->PutString("alias", disk->alias, true);
  }
  SetClocks(values, row->local_vclock + 1);
  // The stamp written to the row is kept on the record, so the history shows the same time.
  disk->time_stamp = OsTimeInS() - 1;
  values->PutString("modifier", Config::device_name(), true);
  values->PutInt64("time_stamp", disk->time_stamp);

  // A modified normal row goes to the history at once. A row that was not normal waits in
  // inserted_ under its digest, where FlushHistory can pair it with a removal.
  if (row->status == TableFile::STATUS_NORMAL) {
    AppendHistory(HistoryInfo::kCodeModified, disk->path, nullptr, disk->time_stamp,
                  disk->type == TableFile::TYPE_DIR);
  } else {
    // A path that comes back counts as created (or as a rename's target).
    std::string key = disk->sha1;
    inserted_[key].push_back(std::move(disk));
  }
  ApplyBatchIfFull();
  return ERR_SUCCESS;
}

err_t ReadFsTask::InsertFile(std::unique_ptr<FileStat> disk) {
  // Read-only trees never get new rows; the merge loop ignores this result.
  if (mode_ == kScanModeReadOnly) return ERR_GENERAL;
  // The workers may not have given a digest; a regular file that cannot be hashed now gets no row.
  if (IsRegular(*disk) && disk->sha1.empty() &&
      !HashWhole(disk.get(), false)) {
    return ERR_CALC_SHA1;
  }
  QN_LOG_INFO("Insert File(%s)", disk->path.c_str());
  changed_ = true;
  InsertOperation* insert = operations_->NewInsert(file_uri_, kConflictIgnore);
  insert->SetBorrowedCondition(this);
  ContentValues* values = insert->GetContentValues();
  values->PutInt("type", disk->type);
  values->PutInt("status", disk->status);
  values->PutInt64("mtime", disk->mtime);
  values->PutInt64("length", disk->length);
  values->PutString("sha1", disk->sha1, true);
  values->PutInt("unix_attr", disk->unix_attr);
  values->PutInt("win_attr", disk->win_attr);
  values->PutInt("android_attr", disk->android_attr);
  // Backup destinations start with a zero local clock and an empty remote clock; other trees keep
  // the local clock of the walk's record.
  if (mode_ == kScanModeBackupDst) {
    SetClocks(values, 0);
  } else {
    values->PutInt("local_vclock", disk->local_vclock);
  }
  values->PutString("path", disk->path, true);
  values->PutString("alias", disk->alias, true);
  values->PutString("modifier", Config::device_name(), true);
  disk->time_stamp = OsTimeInS() - 1;
  values->PutInt64("time_stamp", disk->time_stamp);
  std::string key = disk->sha1;
  inserted_[key].push_back(std::move(disk));
  ApplyBatchIfFull();
  return ERR_SUCCESS;
}

err_t ReadFsTask::RemoveFile(std::unique_ptr<FileStat> row) {
  // A row that is already removed queues nothing and returns ERR_GENERAL.
  if (row->status == TableFile::STATUS_REMOVED) return ERR_GENERAL;
  QN_LOG_INFO("Remove File(%s)", row->path.c_str());
  changed_ = true;
  UpdateOperation* update = operations_->NewUpdate(
      file_uri_, "%s = %d AND %s = %lld", "id", row->id, "usn", static_cast<long long>(row->usn));
  update->SetBorrowedCondition(this);
  ContentValues* values = update->GetContentValues();
  values->PutInt("status", TableFile::STATUS_REMOVED);
  SetClocks(values, row->local_vclock + 1);
  values->PutString("modifier", Config::device_name(), true);
  row->time_stamp = OsTimeInS() - 1;
  values->PutInt64("time_stamp", row->time_stamp);
  // Kept for FlushHistory, which looks for an inserted file with the same digest to report a
  // rename.
  removed_.push_back(std::move(row));
  ApplyBatchIfFull();
  return ERR_SUCCESS;
}

void ReadFsTask::ApplyBatchIfFull() {
  // Nothing happens until kScanBatchSize operations are queued.
  if (operations_->GetCount() < kScanBatchSize) return;
  // The full batch is written on a thread of its own while the next one is
  // prepared; batches still apply one after the other, in order.
  FinishWriting();
  writing_ = std::move(operations_);
  operations_.reset(new OperationList());
  writer_ = std::thread([this] {
    // written_ is read only after the join in FinishWriting.
    written_ = GetContentResolver()->ApplyBatch(authority_, *writing_);
  });
}

void ReadFsTask::FinishWriting() {
  if (!writer_.joinable()) return;
  writer_.join();
  // A short write marks the whole scan as failed; rows already written stay as they are.
  if (written_ < writing_->GetCount()) failure_ = ERR_GENERAL;
  writing_.reset();
}

err_t ReadFsTask::ApplyBatch() {
  // The writer is joined before this thread writes, keeping the order of the batches; failure_
  // also reports a short batch from earlier in the run.
  FinishWriting();
  int queued = operations_->GetCount();
  if (queued > 0) {
    int written = GetContentResolver()->ApplyBatch(authority_, *operations_);
    if (written < queued) failure_ = ERR_GENERAL;
    operations_->Clear();
  }
  FlushHistory();
  return failure_;
}

void ReadFsTask::AppendHistory(int code, const std::string& path, const char* destination,
                               int64_t time_stamp, bool is_dir) {
  if (history_ == nullptr) return;
  // The local string keeps the full destination alive for the call below.
  std::string full_destination = destination != nullptr ? FullPath(destination) : "";
  // The history is a record for the user: a recorder that is not running
  // drops it, and the scan goes on.
  (void)history_->AppendHistory(Config::device_name(), tree_id_, history_backup_type_,
                                time_stamp, FullPath(path), HistoryInfo::kErrorNone, code,
                                destination != nullptr ? full_destination.c_str() : nullptr,
                                is_dir);
}

void ReadFsTask::FlushHistory() {
  // The sort is stable, so entries with the same stamp keep their merge order, which is path
  // order.
  std::stable_sort(removed_.begin(), removed_.end(), ByTimeStamp);
  for (auto& entry : inserted_) std::stable_sort(entry.second.begin(), entry.second.end(), ByTimeStamp);
  for (const std::unique_ptr<FileStat>& gone : removed_) {
    bool renamed = false;
    if (HasRealContent(*gone)) {
      // Only files with real content pair: an empty file would match every other empty file.
      auto found = inserted_.find(gone->sha1);
      if (found != inserted_.end()) {
        std::vector<std::unique_ptr<FileStat>>& list = found->second;
        // The latest new file with the same content and size.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
          if (HasRealContent(**it) && (*it)->length == gone->length) {
            AppendHistory(HistoryInfo::kCodeRenamed, gone->path, (*it)->path.c_str(),
                          (*it)->time_stamp, false);
            // std::next(it).base() is the forward iterator of the element that it points at.
            list.erase(std::next(it).base());
            renamed = true;
            break;
          }
        }
      }
    }
    if (!renamed) {
      // A deletion is stamped with the current time, not with the row's stamp.
      AppendHistory(HistoryInfo::kCodeDeleted, gone->path, nullptr, OsTimeInS(),
                    gone->type == TableFile::TYPE_DIR);
    }
  }
  // Insertions that paired with no removal are reported as added, grouped by digest.
  for (const auto& entry : inserted_) {
    for (const std::unique_ptr<FileStat>& made : entry.second) {
      AppendHistory(HistoryInfo::kCodeAdded, made->path, nullptr, made->time_stamp,
                    made->type == TableFile::TYPE_DIR);
    }
  }
  inserted_.clear();
  removed_.clear();  // written: a later batch of the task writes only its own
}

err_t ReadFsTask::MergeWithTable(FsVisitor* walk, IndexMonitor* index) {
  // A path the walk could not read may hold anything: neither its absence
  // from the listing nor what was listed below it before the failure says
  // what is on disk, so the rows at and below it are not compared at all.
  if (walk->IsUnknown("/")) {
    QN_LOG_WARN("Tree root(%s) cannot be read; no row is changed", root_.c_str());
    return ERR_OS_IO;
  }
  std::vector<std::unique_ptr<FileStat>>* disk = &walk->stats();
  // The filtering is skipped when every path could be read.
  if (!walk->unreadable().empty()) {
    disk->erase(std::remove_if(disk->begin(), disk->end(),
                               [walk](const std::unique_ptr<FileStat>& entry) {
                                 return walk->IsUnknown(entry->path);
                               }),
                disk->end());
  }
  std::vector<std::unique_ptr<FileStat>> rows;
  {
    // The rows are asked for in path order; both merges below need them in the same order as the
    // walk's records.
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
        file_uri_, kFileStatProjection, kFileStatProjectionCount, nullptr, "path"));
    while (cursor->MoveToNext()) {
      std::unique_ptr<FileStat> row(new FileStat(cursor.get()));
      if (walk->IsUnknown(row->path)) continue;
      rows.push_back(std::move(row));
    }
  }
  // The files whose digests the comparison below will ask for.
  std::vector<const FileStat*> jobs;
  // A dry run of the merge below, with the same comparisons, made only to list the digests in
  // advance: new regular files without a digest (unless read-only) and matched files that
  // NeedsDigest selects.
  for (size_t i = 0, j = 0; i < disk->size();) {
    FileStat* entry = (*disk)[i].get();
    int order = j < rows.size() ? entry->path.compare(rows[j]->path) : -1;
    if (order < 0) {
      if (mode_ != kScanModeReadOnly && IsRegular(*entry) && entry->sha1.empty()) {
        jobs.push_back(entry);
      }
      ++i;
    } else if (order == 0) {
      if (NeedsDigest(*entry, *rows[j])) jobs.push_back(entry);
      ++i;
      ++j;
    } else {
      ++j;
    }
  }
  // Workers are one fewer than the cores, at least 1 and at most 4. Example: 8 cores give 4, 2
  // cores give 1, and an unknown count (0) gives 1.
  unsigned cores = std::thread::hardware_concurrency();
  digests_.reset(new ScanDigests(
      root_, std::move(jobs),
      [this](const std::string& path, std::string* out) { return ComputeSha1(path, out); },
      static_cast<int>(std::min(4u, cores > 1 ? cores - 1 : 1u))));

  err_t result = ERR_SUCCESS;
  size_t next = 0;
  size_t next_row = 0;
  for (;;) {
    bool listing_done = next >= disk->size();
    bool table_done = next_row >= rows.size();
    if (listing_done && table_done) {
      result = ApplyBatch();
      break;
    }
    // On abort the loop ends without ApplyBatch: operations still queued are not written and no
    // history is flushed.
    if (IsAborted() || IsTreeAborted(tree_id_)) break;
    int order = 0;  // < 0: the entry comes first; > 0: the row does
    if (listing_done) {
      order = 1;
    } else if (table_done) {
      order = -1;
    } else {
      // Example: entry "/a/b" against row "/a/c" is negative, so /a/b is new on disk and the row
      // waits for the next entry.
      order = (*disk)[next]->path.compare(rows[next_row]->path);
    }
    if (order <= 0) {
      std::unique_ptr<FileStat> entry = std::move((*disk)[next++]);
      // Tells the index monitor which path is being handled and, once done, counts one more file.
      if (index != nullptr) index->SetIndexingFile(entry->path);
      // A file that cannot be read now is left for later; the scan goes on.
      if (order < 0) {
        (void)InsertFile(std::move(entry));
      } else {
        (void)UpdateFile(std::move(entry), std::move(rows[next_row++]));  // as above
      }
      if (index != nullptr) index->OnFileIndexed(1);
    } else {
      (void)RemoveFile(std::move(rows[next_row++]));  // 2 only for a row removed already
    }
  }
  // Released here, so a later HashWhole of this task computes its own digest instead of asking
  // this scan's workers.
  digests_.reset();
  FinishWriting();
  return result;
}

}  // namespace qn

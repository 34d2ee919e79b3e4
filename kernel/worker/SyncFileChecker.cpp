/*
 * Before a planned change is applied, compares the entry on disk with the target row the plan was
 * built from, then applies, re-plans or skips the change. Both check methods start from
 * IsFileConsistent. In a read-write sync any mismatch skips the change. In a read-only sync the
 * disk entry is examined further: a regular file whose data still matches the row is accepted with
 * the row refreshed. Otherwise the change is rebuilt through Replan with a new mask, sometimes
 * after RenameLocalFileToConflict has moved the local file aside.
 */
#include "kernel/worker/SyncFileChecker.h"

#include "kernel/platform/FileSha1.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/FileChange.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncFileOps.h"
#include "kernel/worker/SyncFileRename.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

namespace {

// Stats |path|; logs a failure (a missing entry included) at error level.
bool StatOrLog(const std::string& path, OsFileStat* out) {
  // OsStat gives 0 on success and kOsStatNotFound for a missing entry; any other nonzero result
  // gets the second message.
  int result = OsStat(path, out);
  if (result == 0) return true;
  QN_LOG_ERROR("OsFileStat(%s) fail : %s", path.c_str(),
               result == kOsStatNotFound ? "No such file or directory"
                                         : "Not a regular file or directory");
  return false;
}

// Null means no row, so callers treat a missing row like a removed one.
bool IsNormal(const FileStat* stat) {
  return stat != nullptr && stat->status == TableFile::STATUS_NORMAL;
}

// The target stat after its file was moved aside: type and status of |mask|.
void TakeTargetStateOfMask(FileStat* target, int mask) {
  if (target == nullptr) return;
  // Example: with both target bits cleared, as after a move to the conflict name, the row becomes
  // a removed regular file.
  target->status = (mask & kMaskTargetNormal) ? TableFile::STATUS_NORMAL
                                              : TableFile::STATUS_REMOVED;
  target->type = (mask & kMaskTargetDir) ? TableFile::TYPE_DIR : TableFile::TYPE_REG;
}

// An insert keeps its target bits whatever the re-plan says.
int KeepInsertTarget(int old_mask, int new_mask) {
  // Only the target bits are restored; the operation bits and kMaskData still come from new_mask.
  if ((old_mask & kMaskOperation) != kMaskInsert) return new_mask;
  return (new_mask & ~kMaskTargetBits) | (old_mask & kMaskTargetBits);
}

}  // namespace

bool IsFileConsistent(const std::string& full_path, const FileStat* expected) {
  OsFileStat disk;
  int result = OsStat(full_path, &disk);
  // A missing entry is not an error here; it is a state to compare against the row.
  if (result != 0 && result != kOsStatNotFound) {
    QN_LOG_ERROR("OsFileStat(%s) fail : %s", full_path.c_str(),
                 "Not a regular file or directory");
    return false;
  }
  bool missing = result == kOsStatNotFound;
  if (IsNormal(expected)) {
    if (missing) {
      QN_LOG_INFO("File(%s) should not be noent but is", full_path.c_str());
      return false;
    }
    if (disk.type != expected->type) {
      QN_LOG_INFO("File(%s)'s type should be (%d) but is (%d)", full_path.c_str(),
                  expected->type, disk.type);
      return false;
    }
    // Only regular files compare mtime and attributes; a directory of the right type passes as it
    // is.
    if (expected->type == TableFile::TYPE_REG) {
      if (IsMtimeChanged(expected->mtime, disk.mtime)) {
        QN_LOG_INFO("File(%s)'s mtime should be (%lld) but is (%lld)", full_path.c_str(),
                    static_cast<long long>(expected->mtime), static_cast<long long>(disk.mtime));
        return false;
      }
      if (IsAttrChanged(expected->attr, disk.attr)) {
        QN_LOG_INFO("File(%s)'s type should be (%x) but is (%x)", full_path.c_str(),
                    static_cast<unsigned>(expected->attr), static_cast<unsigned>(disk.attr));
        return false;
      }
    }
    return true;
  }
  // A removed or absent row is consistent only when nothing is on disk.
  if (missing) return true;
  QN_LOG_INFO("File(%s) should be noent but not", full_path.c_str());
  return false;
}

bool RenameLocalFileToConflict(const std::string& root, const std::string& relative_path) {
  std::string conflict_path;
  // When no conflict name can be made, nothing is moved.
  err_t result = MakeConflictFileName(&conflict_path, root, relative_path);
  if (result != ERR_SUCCESS) {
    QN_LOG_ERROR("MakeConflictFileName(%s) fail : %s", relative_path.c_str(),
                 ErrorText(result));
    return false;
  }
  return MoveToConflictPath(root, relative_path, conflict_path);
}

SyncFileChecker::SyncFileChecker(std::unique_ptr<Tree> local, std::unique_ptr<Tree> remote,
                                 std::unique_ptr<Sync> sync)
    : local_(std::move(local)), remote_(std::move(remote)), sync_(std::move(sync)) {}

SyncFileChecker::~SyncFileChecker() = default;

bool SyncFileChecker::IsReadOnly() const {
  // A checker without a Sync counts as read-write.
  return sync_ && sync_->permission() == TableSync::PERM_RDONLY;
}

bool SyncFileChecker::SameDataAsRow(const std::string& full_path, FileStat* target,
                                    bool* failed) {
  *failed = false;
  OsFileStat disk;
  // A stat failure or a non-file entry means different data, with |failed| left false.
  if (OsStat(full_path, &disk) != 0 || disk.type != kOsTypeFile) return false;
  // Equal length and unchanged mtime count as the same data without hashing; otherwise the SHA-1
  // decides.
  bool same = disk.length == target->length && !IsMtimeChanged(disk.mtime, target->mtime);
  if (!same) {
    std::string sha1;
    err_t result = FileSha1(full_path, &sha1);
    if (result != ERR_SUCCESS) {
      QN_LOG_ERROR("FileSha1(%s) fail : %s", full_path.c_str(), ErrorText(result));
      *failed = true;
      return false;
    }
    // An empty SHA-1 in the row never matches, so such a row always leads to re-planning.
    same = !target->sha1.empty() && sha1 == target->sha1;
  }
  if (!same) return false;
  QN_LOG_INFO("Meta change but data not change");
  // The row is rewritten from disk so the change goes ahead from the file as it is now; the disk
  // attr fills both attr and unix_attr.
  target->status = TableFile::STATUS_NORMAL;
  target->type = TableFile::TYPE_REG;
  target->mtime = disk.mtime;
  target->length = disk.length;
  target->attr = disk.attr;
  target->unix_attr = disk.attr;
  return true;
}

bool SyncFileChecker::CheckBeforeApply(std::unique_ptr<SyncFile>* slot) {
  SyncFile* change = slot != nullptr ? slot->get() : nullptr;
  if (change == nullptr || change->remote_stat() == nullptr) return false;
  // Nothing is looked at or moved for a path that may not be written.
  if (!IsWritableTreePath(change->local_root(), change->remote_stat()->path)) return false;
  FileStat* target = change->local_stat();
  const std::string full = TreeFilePath(change->local_root(), change->remote_stat()->path);
  // Consistent: the change is applied unchanged.
  if (IsFileConsistent(full, target)) return true;
  // Read-write: the local edit wins and the change is skipped.
  if (!IsReadOnly()) return false;

  OsFileStat disk;
  // A missing entry also returns false here, so a read-only change whose target vanished is
  // skipped, not re-planned.
  if (!StatOrLog(full, &disk)) return false;
  if (IsNormal(target) && target->type == TableFile::TYPE_REG && disk.type == kOsTypeFile) {
    bool failed = false;
    if (SameDataAsRow(full, target, &failed)) return true;
    // A hashing failure skips the change; a plain mismatch falls through to re-planning.
    if (failed) return false;
  }

  const int mask = change->mask();
  const bool source_normal = (mask & kMaskSourceNormal) != 0;
  const bool source_dir = (mask & kMaskSourceDir) != 0;
  const bool disk_file = disk.type == kOsTypeFile;
  bool moved_aside = false;
  int new_mask;
  // Example: a normal source over a regular file. The file goes to its conflict name and the
  // target bits are cleared, so the target counts as absent. kMaskData is then set for a source
  // file, so its data is sent, and cleared for a source directory.
  if (source_normal && disk_file) {
    if (!RenameLocalFileToConflict(change->local_root(), change->remote_stat()->path)) {
      QN_LOG_ERROR("RenameLocalFileToConflict fail");
      return false;
    }
    moved_aside = true;
    new_mask = mask & ~kMaskTargetBits;
    new_mask = source_dir ? (new_mask & ~kMaskData) : (new_mask | kMaskData);
  } else if (source_normal && source_dir) {
    // A source directory over a non-file entry: the target is taken as a normal directory, and no
    // data is sent.
    new_mask = (mask | kMaskTargetBits) & ~kMaskData;
  } else {
    // A normal source file over a directory, or a removed source.
    new_mask = mask & ~kMaskTargetNormal & ~kMaskData;
  }
  new_mask = KeepInsertTarget(mask, new_mask);
  // Only a moved-aside target has its row rewritten. Replan hands the same stat object on, so the
  // new change sees this state.
  if (moved_aside) TakeTargetStateOfMask(target, new_mask);
  return Replan(slot, new_mask);
}

bool SyncFileChecker::CheckRenameBeforeApply(SyncFileRename* rename) {
  if (rename == nullptr) return false;
  std::unique_ptr<SyncFile>& from = rename->from();
  std::unique_ptr<SyncFile>& to = rename->to();
  // A half is consistent only when it exists, has a source stat, has a writable path and matches
  // its row.
  auto consistent = [](const std::unique_ptr<SyncFile>& half) {
    return half && half->remote_stat() != nullptr &&
           IsWritableTreePath(half->local_root(), half->remote_stat()->path) &&
           IsFileConsistent(TreeFilePath(half->local_root(), half->remote_stat()->path),
                            half->local_stat());
  };
  bool from_ok = consistent(from);
  bool to_ok = consistent(to);
  // Read-write: the rename goes ahead only if both halves match, and nothing is re-planned.
  if (!IsReadOnly()) return from_ok && to_ok;

  if (!from_ok && from && from->remote_stat() != nullptr &&
      IsWritableTreePath(from->local_root(), from->remote_stat()->path)) {
    const std::string full = TreeFilePath(from->local_root(), from->remote_stat()->path);
    OsFileStat disk;
    if (!StatOrLog(full, &disk)) {
      // A stat failure, a missing entry included, drops the from half.
      from.reset();
    } else if (disk.type == kOsTypeFile && IsNormal(from->local_stat())) {
      bool failed = false;
      // A source file whose data matches the row keeps the half as it is, with its row refreshed.
      from_ok = SameDataAsRow(full, from->local_stat(), &failed);
      if (failed) {
        from.reset();
      } else if (!from_ok) {
        // Otherwise the half is re-planned with its target not normal and no data.
        Replan(&from, from->mask() & ~kMaskTargetNormal & ~kMaskData);
      }
    } else {
      Replan(&from, from->mask() & ~kMaskTargetNormal & ~kMaskData);
    }
    if (!from_ok) QN_LOG_INFO("RenameFrom is not consistent");
  }

  if (!to_ok && to && to->remote_stat() != nullptr &&
      IsWritableTreePath(to->local_root(), to->remote_stat()->path)) {
    const std::string full = TreeFilePath(to->local_root(), to->remote_stat()->path);
    OsFileStat disk;
    if (!StatOrLog(full, &disk)) {
      // A stat failure drops the to half.
      to.reset();
    } else if (disk.type == kOsTypeFile) {
      // A regular file at the destination is moved aside. The half is then re-planned to send data
      // with the target bits cleared, and that re-plan decides whether to_ok holds.
      if (RenameLocalFileToConflict(to->local_root(), to->remote_stat()->path)) {
        int mask = KeepInsertTarget(to->mask(), (to->mask() & ~kMaskTargetBits) | kMaskData);
        TakeTargetStateOfMask(to->local_stat(), mask);
        to_ok = Replan(&to, mask);
      } else {
        QN_LOG_ERROR("RenameLocalFileToConflict fail");
      }
    } else {
      // A non-file entry leaves to_ok false even after this re-plan.
      Replan(&to, KeepInsertTarget(to->mask(), to->mask() & ~kMaskTargetNormal & ~kMaskData));
    }
    if (!to_ok) {
      QN_LOG_INFO("RenameTo is not consistent");
      // A still-held from half that matched its row is re-planned to the
      // SYNC_FILE_FN_FR_UPDATE_META kind in place of its own mask.
      if (from_ok && from) Replan(&from, SYNC_FILE_FN_FR_UPDATE_META);
    }
  }
  // A dropped half leaves its flag false, so the rename is never applied as one then.
  return from_ok && to_ok;
}

bool SyncFileChecker::Replan(std::unique_ptr<SyncFile>* slot, int mask) {
  if (slot == nullptr || !*slot) return false;
  // The new change is built from the two owned trees and the mask alone; everything else is copied
  // from the old change below.
  std::unique_ptr<SyncFile> fresh = SyncFile::Create(*local_, *remote_, mask);
  if (!fresh) {
    slot->reset();
    return false;
  }
  SyncFile* old = slot->get();
  // These are pointer handoffs, so changes already made to the stats, such as a refreshed row,
  // carry over.
  fresh->SetLocalStat(old->local_stat());
  fresh->SetRemoteStat(old->remote_stat());
  fresh->SetLocalRoot(old->local_root());
  fresh->SetContentUri(old->content_uri());
  *slot = std::move(fresh);
  return true;
}

}  // namespace qn

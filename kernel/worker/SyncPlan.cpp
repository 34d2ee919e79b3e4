/*
 * Pure planning functions. SyncStateBits builds the target and source state bits. PlanSyncPair
 * compares the two clocks to choose pull or push and the operation, then applies the permission
 * and the backup role of the tree that would change. PlanReceivedChange decides the mask for a
 * pushed state on the receiving side.
 */
#include "kernel/worker/SyncPlan.h"

#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/VClock.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

namespace {

bool IsNormal(const FileStat& stat) { return stat.status == TableFile::STATUS_NORMAL; }
bool IsDir(const FileStat& stat) { return stat.type == TableFile::TYPE_DIR; }
bool IsRegular(const FileStat& stat) { return stat.type == TableFile::TYPE_REG; }

}  // namespace

// With no target the target bits stay zero, which is the insert form. For example, a normal
// directory source gives 0x03.
int SyncStateBits(const FileStat* target, const FileStat& source) {
  int bits = 0;
  if (IsDir(source)) bits |= kMaskSourceDir;
  if (IsNormal(source)) bits |= kMaskSourceNormal;
  if (target != nullptr) {
    if (IsDir(*target)) bits |= kMaskTargetDir;
    if (IsNormal(*target)) bits |= kMaskTargetNormal;
  }
  return bits;
}

// Example: a normal local file with an older clock, received against a normal regular file with a
// different SHA-1, gives 0x05, then 0x15, then 0x55.
int PlanReceivedChange(const FileStat* local, const FileStat& remote, int local_backup_type) {
  bool remote_normal = IsNormal(remote);
  // A backup destination ignores received removals. A backup source takes changes only to paths it
  // holds as normal rows.
  if (local_backup_type == TableTree::BACKUP_TYPE_DST && !remote_normal) return kNoChange;
  if (local_backup_type == TableTree::BACKUP_TYPE_SRC && (local == nullptr || !IsNormal(*local))) {
    return kNoChange;
  }
  int mask = SyncStateBits(local, remote);
  if (local != nullptr) {
    int order = local->vclock.Compare(remote.vclock);
    if (order == VClock::kOlder) {
      mask |= kMaskUpdate;
    } else if (order == VClock::kConflict) {
      mask |= kMaskConflict;
    } else {
      QN_LOG_INFO("Vclock equal or local Greater.");
      return kNoChange;
    }
  }
  // Equal hashes count only when they are not empty, so a pushed file with no hash always carries
  // data.
  bool same_file = local != nullptr && IsNormal(*local) && IsRegular(*local) &&
                   !remote.sha1.empty() && local->sha1 == remote.sha1;
  if (remote_normal && IsRegular(remote) && !same_file) mask |= kMaskData;
  return mask;
}

// Example: with no local row and a normal remote file, the result is a pull insert with mask 0x01
// | 0x40 = 0x41.
SyncPairPlan PlanSyncPair(const FileStat* local, const FileStat* remote, int permission,
                          int local_backup_type, int remote_backup_type) {
  SyncPairPlan plan;
  if (local == nullptr && remote == nullptr) return plan;

  int direction = kSyncNothing;
  int operation = kMaskInsert;
  if (local == nullptr) {
    direction = kSyncPull;
  } else if (remote == nullptr) {
    direction = kSyncPush;
  } else {
    switch (local->vclock.Compare(remote->vclock)) {
      case VClock::kEqual:
        // Equal clocks need nothing. Only regular files count as consistent, so a directory
        // returns an empty plan.
        if (IsRegular(*local)) {
          plan.consistent = true;
          plan.consistent_bytes = local->length;
        }
        return plan;
      case VClock::kNewer:
        direction = kSyncPush;
        operation = kMaskUpdate;
        break;
      case VClock::kOlder:
        direction = kSyncPull;
        operation = kMaskUpdate;
        break;
      // Every result other than equal, newer or older is planned as a conflict pulled from the
      // peer.
      default:
        direction = kSyncPull;
        operation = kMaskConflict;
        break;
    }
  }

  // The permission check comes after the direction is known, so a read-only sync still pulls and a
  // write-only sync still pushes.
  if (direction == kSyncPull && permission == TableSync::PERM_WRONLY) return plan;
  if (direction == kSyncPush && permission == TableSync::PERM_RDONLY) return plan;

  const FileStat* target = direction == kSyncPull ? local : remote;
  const FileStat* source = direction == kSyncPull ? remote : local;
  int target_tree_type = direction == kSyncPull ? local_backup_type : remote_backup_type;

  // A backup destination does not take removals. The path counts as consistent only while the
  // target is normal and the local row is a regular file.
  if (target_tree_type == TableTree::BACKUP_TYPE_DST && !IsNormal(*source)) {
    if (target != nullptr && IsNormal(*target) && local != nullptr && IsRegular(*local)) {
      plan.consistent = true;
      plan.consistent_bytes = target->length;
    }
    return plan;
  }
  // A backup source never takes inserts. When its row is removed, the path counts as consistent if
  // the source is normal and the remote row is a regular file.
  if (target_tree_type == TableTree::BACKUP_TYPE_SRC) {
    if (target == nullptr) return plan;
    if (!IsNormal(*target)) {
      if (IsNormal(*source) && remote != nullptr && IsRegular(*remote)) {
        plan.consistent = true;
        plan.consistent_bytes = source->length;
      }
      return plan;
    }
  }

  int mask = operation | SyncStateBits(target, *source);
  bool same_data = target != nullptr && IsNormal(*target) && IsRegular(*target) &&
                   !source->sha1.empty() && target->sha1 == source->sha1;
  // The data bit depends on the source not being a directory. PlanReceivedChange instead tests for
  // a regular file.
  if (!IsDir(*source) && IsNormal(*source) && !same_data) mask |= kMaskData;

  plan.direction = direction;
  plan.mask = mask;
  return plan;
}

}  // namespace qn

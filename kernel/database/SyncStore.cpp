/*
 * Turns sync records received from other devices into operations queued on an OperationList, and
 * reads or writes Sync, ShareSync and SyncMode rows directly. The insert, update and backup
 * functions check who sent a record (a device of this account, the sync's creator, or a device
 * that shares it) before queuing anything. DecideSyncPermUpdate decides, without touching the
 * database, how the stored permission and its restore value move; AppendNormalSyncUpdateOperation
 * turns that outcome into column writes, tree enabling, a condition and a post-process. The
 * condition classes delete trees when evaluated, and the post-process classes ask for a rescan
 * once the row is written.
 */
#include "kernel/database/SyncStore.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerHooks.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"

namespace qn {

namespace {

bool IsMobilePlatform(int platform) {
  return platform == kPlatformAndroid || platform == kPlatformIos;
}

// The Device row named by a creator record: its id, or -2 when there is none
// or the record may not name it. A plain record (|sender_is_mine| false) may
// not name this device or a device of this account as creator.
int ResolveCreator(const MsgDevice& creator, bool sender_is_mine) {
  // Callers treat -2 alone as a refusal and drop the whole record; an invalid or unknown uuid is
  // refused, and no Device row is made for it.
  if (!IsValidUuid(creator.uuid())) return -2;
  Selection where("%s = ?", "uuid");
  where.BindString(creator.uuid());
  std::unique_ptr<Device> row = Device::GetBy(where);
  if (row == nullptr) return -2;
  // Otherwise a plain record could store a sync whose device_id says it was created here, which
  // AppendNormalSyncUpdateOperation then treats as this device's own.
  if (!sender_is_mine && (row->id == TableDevice::LOCAL_DEVICE_ID || row->is_mine)) {
    QN_LOG_WARN("Refused creator(%s) of this account in a plain record", creator.uuid().c_str());
    return -2;
  }
  return row->id;
}

void AppendEnableLocalTrees(OperationList* list, int sync_id) {
  // Re-enables only this device's trees of the sync; it is queued before the sync's own update.
  UpdateOperation* op = list->NewUpdate(kTreeUri, "%s = %d AND %s = %d", "sync_id", sync_id,
                                        "device_id", TableDevice::LOCAL_DEVICE_ID);
  op->GetContentValues()->PutBool("is_enabled", true);
}

}  // namespace

SyncPermOutcome DecideSyncPermUpdate(const SyncPermInput& in) {
  // Starting from the stored values means any field left unwritten keeps them; callers write only
  // what the write_ flags name.
  SyncPermOutcome out;
  out.perm = in.stored_perm;
  out.restore = in.stored_restore;
  int mapped = MsgSyncPermToSyncPerm(in.record_perm);

  if (in.sender_is_creator) {
    if (!in.record_is_normal) {
      // The creator deleted the sync.
      if (in.stored_perm != TableSync::PERM_CREATOR_DELETE) {
        out.perm = TableSync::PERM_CREATOR_DELETE;
        out.write_perm = true;
        out.disconnect = true;
        out.changed = true;
      }
      return out;
    }
    // A removed row is revived only by a share record or by a device of this account.
    if ((in.from_share || in.sender_is_mine) && !in.stored_is_normal) {
      out.set_status_normal = true;
      out.changed = true;
    }
    if (!in.sender_is_mine) {
      // A sync shared with this device by another account: follow the grant.
      if (IsSyncPermChanged(in.stored_perm, in.record_perm)) {
        out.changed = true;
        out.perm = mapped;
        out.write_perm = true;
        if (in.record_perm == SP_DISCONNECT) {
          out.disconnect = true;
        } else if (in.stored_perm == TableSync::PERM_RDONLY && in.record_perm != SP_RDONLY) {
          out.refresh_if_writable = true;
        } else if (in.stored_perm == TableSync::PERM_TOKEN_DIFF) {
          out.enable_local_trees = true;
        }
      }
      return out;
    }
    // Example: stored PERM_RDONLY with restore PERM_RDWR and was_mine false gives permission
    // PERM_RDWR, restore PERM_RDONLY, and a refresh because the old permission was read-only.
    if (!(in.stored_perm == TableSync::PERM_RDWR && in.stored_restore == TableSync::PERM_RDWR)) {
      // The creator is of the account (again).
      bool moved = true;
      if (in.stored_perm == TableSync::PERM_TOKEN_DIFF) {
        out.perm = in.stored_restore;
        out.restore = TableSync::PERM_TOKEN_DIFF;
      } else if (in.stored_perm == TableSync::PERM_DISCONNECT) {
        out.perm = TableSync::PERM_RDWR;
        out.restore = TableSync::PERM_TOKEN_DIFF;
      } else if (in.stored_restore == -1) {
        out.perm = TableSync::PERM_RDWR;
        out.restore = in.stored_is_normal ? in.stored_perm : TableSync::PERM_TOKEN_DIFF;
      } else if (!in.was_mine) {
        out.perm = in.stored_restore;
        out.restore = in.stored_perm;
      } else {
        moved = false;
      }
      if (moved) out.changed = true;
      // When only the status changed, both values are written back as they were stored.
      if (out.changed) {
        out.write_perm = true;
        out.write_restore = true;
      }
      // The refresh and the tree enabling follow the stored permission even when nothing moved.
      if (in.stored_perm == TableSync::PERM_RDONLY) {
        out.refresh = true;
      } else if (in.stored_perm == TableSync::PERM_TOKEN_DIFF || !in.was_mine) {
        out.enable_local_trees = true;
      }
    }
    return out;
  }

  // Another device tells that the creator deleted the sync. Only a device of
  // the account, over the encrypted exchange, is believed: the creator of a
  // shared sync says so itself, and anyone could say it of another.
  if (in.record_has_perm && in.sender_is_mine &&
      mapped == TableSync::PERM_CREATOR_DELETE &&
      in.stored_perm != TableSync::PERM_CREATOR_DELETE) {
    out.perm = TableSync::PERM_CREATOR_DELETE;
    out.write_perm = true;
    out.disconnect = true;
    out.changed = true;
  }
  return out;
}

void AppendSyncInsertOperation(OperationList* list, const Device& sender, const MsgSync& sync,
                               bool from_share) {
  // Removed, disconnected and creator-deleted records insert nothing; a non-share record counts
  // only from a device of this account, and a share record only when it carries a permission.
  if (!sync.is_normal()) return;
  if (sync.perm() == SP_DISCONNECT || sync.perm() == SP_CREATOR_DELETE) return;
  bool is_backup = sync.type() == ST_BACKUP;
  if (is_backup && IsMobilePlatform(kThisPlatform)) return;
  if (!from_share && !sender.is_mine) return;
  if (from_share && !sync.has_perm()) return;
  // Backups live among the devices of one account only.
  if (is_backup && !sender.is_mine) return;
  if (!IsValidUuid(sync.uuid())) {
    QN_LOG_ERROR("Invalid sync uuid from device(%s)", sender.uuid.c_str());
    return;
  }

  // A record without a creator leaves NULL_DEVICE_ID, except a backup, which takes its sender as
  // creator.
  int creator = TableDevice::NULL_DEVICE_ID;
  if (sync.has_creator()) {
    creator = ResolveCreator(sync.creator(), sender.is_mine);
    if (creator == -2) {
      QN_LOG_ERROR("Should find Creator in database but not");
      return;
    }
  }
  if (is_backup) {
    QN_LOG_INFO("Insert Backup(%s)", sync.uuid().c_str());
    if (creator == TableDevice::NULL_DEVICE_ID) creator = sender.id;
  } else {
    QN_LOG_INFO("Insert Sync(%s)", sync.uuid().c_str());
  }

  ContentValues* values = list->NewInsert(kSyncUri, kConflictIgnore)->GetContentValues();
  values->PutString("name", sync.name(), true);
  values->PutInt("status", TableSync::STATUS_NORMAL);
  values->PutString("uuid", sync.uuid(), true);
  values->PutInt("type", MsgSyncTypeToSyncType(sync.type()));
  values->PutInt64("last_sync", -1);
  values->PutInt("device_id", creator);
  // A shared sync takes the granted permission; a sync of this account gets PERM_RDWR with
  // PERM_TOKEN_DIFF saved as its restore value.
  if (from_share) {
    values->PutInt("permission", MsgSyncPermToSyncPerm(sync.perm()));
  } else {
    values->PutInt("permission", TableSync::PERM_RDWR);
    values->PutInt("restore_share_perm", TableSync::PERM_TOKEN_DIFF);
  }
}

void AppendNormalSyncUpdateOperation(OperationList* list, const Device& sender, const Sync& stored,
                                     const MsgSync& sync, bool from_share, bool was_mine) {
  if (stored.device_id() == TableDevice::LOCAL_DEVICE_ID) {
    // Created here: only a device of another account ending its copy.
    if (sender.is_mine || sync.is_normal()) return;
    QN_LOG_INFO("Update Sync(%s)", sync.uuid().c_str());
    DeleteOperation* op =
        list->NewDelete(kShareSyncUri, " %s = %d AND %s = %d ", "device_id", sender.id,
                        "sync_id", stored.id());
    op->SetCondition(
        std::make_unique<DisconnectShareSyncInCreatorCondition>(stored.id(), sender.id));
    return;
  }

  Selection by_uuid(" %s = ? ", "uuid");
  by_uuid.BindString(stored.uuid());
  // The update stays owned here and reaches the list only when something changed; otherwise it is
  // freed on return.
  std::unique_ptr<UpdateOperation> update(new UpdateOperation(kSyncUri, by_uuid));
  ContentValues* values = update->GetContentValues();
  bool changed = false;

  // The creator is filled in only when the stored row has none; a refused creator drops the entire
  // update, permission changes included.
  if (stored.device_id() == TableDevice::NULL_DEVICE_ID && sync.has_creator()) {
    int creator = ResolveCreator(sync.creator(), sender.is_mine);
    if (creator == -2) {
      QN_LOG_ERROR("Should find Creator in database but not");
      return;
    }
    values->PutInt("device_id", creator);
    changed = true;
  }
  bool sender_is_creator = stored.device_id() == sender.id;
  // Only the creator, or a device of the account, may tell that the sync is
  // now shared.
  if (sync.type() == ST_SHARED && stored.type() == TableSync::TYPE_NORMAL &&
      (sender_is_creator || sender.is_mine)) {
    values->PutInt("type", TableSync::TYPE_SHARED);
    changed = true;
  }
  if (sender_is_creator && sync.is_normal() && sync.name() != stored.name()) {
    values->PutString("name", sync.name(), true);
    changed = true;
  }

  SyncPermInput in;
  in.stored_perm = stored.permission();
  in.stored_restore = stored.restore_share_perm();
  in.stored_is_normal = stored.is_normal();
  in.sender_is_creator = sender_is_creator;
  in.sender_is_mine = sender.is_mine;
  in.was_mine = was_mine;
  in.from_share = from_share;
  in.record_is_normal = sync.is_normal();
  in.record_has_perm = sync.has_perm();
  in.record_perm = sync.perm();
  SyncPermOutcome out = DecideSyncPermUpdate(in);

  if (out.set_status_normal) values->PutInt("status", TableSync::STATUS_NORMAL);
  if (out.write_perm) values->PutInt("permission", out.perm);
  if (out.write_restore) values->PutInt("restore_share_perm", out.restore);
  changed = changed || out.changed;
  if (out.enable_local_trees) AppendEnableLocalTrees(list, stored.id());

  QN_LOG_INFO("Update Sync(%s)", sync.uuid().c_str());
  if (!changed) return;
  // The condition deletes every tree of this sync, on any device.
  if (out.disconnect) {
    update->SetCondition(std::make_unique<DisconnectShareSyncInNotCreatorCondition>(stored.id()));
  }
  // A rescan must read the new permission, so it is asked for once the row
  // has been written.
  if (out.refresh_if_writable) {
    update->SetPostProcess(std::make_unique<ShareSyncChangeFromPermRdonly>(stored.id()));
  } else if (out.refresh) {
    update->SetPostProcess(std::make_unique<RefreshSyncTreesPostProcess>(stored.id()));
  }
  list->Add(update.release());
}

void AppendBackupUpdateOpertion(OperationList* list, const Sync& stored, const MsgSync& sync) {
  // Only backups created here are updated; nothing is queued when name, status and type all
  // already match.
  if (stored.device_id() != TableDevice::LOCAL_DEVICE_ID) return;
  int type = MsgSyncTypeToSyncType(sync.type());
  if (sync.name() == stored.name() && sync.is_normal() == stored.is_normal() &&
      type == stored.type()) {
    return;
  }
  QN_LOG_INFO("Update Backup(%s)", sync.uuid().c_str());
  Selection by_uuid(" %s = ? ", "uuid");
  by_uuid.BindString(stored.uuid());
  UpdateOperation* op = list->NewUpdateWithSelection(kSyncUri, by_uuid);
  ContentValues* values = op->GetContentValues();
  values->PutString("name", sync.name(), true);
  values->PutInt("status",
                 sync.is_normal() ? TableSync::STATUS_NORMAL : TableSync::STATUS_REMOVED);
  values->PutInt("type", type);
  // A removal also deletes this device's trees of the backup through the condition.
  if (!sync.is_normal()) op->SetCondition(std::make_unique<RemoveBackupCondition>(stored.id()));
}

void AppendBackupSyncModeOperation(OperationList* list, const Sync& stored, const MsgSync& sync) {
  if (sync.sync_mode_size() == 0) return;
  // The source is the backup's normal source tree held by a device other than this one; without
  // one, no mode is changed.
  Selection source_where("%s = %d AND %s = %d AND %s = %d AND %s != %d", "sync_id", stored.id(),
                         "backup_type", TableTree::BACKUP_TYPE_SRC, "status",
                         TableTree::STATUS_NORMAL, "device_id", TableDevice::LOCAL_DEVICE_ID);
  int source_id = GetContentResolver()->QueryIntWithSelection(kTreeUri, "id", -1, &source_where);
  if (source_id == -1) return;
  for (const MsgBackupSyncMode& entry : sync.sync_mode()) {
    if (!IsValidUuid(entry.uuid())) continue;
    Selection dst_where("%s = ? AND %s = %d AND %s = %d AND %s = %d", "uuid", "sync_id",
                        stored.id(), "backup_type", TableTree::BACKUP_TYPE_DST, "status",
                        TableTree::STATUS_NORMAL);
    dst_where.BindString(entry.uuid());
    int dst_id = GetContentResolver()->QueryIntWithSelection(kTreeUri, "id", -1, &dst_where);
    if (dst_id == -1) continue;
    int new_mode = MsgSyncModeToSyncMode(entry.mode());
    int new_time = entry.has_sync_time() ? entry.sync_time() : TableSyncMode::NO_SYNC_TIME;
    // GetSyncMode always sets the mode, from the row or its default; time stays NO_SYNC_TIME
    // unless the stored mode is a timer.
    int mode = 0;
    int time = TableSyncMode::NO_SYNC_TIME;
    GetSyncMode(dst_id, TableTree::BACKUP_TYPE_DST, source_id, &mode, &time);
    // Times are compared only when both modes are timers: stored timer at 3600 against a record's
    // timer at 3600 queues nothing, against 1800 queues a replace.
    bool differs = mode != new_mode || (mode == TableSyncMode::SYNC_MODE_TIMER &&
                                        new_mode == TableSyncMode::SYNC_MODE_TIMER &&
                                        time != new_time);
    if (!differs) continue;
    ContentValues* values = list->NewInsert(kSyncModeUri, kConflictReplace)->GetContentValues();
    values->PutInt("local_tree_id", dst_id);
    values->PutInt("remote_tree_id", source_id);
    values->PutInt("sync_mode", new_mode);
    values->PutInt("sync_time", new_time);
  }
}

bool IsSyncCreatedBy(int sync_id, int device_id) {
  Selection where("%s = %d AND %s = %d", "id", sync_id, "device_id", device_id);
  // False both for a missing row (-1) and for one whose status is not normal.
  return GetContentResolver()->QueryIntWithSelection(kSyncUri, "status", -1, &where) ==
         TableSync::STATUS_NORMAL;
}

err_t SetSyncMode(int local_tree_id, int remote_tree_id, int sync_mode, int sync_time) {
  ContentValues values;
  values.PutInt("local_tree_id", local_tree_id);
  values.PutInt("remote_tree_id", remote_tree_id);
  values.PutInt("sync_mode", sync_mode);
  values.PutInt("sync_time", sync_time);
  if (GetContentResolver()->Insert(kSyncModeUri, values, kConflictReplace) < 0) {
    QN_LOG_ERROR("Insert SyncMode(%d, %d) fail", local_tree_id, remote_tree_id);
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

void GetSyncMode(int local_tree_id, int local_backup_type, int remote_tree_id, int* sync_mode,
                 int* sync_time) {
  const char* projection[] = {"sync_mode", "sync_time"};
  Selection where("%s = %d AND %s = %d", "local_tree_id", local_tree_id, "remote_tree_id",
                  remote_tree_id);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kSyncModeUri, projection, 2, &where, nullptr));
  // The time is written only for a stored timer row and a non-null pointer; otherwise the caller's
  // value stays.
  if (cursor->MoveToNext()) {
    *sync_mode = cursor->GetInt(0);
    if (*sync_mode == TableSyncMode::SYNC_MODE_TIMER && sync_time != nullptr) {
      *sync_time = cursor->GetInt(1);
    }
    return;
  }
  *sync_mode = local_backup_type != TableTree::BACKUP_TYPE_NONE ? TableSyncMode::SYNC_MODE_MANUAL
                                                                  : TableSyncMode::SYNC_MODE_AUTO;
}

namespace {

void PutShareSyncPerm(ContentValues* values, int device_id, int sync_id, int sync_perm) {
  values->PutInt("device_id", device_id);
  values->PutInt("sync_id", sync_id);
  values->PutInt("sync_perm", sync_perm);
}

}  // namespace

void AppendShareSyncPermOperation(OperationList* list, int device_id, int sync_id,
                                  int sync_perm) {
  PutShareSyncPerm(list->NewInsert(kShareSyncUri, kConflictReplace)->GetContentValues(),
                   device_id, sync_id, sync_perm);
}

err_t SetShareSyncPerm(int device_id, int sync_id, int sync_perm) {
  ContentValues values;
  PutShareSyncPerm(&values, device_id, sync_id, sync_perm);
  if (GetContentResolver()->Insert(kShareSyncUri, values, kConflictReplace) < 0) {
    QN_LOG_ERROR("Insert ShareSync(%d, %d) fail", device_id, sync_id);
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

err_t GetShareSyncPerm(int device_id, int sync_id, int* perm) {
  int value;
  // Another device's permission comes from its ShareSync grant; this device's comes from the Sync
  // row itself and only while that row is normal, with a different error for each miss.
  if (device_id != TableDevice::LOCAL_DEVICE_ID) {
    Selection where("%s = %d AND %s = %d", "device_id", device_id, "sync_id", sync_id);
    value = GetContentResolver()->QueryIntWithSelection(kShareSyncUri, "sync_perm", -1, &where);
    if (value == -1) {
      QN_LOG_ERROR("Noent ShareSync(%d, %d)", device_id, sync_id);
      return ERR_SHARE_SYNC_NOENT;
    }
  } else {
    Selection where("%s = %d AND %s = %d", "id", sync_id, "status", TableSync::STATUS_NORMAL);
    value = GetContentResolver()->QueryIntWithSelection(kSyncUri, "permission", -1, &where);
    if (value == -1) {
      QN_LOG_ERROR("Noent ShareSync(%d, %d)", device_id, sync_id);
      return ERR_SYNC_NOENT;
    }
  }
  if (perm != nullptr) *perm = value;
  return ERR_SUCCESS;
}

void UpdateLastSyncTime(int sync_id) {
  ContentValues values;
  values.PutInt64("last_sync", OsTimeInS());
  // Only a normal sync is stamped; a removed one keeps its last time.
  Selection where("%s = %d AND %s = %d", "id", sync_id, "status", TableSync::STATUS_NORMAL);
  GetContentResolver()->UpdateWithSelection(kSyncUri, values, &where);
}

bool DisconnectShareSyncInCreatorCondition::Evaluate(ContentOperation* /*operation*/) {
  // Deletes only the named device's trees of this sync.
  DeleteTreesWhere(Selection("%s = %d AND %s = %d", "sync_id", sync_id_, "device_id", device_id_));
  return true;
}

bool DisconnectShareSyncInNotCreatorCondition::Evaluate(ContentOperation* /*operation*/) {
  DeleteTreesWhere(Selection("%s = %d", "sync_id", sync_id_));
  return true;
}

void ShareSyncChangeFromPermRdonly::PostProcess() {
  // The permission is read again after the row was written, so the rescan is asked for only when
  // the new permission allows writing.
  int perm = Sync::GetPermById(sync_id_);
  if (perm == TableSync::PERM_WRONLY || perm == TableSync::PERM_RDWR) {
    IssueRefreshWithSyncId(sync_id_);
  }
}

void RefreshSyncTreesPostProcess::PostProcess() { IssueRefreshWithSyncId(sync_id_); }

bool RemoveBackupCondition::Evaluate(ContentOperation* /*operation*/) {
  // Only this device's trees of the backup are deleted.
  DeleteTreesWhere(Selection("%s = %d AND %s = %d", "sync_id", sync_id_, "device_id",
                             TableDevice::LOCAL_DEVICE_ID));
  return true;
}

}  // namespace qn

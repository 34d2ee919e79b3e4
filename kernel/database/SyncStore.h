// Syncs reported by peers becoming or changing Sync rows, with the
// permission that this device holds on each; the modes of backup tree
// pairs; and the small reads and writes of the SyncMode, ShareSync and Sync
// tables.
#ifndef QN_DATABASE_SYNC_STORE_H_
#define QN_DATABASE_SYNC_STORE_H_

#include "kernel.pb.h"
#include "kernel/database/OperationCondition.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class Device;
class OperationList;
class Sync;

// What the permission of a sync held here, but created elsewhere, becomes
// when its creator or another device reports it. Pure: no database access.
struct SyncPermInput {
  int stored_perm = 3;      // Sync.permission
  int stored_restore = -1;  // Sync.restore_share_perm
  bool stored_is_normal = true;
  bool sender_is_creator = false;
  bool sender_is_mine = false;  // proved by the request (account key)
  bool was_mine = true;         // the sender was of the account before
  bool from_share = false;
  bool record_is_normal = true;
  bool record_has_perm = false;
  int record_perm = SP_RDONLY;  // MsgSyncPerm; SP_RDONLY when absent
};

struct SyncPermOutcome {
  bool changed = false;
  bool write_perm = false;     // permission = perm
  bool write_restore = false;  // restore_share_perm = restore
  int perm = 0;
  int restore = 0;
  bool set_status_normal = false;
  // Remove every tree of the sync before the row is updated.
  bool disconnect = false;
  // After the update: rescan the sync's trees when it is now writable.
  bool refresh_if_writable = false;
  // After the update: rescan the sync's trees.
  bool refresh = false;
  // Enable the sync's local trees (queued before the update).
  bool enable_local_trees = false;
};

SyncPermOutcome DecideSyncPermUpdate(const SyncPermInput& in);

// Queueing operations for a record from |sender|. sender.is_mine must say
// whether the request carrying the record proved the account (it was
// encrypted with the account key), not what the table says.
void AppendSyncInsertOperation(OperationList* list, const Device& sender, const MsgSync& sync,
                               bool from_share);
void AppendNormalSyncUpdateOperation(OperationList* list, const Device& sender, const Sync& stored,
                                     const MsgSync& sync, bool from_share, bool was_mine);
void AppendBackupUpdateOpertion(OperationList* list, const Sync& stored, const MsgSync& sync);
void AppendBackupSyncModeOperation(OperationList* list, const Sync& stored, const MsgSync& sync);

// Whether the normal sync |sync_id| was created by |device_id|.
bool IsSyncCreatedBy(int sync_id, int device_id);
// Insert or replace; ERR_SUCCESS or ERR_CONTENT.
err_t SetSyncMode(int local_tree_id, int remote_tree_id, int sync_mode, int sync_time);
// The pair's stored mode (and its time for a timed pair, when |sync_time| is
// not null); without a row SYNC_MODE_MANUAL for a backup tree, else
// SYNC_MODE_AUTO.
void GetSyncMode(int local_tree_id, int local_backup_type, int remote_tree_id, int* sync_mode,
                 int* sync_time);
// Insert or replace; ERR_SUCCESS or ERR_CONTENT.
err_t SetShareSyncPerm(int device_id, int sync_id, int sync_perm);
// The same insert or replace, queued in |list|.
void AppendShareSyncPermOperation(OperationList* list, int device_id, int sync_id,
                                  int sync_perm);
// Device 0: the normal sync's own permission (ERR_SYNC_NOENT when none);
// another device: its ShareSync row (ERR_SHARE_SYNC_NOENT when none).
err_t GetShareSyncPerm(int device_id, int sync_id, int* perm);
// last_sync = now (seconds) on the normal sync.
void UpdateLastSyncTime(int sync_id);

// Removes the trees of one device of a sync, then lets its operation run.
class DisconnectShareSyncInCreatorCondition : public OperationCondition {
 public:
  DisconnectShareSyncInCreatorCondition(int sync_id, int device_id)
      : sync_id_(sync_id), device_id_(device_id) {}
  bool Evaluate(ContentOperation* operation) override;

 private:
  int sync_id_;
  int device_id_;
};

// Removes every tree of a sync, then lets its operation run.
class DisconnectShareSyncInNotCreatorCondition : public OperationCondition {
 public:
  explicit DisconnectShareSyncInNotCreatorCondition(int sync_id) : sync_id_(sync_id) {}
  bool Evaluate(ContentOperation* operation) override;

 private:
  int sync_id_;
};

// Rescans the sync's trees when its permission is now PERM_WRONLY or PERM_RDWR.
class ShareSyncChangeFromPermRdonly : public OperationPostProcess {
 public:
  explicit ShareSyncChangeFromPermRdonly(int sync_id) : sync_id_(sync_id) {}
  void PostProcess() override;

 private:
  int sync_id_;
};

// Rescans the sync's trees once the operation has run, so that the scan
// reads the changed row.
class RefreshSyncTreesPostProcess : public OperationPostProcess {
 public:
  explicit RefreshSyncTreesPostProcess(int sync_id) : sync_id_(sync_id) {}
  void PostProcess() override;

 private:
  int sync_id_;
};

// Removes the local trees of a backup, then lets its operation run.
class RemoveBackupCondition : public OperationCondition {
 public:
  explicit RemoveBackupCondition(int sync_id) : sync_id_(sync_id) {}
  bool Evaluate(ContentOperation* operation) override;

 private:
  int sync_id_;
};

}  // namespace qn

#endif  // QN_DATABASE_SYNC_STORE_H_

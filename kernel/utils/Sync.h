// Syncs: named sets of trees that devices keep identical. One Sync row each;
// rows are never deleted, only marked removed. Backups (Backup.h) and shared
// syncs are syncs of other kinds.
#ifndef QN_UTILS_SYNC_H_
#define QN_UTILS_SYNC_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ICursor2;
struct SyncInfo;

// A copy of one Sync row. Objects built by the queries are new heap objects
// owned by the caller.
class Sync {
 public:
  Sync();
  virtual ~Sync();

  // The row's type: TableSync::TYPE_NORMAL, TYPE_BACKUP or TYPE_SHARED.
  virtual int type() const = 0;

  // Queries (status 1 unless said otherwise).
  static bool ExistsById(int id);
  // Its id, or -1.
  static int GetIdByUuid(const std::string& uuid);
  static Sync* GetById(int id);
  static Sync* GetByUuidAnyStatus(const std::string& uuid);
  // The first row matching |where| (any status).
  static Sync* GetBy(const Selection& where);
  // A normal sync that is not a backup.
  static Sync* GetNonBackupById(int id);
  // Appends one object per normal sync that is not a backup (|out| is not
  // cleared).
  static void QueryAll(std::vector<Sync*>* out);
  // Its permission, or -1.
  static int GetPermById(int id);
  // Builds an object from a row of the columns of kProjection.
  static Sync* NewFromCursor(ICursor2* cursor);

  // Creates a new sync of this kind, created here with permission PERM_RDWR. On
  // success the object holds the new id and uuid.
  err_t Create(const std::string& name);
  // Marks the sync and its trees removed and disconnects its shares.
  static err_t DeleteById(int sync_id);

  // Fills the kernel API's record; false when the creator's Device row is
  // missing.
  bool ToSyncInfo(SyncInfo* out);
  // Fills the wire record: uuid, name, type, is_normal, perm and, when
  // recorded, the creator.
  void ToMsgSync(MsgSync* out) const;

  int id() const { return id_; }
  const std::string& uuid() const { return uuid_; }
  const std::string& name() const { return name_; }
  int64_t last_sync() const { return last_sync_; }
  bool is_normal() const { return is_normal_; }
  int device_id() const { return device_id_; }
  int permission() const { return permission_; }
  int restore_share_perm() const { return restore_share_perm_; }

  // The columns of kProjection, in their order.
  enum Column {
    kColId,
    kColUuid,
    kColName,
    kColLastSync,
    kColStatus,
    kColType,
    kColDeviceId,
    kColPermission,
    kColRestoreSharePerm,
    kColumnCount
  };
  // id, uuid, name, last_sync, status, type, device_id, permission,
  // restore_share_perm.
  static const char* const kProjection[kColumnCount];

 protected:
  int id_ = -1;
  std::string uuid_;
  std::string name_;
  int64_t last_sync_ = -1;
  bool is_normal_ = true;
  int device_id_ = 0;
  int permission_ = 3;
  int restore_share_perm_ = -1;

 private:
  Sync(const Sync&) = delete;
  Sync& operator=(const Sync&) = delete;
};

class NormalSync : public Sync {
 public:
  int type() const override;
};

class ShareSync : public Sync {
 public:
  int type() const override;
};

// TableSync::PERM_CREATOR_DELETE, PERM_TOKEN_DIFF and PERM_DISCONNECT.
bool IsSyncPermDisconnected(int permission);
// 1, 2 and 3 unchanged; any other value -1.
int SyncTypeToApiType(int type);

}  // namespace qn

#endif  // QN_UTILS_SYNC_H_

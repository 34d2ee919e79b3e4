/*
 * Loads and stores sync rows through the content resolver. Most queries build a Selection limited
 * to normal status. NewFromCursor turns a row read with kProjection into a NormalSync, ShareSync
 * or Backup according to its type column, and every returned pointer belongs to the caller. Create
 * inserts a row for this object's type. DeleteById removes a sync's trees, disconnects its share
 * rows, then marks the sync removed. ToSyncInfo and ToMsgSync copy a loaded sync into its API and
 * wire forms, looking up the creator device.
 */
#include "kernel/utils/Sync.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Backup.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/DeviceInfo.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/SyncInfo.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeInfo.h"

namespace qn {

// NewFromCursor reads columns by their kCol indices, so the order of names here must match those
// indices.
const char* const Sync::kProjection[Sync::kColumnCount] = {"id",     "uuid",      "name",
                                          "last_sync", "status", "type",
                                          "device_id", "permission", "restore_share_perm"};

namespace {

Sync* QueryFirst(const Selection& where) {
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kSyncUri, Sync::kProjection, Sync::kColumnCount, &where, nullptr));
  // Only the first matching row is read; the result is null when no row matches.
  return cursor->MoveToNext() ? Sync::NewFromCursor(cursor.get()) : nullptr;
}

Selection NormalById(int id) {
  return Selection("%s = %d AND %s = %d", "id", id, "status", TableSync::STATUS_NORMAL);
}

}  // namespace

Sync::Sync() = default;

Sync::~Sync() = default;

Sync* Sync::NewFromCursor(ICursor2* cursor) {
  std::unique_ptr<Sync> sync;
  // Any type other than normal or shared, including unknown values, becomes a Backup.
  switch (cursor->GetInt(kColType)) {
    case TableSync::TYPE_NORMAL:
      sync = std::make_unique<NormalSync>();
      break;
    case TableSync::TYPE_SHARED:
      sync = std::make_unique<ShareSync>();
      break;
    default:
      sync = std::make_unique<Backup>();
      break;
  }
  sync->id_ = cursor->GetInt(kColId);
  const char* uuid = cursor->GetString(kColUuid);
  // Null text columns become empty strings.
  sync->uuid_ = uuid != nullptr ? uuid : "";
  const char* name = cursor->GetString(kColName);
  sync->name_ = name != nullptr ? name : "";
  sync->last_sync_ = cursor->GetInt64(kColLastSync);
  // Only whether the status is normal is kept, not the exact status.
  sync->is_normal_ = cursor->GetInt(kColStatus) == TableSync::STATUS_NORMAL;
  sync->device_id_ = cursor->GetInt(kColDeviceId);
  sync->permission_ = cursor->GetInt(kColPermission);
  sync->restore_share_perm_ = cursor->GetInt(kColRestoreSharePerm);
  return sync.release();  // the caller owns the new object
}

bool Sync::ExistsById(int id) {
  Selection where = NormalById(id);
  const char* projection[] = {"id"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kSyncUri, projection, 1, &where, nullptr));
  // True when at least one normal row has this id.
  return cursor->MoveToNext();
}

int Sync::GetIdByUuid(const std::string& uuid) {
  // The uuid is bound as a parameter, not formatted into the text; the result is -1 when no normal
  // row matches.
  Selection where("%s = ? AND %s = %d", "uuid", "status", TableSync::STATUS_NORMAL);
  where.BindString(uuid);
  return GetContentResolver()->QueryIntWithSelection(kSyncUri, "id", -1, &where);
}

Sync* Sync::GetById(int id) { return QueryFirst(NormalById(id)); }

// No status filter, so removed syncs are found too.
Sync* Sync::GetByUuidAnyStatus(const std::string& uuid) {
  Selection where("%s = ?", "uuid");
  where.BindString(uuid);
  return QueryFirst(where);
}

Sync* Sync::GetBy(const Selection& where) { return QueryFirst(where); }

Sync* Sync::GetNonBackupById(int id) {
  // Only normal rows that are not of backup type.
  return QueryFirst(Selection("%s = %d AND %s = %d AND %s != %d", "id", id, "status",
                              TableSync::STATUS_NORMAL, "type", TableSync::TYPE_BACKUP));
}

void Sync::QueryAll(std::vector<Sync*>* out) {
  Selection where("%s = %d AND %s != %d", "status", TableSync::STATUS_NORMAL, "type",
                  TableSync::TYPE_BACKUP);
  // Each pushed Sync belongs to the caller; out is appended to, not cleared.
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kSyncUri, kProjection, kColumnCount, &where, nullptr));
  while (cursor->MoveToNext()) out->push_back(NewFromCursor(cursor.get()));
}

int Sync::GetPermById(int id) {
  Selection where = NormalById(id);
  const char* projection[] = {"permission"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kSyncUri, projection, 1, &where, nullptr));
  // A missing or non-normal sync gives -1 and an error log.
  if (!cursor->MoveToNext()) {
    QN_LOG_ERROR("Noent Sync(%d)", id);
    return -1;
  }
  return cursor->GetInt(0);
}

err_t Sync::Create(const std::string& name) {
  // The name and uuid are set on this object before the insert; the other fields are set only
  // after it succeeds.
  name_ = name;
  OsGenUuid(&uuid_);
  ContentValues values(8);
  values.PutString("name", name_, false);
  // type() is virtual, so the row records the subclass's type.
  values.PutInt("type", type());
  values.PutInt("status", TableSync::STATUS_NORMAL);
  values.PutInt("device_id", TableDevice::LOCAL_DEVICE_ID);
  values.PutInt("permission", TableSync::PERM_RDWR);
  values.PutInt("restore_share_perm", -1);
  values.PutString("uuid", uuid_, false);
  values.PutInt64("last_sync", -1);
  // A row id of 0 or less counts as failure.
  int row_id = GetContentResolver()->Insert(kSyncUri, values, kConflictNone);
  if (row_id <= 0) {
    QN_LOG_ERROR("Insert new sync fail.");
    return ERR_CONTENT;
  }
  id_ = row_id;
  is_normal_ = true;
  device_id_ = TableDevice::LOCAL_DEVICE_ID;
  permission_ = TableSync::PERM_RDWR;
  restore_share_perm_ = -1;
  last_sync_ = -1;
  QN_LOG_INFO("Sync::Create(%s)", name_.c_str());
  return ERR_SUCCESS;
}

err_t Sync::DeleteById(int sync_id) {
  // Looked up without a status filter, so a missing sync and an already removed one both give
  // ERR_SYNC_NOENT.
  std::unique_ptr<Sync> sync(QueryFirst(Selection("%s = %d", "id", sync_id)));
  if (sync == nullptr || !sync->is_normal()) return ERR_SYNC_NOENT;

  // Trees go first, then share rows are disconnected, then the sync row is marked removed. If the
  // final update fails, ERR_CONTENT is returned with the earlier steps already applied.
  DeleteTreesWhere(Selection("%s = %d", "sync_id", sync_id));

  ContentValues share(1);
  share.PutInt("sync_perm", TableSync::PERM_DISCONNECT);
  Selection of_sync("%s = %d", "sync_id", sync_id);
  GetContentResolver()->UpdateWithSelection(kShareSyncUri, share, &of_sync);

  ContentValues removed(1);
  removed.PutInt("status", TableSync::STATUS_REMOVED);
  Selection by_id("%s = %d", "id", sync_id);
  // Exactly one row must change.
  if (GetContentResolver()->UpdateWithSelection(kSyncUri, removed, &by_id) != 1) {
    QN_LOG_ERROR("Update Sync to remove fail.");
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

bool Sync::ToSyncInfo(SyncInfo* out) {
  out->sync_id = id_;
  out->sync_uuid = uuid_;
  out->sync_name = name_;
  out->last_sync = last_sync_;
  out->sync_perm = SyncPermToApiSyncPerm(permission_);
  // share_devices and trees are cleared so that a reused SyncInfo holds only this sync.
  out->share_devices.clear();

  std::unique_ptr<Device> creator = Device::GetById(device_id_);
  // Returns false when the creator device is missing; out keeps the fields set so far.
  if (creator == nullptr) return false;
  // A shared sync counts as a share only when its creator is not is_mine.
  out->is_share = type() == TableSync::TYPE_SHARED && !creator->is_mine;
  creator->ToDeviceInfo(&out->creator);

  out->trees.clear();
  std::vector<Tree*> found;
  Tree::QueryBySyncId(id_, &found);
  // Wrapping the raw pointers frees every Tree on return, including trees whose ToTreeInfo fails;
  // those trees are left out of the list.
  const std::vector<std::unique_ptr<Tree>> trees(found.begin(), found.end());
  for (const std::unique_ptr<Tree>& tree : trees) {
    TreeInfo info;
    if (tree->ToTreeInfo(&info) == ERR_SUCCESS) out->trees.push_back(info);
  }

  // Share devices are listed only for syncs whose creator is the local device.
  if (device_id_ != TableDevice::LOCAL_DEVICE_ID) return true;

  Selection of_sync("%s = %d", "sync_id", id_);
  const char* projection[] = {"device_id", "sync_perm"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kShareSyncUri, projection, 2, &of_sync, nullptr));
  while (cursor->MoveToNext()) {
    std::unique_ptr<Device> device = Device::GetById(cursor->GetInt(0));
    // Missing devices and is_mine devices are skipped.
    if (device == nullptr || device->is_mine) continue;
    ShareDeviceInfo share;
    device->ToDeviceInfo(&share.device);
    share.sync_perm = SharePermToApiSharePerm(cursor->GetInt(1));
    out->share_devices.push_back(share);
  }
  return true;
}

void Sync::ToMsgSync(MsgSync* out) const {
  out->set_uuid(uuid_);
  out->set_name(name_);
  out->set_type(SyncTypeToMsgSyncType(type()));
  out->set_is_normal(is_normal_);
  out->set_perm(SyncPermToMsgSyncPerm(permission_));
  // The creator is left unset when the sync has no device or the device is not found.
  if (device_id_ != TableDevice::NULL_DEVICE_ID) {
    std::unique_ptr<Device> creator = Device::GetById(device_id_);
    if (creator != nullptr) creator->ToMsgDevice(out->mutable_creator());
  }
}

int NormalSync::type() const { return TableSync::TYPE_NORMAL; }

int ShareSync::type() const { return TableSync::TYPE_SHARED; }

// Three permission values count as disconnected.
bool IsSyncPermDisconnected(int permission) {
  return permission == TableSync::PERM_CREATOR_DELETE ||
         permission == TableSync::PERM_TOKEN_DIFF || permission == TableSync::PERM_DISCONNECT;
}

int SyncTypeToApiType(int type) {
  // Types from normal through shared pass through unchanged; any other value maps to -1.
  return type >= TableSync::TYPE_NORMAL && type <= TableSync::TYPE_SHARED ? type : -1;
}

}  // namespace qn

/*
 * Builds the outgoing MsgDevice record: identity fields come from Config, everything else from
 * Selection queries on the Sync, Tree, SyncMode and ShareSync tables through the content resolver,
 * each row read appended as a message. The sync-listing functions add one MsgSync per row and then
 * fill its trees through SetTreesInMsgSync or the backup tree functions, which in turn call
 * SetSyncModeInMsgSync for each live source/destination pair. Sync and Tree queries share fixed
 * leading column layouts, so AddSyncFromRow and the tree readers can read by index. Nothing is
 * kept between calls; each cursor is owned by a unique_ptr and freed at the end of its scope.
 */
#include "kernel/database/DeviceRecord.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

// No sort order is passed, so rows arrive in whatever order the store returns them.
std::unique_ptr<ICursor2> QueryRows(const Uri& uri, const char* const* projection, int count,
                                    const Selection& where) {
  return std::unique_ptr<ICursor2>(
      GetContentResolver()->QueryWithSelection(uri, projection, count, &where, nullptr));
}

std::string Text(ICursor2* cursor, int column) {
  // A NULL column, such as the nullable Tree.root, comes back as null; mapping it to an empty
  // string keeps null out of the protobuf setters.
  const char* text = cursor->GetString(column);
  return text != nullptr ? text : "";
}

// Sync rows are read with the columns id, name, uuid, type, status first,
// then the query's own from kSyncOwnColumn on.
enum SyncColumn { kSyncId, kSyncName, kSyncUuid, kSyncType, kSyncStatus, kSyncOwnColumn };

// Tree rows are read with these columns, or the first ones of them.
enum TreeColumn { kTreeRoot, kTreeUuid, kTreeStatus, kTreeId, kTreeColumnCount };
// Order matches TreeColumn, so a count of kTreeStatus + 1 (3) reads root, uuid and status, and
// kTreeUuid + 1 (2) reads only root and uuid.
const char* const kTreeColumns[kTreeColumnCount] = {"root", "uuid", "status", "id"};

// A sync from a Sync row read with the leading columns; is_normal follows its
// status.
MsgSync* AddSyncFromRow(MsgDevice* device, ICursor2* cursor) {
  MsgSync* sync = device->add_syncs();
  sync->set_type(SyncTypeToMsgSyncType(cursor->GetInt(kSyncType)));
  sync->set_name(Text(cursor, kSyncName));
  sync->set_uuid(Text(cursor, kSyncUuid));
  // Any status other than TableSync::STATUS_NORMAL, a removed sync for instance, is sent with
  // is_normal false.
  sync->set_is_normal(cursor->GetInt(kSyncStatus) == TableSync::STATUS_NORMAL);
  return sync;
}

void AddTree(MsgSync* sync, const std::string& root, const std::string& uuid, bool is_normal) {
  MsgTree* tree = sync->add_trees();
  tree->set_uuid(uuid);
  tree->set_root(root);
  tree->set_is_normal(is_normal);
}

}  // namespace

void SetLocalDeviceInMsgDevice(MsgDevice* device) {
  device->set_name(Config::device_name());
  device->set_uuid(Config::device_uuid());
  device->set_data_port(Config::data_port());
  device->set_route_port(Config::route_port());
  device->set_version(Config::version());
  device->set_type(PlatformToMsgDeviceType(kThisPlatform));
}

void SetBackupRootInMsgDevice(MsgDevice* device) {
  if (kThisPlatform == kPlatformAndroid || kThisPlatform == kPlatformIos) return;
  device->set_backup_root(Config::backup_root());
}

void SetSyncsInMsgDevice(MsgDevice* device) {
  SetLocalDeviceInMsgDevice(device);
  // kCreator is index 5 (device_id) and kPermission index 6 (permission); kCount 7 sizes the
  // projection.
  enum { kCreator = kSyncOwnColumn, kPermission, kCount };
  const char* projection[kCount] = {"id",     "name",      "uuid",      "type",
                                    "status", "device_id", "permission"};
  // Status is not filtered, so removed syncs are still sent, marked not normal by AddSyncFromRow.
  Selection where("%s != %d AND %s != %d AND %s != %d", "type", TableSync::TYPE_BACKUP,
                  "permission", TableSync::PERM_TOKEN_DIFF, "permission",
                  TableSync::PERM_DISCONNECT);
  std::unique_ptr<ICursor2> cursor = QueryRows(kSyncUri, projection, kCount, where);
  while (cursor->MoveToNext()) {
    int creator_id = cursor->GetInt(kCreator);
    std::unique_ptr<Device> creator = Device::GetById(creator_id);
    // A sync whose creator row cannot be found is left out of the record entirely.
    if (creator == nullptr) continue;
    MsgSync* sync = AddSyncFromRow(device, cursor.get());
    // A sync whose creator is of another account is not one of the
    // account's own.
    if (!creator->is_mine) sync->set_is_normal(false);
    // The creator is attached for every creator except the NULL_DEVICE_ID row.
    if (creator_id != TableDevice::NULL_DEVICE_ID) creator->ToMsgDevice(sync->mutable_creator());
    sync->set_perm(SyncPermToMsgSyncPerm(cursor->GetInt(kPermission)));
    SetTreesInMsgSync(cursor->GetInt(kSyncId), sync);
  }
}

void SetTreesInMsgSync(int sync_id, MsgSync* sync) {
  // Only this device's own trees, of any status; is_normal follows each tree's status.
  Selection where("%s = %d AND %s = %d", "sync_id", sync_id, "device_id",
                  TableDevice::LOCAL_DEVICE_ID);
  std::unique_ptr<ICursor2> cursor = QueryRows(kTreeUri, kTreeColumns, kTreeStatus + 1, where);
  while (cursor->MoveToNext()) {
    AddTree(sync, Text(cursor.get(), kTreeRoot), Text(cursor.get(), kTreeUuid),
            cursor->GetInt(kTreeStatus) == TableTree::STATUS_NORMAL);
  }
}

void SetBackupsInMsgDevice(MsgDevice* device, int peer_device_id) {
  enum { kCreator = kSyncOwnColumn, kCount };
  const char* projection[kCount] = {"id", "name", "uuid", "type", "status", "device_id"};
  Selection where("%s = %d", "type", TableSync::TYPE_BACKUP);
  std::unique_ptr<ICursor2> cursor = QueryRows(kSyncUri, projection, kCount, where);
  while (cursor->MoveToNext()) {
    MsgSync* sync = AddSyncFromRow(device, cursor.get());
    // A backup created by another device has this device as a destination, so only destinations
    // removed here are sent; one created here sends its source state for the peer.
    if (cursor->GetInt(kCreator) != TableDevice::LOCAL_DEVICE_ID) {
      SetBackupDstTreesInMsgSync(cursor->GetInt(kSyncId), sync);
    } else {
      // A backup whose source tree is gone is still listed, without trees.
      (void)SetBackupSrcTreesInMsgSync(cursor->GetInt(kSyncId), peer_device_id, sync);
    }
  }
}

err_t SetBackupSrcTreesInMsgSync(int sync_id, int peer_device_id, MsgSync* sync) {
  // Stays -1 when the local source tree is not normal, and the pair lookups then search for
  // local_tree_id -1.
  int source_id = -1;
  {
    Selection where("%s = %d AND %s = %d", "sync_id", sync_id, "device_id",
                    TableDevice::LOCAL_DEVICE_ID);
    std::unique_ptr<ICursor2> cursor = QueryRows(kTreeUri, kTreeColumns, kTreeColumnCount, where);
    // Only the first local tree row is read; with none, nothing is added to sync and the error is
    // returned.
    if (!cursor->MoveToNext()) return ERR_TREE_NOENT;
    if (cursor->GetInt(kTreeStatus) == TableTree::STATUS_NORMAL) {
      source_id = cursor->GetInt(kTreeId);
    } else {
      // A removed source is sent as a tree with is_normal false; a normal one is not sent as a
      // tree, only used as the local side of pair modes.
      AddTree(sync, Text(cursor.get(), kTreeRoot), Text(cursor.get(), kTreeUuid), false);
    }
  }
  Selection where("%s = %d AND %s = %d", "sync_id", sync_id, "device_id", peer_device_id);
  std::unique_ptr<ICursor2> cursor = QueryRows(kTreeUri, kTreeColumns, kTreeColumnCount, where);
  while (cursor->MoveToNext()) {
    std::string uuid = Text(cursor.get(), kTreeUuid);
    if (cursor->GetInt(kTreeStatus) == TableTree::STATUS_NORMAL) {
      // A live peer tree is sent as a mode entry for its uuid, not as a tree.
      SetSyncModeInMsgSync(source_id, cursor->GetInt(kTreeId), uuid.c_str(), sync);
    } else {
      AddTree(sync, Text(cursor.get(), kTreeRoot), uuid, false);
    }
  }
  return ERR_SUCCESS;
}

void SetBackupDstTreesInMsgSync(int sync_id, MsgSync* sync) {
  // Only this device's trees whose status is TableTree::STATUS_REMOVED.
  Selection where("%s = %d AND %s = %d AND %s = %d", "sync_id", sync_id, "device_id",
                  TableDevice::LOCAL_DEVICE_ID, "status", TableTree::STATUS_REMOVED);
  std::unique_ptr<ICursor2> cursor = QueryRows(kTreeUri, kTreeColumns, kTreeUuid + 1, where);
  while (cursor->MoveToNext()) {
    AddTree(sync, Text(cursor.get(), kTreeRoot), Text(cursor.get(), kTreeUuid), false);
  }
}

void SetSyncModeInMsgSync(int local_tree_id, int remote_tree_id, const char* remote_tree_uuid,
                          MsgSync* sync) {
  const char* projection[] = {"sync_mode", "sync_time"};
  Selection where("%s = %d AND %s = %d", "local_tree_id", local_tree_id, "remote_tree_id",
                  remote_tree_id);
  std::unique_ptr<ICursor2> cursor = QueryRows(kSyncModeUri, projection, 2, where);
  // A pair with no SyncMode row adds no entry.
  if (!cursor->MoveToNext()) return;
  MsgBackupSyncMode* mode = sync->add_sync_mode();
  mode->set_uuid(remote_tree_uuid != nullptr ? remote_tree_uuid : "");
  mode->set_mode(SyncModeToMsgSyncMode(cursor->GetInt(0)));
  // sync_time is sent only for SM_TIMER; other modes leave it unset.
  if (mode->mode() == SM_TIMER) mode->set_sync_time(cursor->GetInt(1));
}

void SetShareSyncsInMsgDevice(MsgDevice* device, int device_id) {
  SetSharedToDeviceSyncsInMsgDevice(device, device_id);
  SetSharedByDeviceSyncsInMsgDevice(device, device_id);
}

void SetSharedToDeviceSyncsInMsgDevice(MsgDevice* device, int device_id) {
  const char* projection[] = {"sync_id", "sync_perm"};
  Selection where("%s = %d", "device_id", device_id);
  std::unique_ptr<ICursor2> cursor = QueryRows(kShareSyncUri, projection, 2, where);
  while (cursor->MoveToNext()) {
    // ShareSync rows whose sync no longer exists are skipped.
    std::unique_ptr<Sync> stored(Sync::GetById(cursor->GetInt(0)));
    if (stored == nullptr) continue;
    MsgSync* sync = device->add_syncs();
    stored->ToMsgSync(sync);
    // The permission is the grant stored in ShareSync for this device, set after ToMsgSync fills
    // the rest.
    sync->set_perm(SyncPermToMsgSyncPerm(cursor->GetInt(1)));
    SetTreesInMsgSync(stored->id(), sync);
  }
}

void SetSharedByDeviceSyncsInMsgDevice(MsgDevice* device, int device_id) {
  enum { kPermission = kSyncOwnColumn, kCount };
  const char* projection[kCount] = {"id", "name", "uuid", "type", "status", "permission"};
  // Shared syncs that |device_id| created, whatever their status.
  Selection where("%s = %d AND %s = %d ", "type", TableSync::TYPE_SHARED, "device_id", device_id);
  std::unique_ptr<ICursor2> cursor = QueryRows(kSyncUri, projection, kCount, where);
  while (cursor->MoveToNext()) {
    MsgSync* sync = AddSyncFromRow(device, cursor.get());
    // Here the permission comes from the Sync row itself, not from a ShareSync grant.
    sync->set_perm(SyncPermToMsgSyncPerm(cursor->GetInt(kPermission)));
    SetTreesInMsgSync(cursor->GetInt(kSyncId), sync);
  }
}

}  // namespace qn

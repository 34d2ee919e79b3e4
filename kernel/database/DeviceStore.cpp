#include "kernel/database/DeviceStore.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerHooks.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StrangerBound.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"

namespace qn {

namespace {

std::unique_ptr<Device> GetDeviceByUuid(const std::string& uuid) {
  Selection where("%s = ?", "uuid");
  where.BindString(uuid);
  return Device::GetBy(where);
}

// The Device id holding the address |ip|, or -2 when no row has it.
int GetDeviceIdOfIp(const char* ip) {
  Selection where("%s = ?", "ip");
  where.BindString(ip);
  return GetContentResolver()->QueryIntWithSelection(kDeviceIPUri, "device_id", -2, &where);
}

void StoreAddress(int device_id, const char* ip, bool is_mine, bool is_ipv6) {
  if (!is_mine) {
    // A plain record never takes an address away from a device of this
    // account.
    int owner = GetDeviceIdOfIp(ip);
    if (owner != -2 && owner != device_id && IsMyDevice(owner)) {
      QN_LOG_WARN("Keep IP(%s) of device(%d) of this account", ip, owner);
      return;
    }
  }
  ContentValues values;
  values.PutInt("device_id", device_id);
  values.PutString("ip", ip, false);
  values.PutBool("is_ipv6", is_ipv6);
  values.PutInt64("earliest_no_response_time", -1);
  GetContentResolver()->Insert(kDeviceIPUri, values, kConflictReplace);
}

// Step of the merge: the Device rows of the creators that the record names
// and this device does not know yet, stored offline.
void StoreUnknownCreators(const MsgDevice& device, bool is_mine) {
  OperationList list;
  for (const MsgSync& sync : device.syncs()) {
    if (!sync.has_creator()) continue;
    const MsgDevice& creator = sync.creator();
    if (!IsValidUuid(creator.uuid()) || GetDeviceByUuid(creator.uuid()) != nullptr) continue;
    ContentValues* values = list.NewInsert(kDeviceUri, kConflictIgnore)->GetContentValues();
    values->PutString("uuid", creator.uuid(), true);
    values->PutString("name", creator.name(), true);
    values->PutInt("data_port", creator.data_port());
    values->PutInt("route_port", creator.route_port());
    values->PutInt("status", 2);
    values->PutInt("type", MsgDeviceTypeToPlatform(creator.type()));
    values->PutBool("is_mine", is_mine);
    values->PutInt("version", creator.has_version() ? creator.version() : 0);
  }
  if (list.GetCount() > 0) GetContentResolver()->ApplyBatch(kContentProviderAuthority, list);
}

// Whether a device of another account may add or change its trees of the
// shared sync |stored| created here: only while it holds a live grant of it.
bool SenderHoldsGrant(const Device& sender, const Sync& stored) {
  if (stored.device_id() != TableDevice::LOCAL_DEVICE_ID ||
      stored.type() != TableSync::TYPE_SHARED || sender.is_mine) {
    return true;
  }
  int perm = 0;
  return GetShareSyncPerm(sender.id, stored.id(), &perm) == ERR_SUCCESS &&
         perm != TableSync::PERM_DISCONNECT;
}

// Whether |sync| is a shared sync that another device created, one that
// this device received.
bool IsSharedByAnotherDevice(const Sync& sync) {
  return sync.type() == TableSync::TYPE_SHARED &&
         sync.device_id() != TableDevice::LOCAL_DEVICE_ID;
}

// Whether this device keeps the trees that |sender| lists in the sync
// |stored|, and so syncs with them: in a shared sync that another device
// created, only those of its creator and of devices of this account. Only
// the creator knows whom it granted the sync; the changes of its other
// receivers reach this device through the creator.
bool KeepsTreesOf(const Device& sender, const Sync& stored) {
  return !IsSharedByAnotherDevice(stored) || sender.is_mine || stored.device_id() == sender.id;
}

// Whether the sender may change the stored tree |tree| of sync |stored|
// with its record |msg|.
bool MayUpdateTree(const Device& sender, const Sync& stored, const Tree& tree,
                   const MsgTree& msg) {
  // A tree is changed only through the record of its own sync, whose
  // permission and grants are the ones checked here.
  if (tree.sync_id() != stored.id()) return false;
  if (tree.IsLocal()) {
    // The one change that another device makes to a tree of this device: the
    // creator of a backup removes one of its destinations here.
    bool dst_removed = tree.backup_type() == TableTree::BACKUP_TYPE_DST && !msg.is_normal();
    if (!dst_removed || !sender.is_mine || stored.device_id() != sender.id) {
      QN_LOG_WARN("For Local tree, the only handle is remove backup target");
      return false;
    }
  } else if (tree.status() == TableTree::STATUS_VCLOCK) {
    // A tree known only from a clock is filled in by whoever holds it.
  } else if (tree.device_id() != sender.id) {
    // A tree is changed only by the device that holds it.
    return false;
  }
  int perm = stored.permission();
  return perm != TableSync::PERM_CREATOR_DELETE && perm != TableSync::PERM_TOKEN_DIFF &&
         perm != TableSync::PERM_DISCONNECT;
}

// The bound of the devices of other accounts that plain records create,
// guarded by the mutex, held from the decision to the rows it allows.
std::mutex g_stranger_mutex;
StrangerBound g_stranger_devices("Devices of other accounts", kStrangerDeviceLimits);

// Drops the device |device_id| when it still holds nothing here, with its
// addresses and every Tree row it has. The Tree table's observer ends the
// transfers of the dropped trees and closes and deletes their databases
// (AbortRegistry.h). False when it was not dropped. Called with
// g_stranger_mutex held.
bool DropDeviceHoldingNothing(int device_id) {
  const int trees =
      GetContentResolver()->QueryInt(kTreeUri, "COUNT(*)", -1, "%s = %d", "device_id", device_id);
  const char* nothing = HoldsNothingHereClause().c_str();
  OperationList list;
  list.NewDelete(kTreeUri, "%s = %d AND %s IN (SELECT %s FROM %s WHERE %s)", "device_id",
                 device_id, "device_id", "id", "Device", nothing);
  list.NewDelete(kDeviceIPUri, "%s = %d AND %s IN (SELECT %s FROM %s WHERE %s)", "device_id",
                 device_id, "device_id", "id", "Device", nothing);
  list.NewDelete(kDeviceUri, "%s = %d AND %s", "id", device_id, nothing);
  if (GetContentResolver()->ApplyBatch(kContentProviderAuthority, list) < 0) {
    QN_LOG_ERROR("Dropping device(%d) of another account fail", device_id);
    return false;
  }
  if (GetContentResolver()->QueryInt(kDeviceUri, "COUNT(*)", -1, "%s = %d", "id", device_id) != 0) {
    return false;  // it holds something by now, or the table cannot be read
  }
  QN_LOG_INFO("Device(%d) of another account dropped with its %d trees", device_id, trees);
  return true;
}

// What has been said of the trees that records list in a shared sync that
// another device created and that are not stored (KeepsTreesOf): the
// creator's records list its other receivers' trees again and again while
// nothing changes, so each device and sync is said once, and again only
// when the trees left out there change. Kept while the process runs, for at
// most kMaxPairs devices and syncs: a full table starts afresh, which says
// each line once more. Guarded by g_stranger_mutex.
class LeftOutTrees {
 public:
  // Whether the trees that |sync| lists for |sender_uuid|, left out, differ
  // from what was said last of that device and sync; remembers them.
  bool IsNews(const std::string& sender_uuid, const MsgSync& sync);

 private:
  static constexpr size_t kMaxPairs = 4096;

  // (device uuid, sync uuid) -> the trees left out, uuids with their state.
  std::map<std::pair<std::string, std::string>, std::string> said_;
};

bool LeftOutTrees::IsNews(const std::string& sender_uuid, const MsgSync& sync) {
  std::vector<std::string> trees;
  trees.reserve(sync.trees_size());
  for (const MsgTree& tree : sync.trees()) {
    trees.push_back(tree.uuid() + (tree.is_normal() ? "+" : "-"));
  }
  std::sort(trees.begin(), trees.end());
  std::string listed;
  for (const std::string& tree : trees) listed += tree + " ";

  auto key = std::make_pair(sender_uuid, sync.uuid());
  auto it = said_.find(key);
  if (it != said_.end()) {
    if (it->second == listed) return false;
    it->second = std::move(listed);
    return true;
  }
  if (said_.size() >= kMaxPairs) said_.clear();
  said_.emplace(std::move(key), std::move(listed));
  return true;
}

LeftOutTrees g_left_out_trees;

// What one record may add of new trees of its sender: at most
// kMaxTreesOfDeviceInSync in one sync, counting those it has there.
class NewTreeBudget {
 public:
  explicit NewTreeBudget(int sender_id) : sender_id_(sender_id) {}

  // Whether one more new tree of the sync |sync_id| may be inserted; counts
  // it when so.
  bool Take(int sync_id);
  // Logs the trees left out, once for the record.
  void LogLeftOut() const;

 private:
  int sender_id_;
  std::map<int, int> in_sync_;  // sync id -> the sender's normal trees there, taken ones too
  int over_sync_ = 0;
};

bool NewTreeBudget::Take(int sync_id) {
  auto it = in_sync_.find(sync_id);
  if (it == in_sync_.end()) {
    int stored = GetContentResolver()->QueryInt(
        kTreeUri, "COUNT(*)", -1, "%s = %d AND %s = %d AND %s = %d", "device_id", sender_id_,
        "sync_id", sync_id, "status", TableTree::STATUS_NORMAL);
    // A table that cannot be read leaves no room.
    it = in_sync_.emplace(sync_id, stored < 0 ? kMaxTreesOfDeviceInSync : stored).first;
  }
  if (it->second >= kMaxTreesOfDeviceInSync) {
    ++over_sync_;
    return false;
  }
  ++it->second;
  return true;
}

void NewTreeBudget::LogLeftOut() const {
  if (over_sync_ > 0) {
    QN_LOG_WARN("%d new trees of device(%d) not stored: a device adds at most %d trees to one "
                "sync",
                over_sync_, sender_id_, kMaxTreesOfDeviceInSync);
  }
}

void StoreTreesAndModes(const MsgDevice& device, const Device& sender) {
  std::lock_guard<std::mutex> stranger_lock(g_stranger_mutex);
  // A sender dropped meanwhile by the bound of devices stores no tree.
  if (GetContentResolver()->QueryInt(kDeviceUri, "COUNT(*)", 0, "%s = %d", "id", sender.id) != 1) {
    QN_LOG_WARN("Device(%d) gone before its trees were stored", sender.id);
    return;
  }
  NewTreeBudget budget(sender.id);
  OperationList trees;
  OperationList modes;
  for (const MsgSync& sync : device.syncs()) {
    if (!IsValidUuid(sync.uuid())) continue;
    std::unique_ptr<Sync> stored(Sync::GetByUuidAnyStatus(sync.uuid()));
    if (stored == nullptr) continue;
    bool is_backup = stored->type() == TableSync::TYPE_BACKUP;
    // Syncs among the devices of one account, and backups, take trees only
    // from devices of the account.
    if (stored->type() != TableSync::TYPE_SHARED && !sender.is_mine) continue;
    // A device without a live grant adds no tree to a sync shared from here,
    // so a disconnected device cannot come back with a new tree.
    if (sync.trees_size() > 0 && !SenderHoldsGrant(sender, *stored)) continue;
    if (sync.trees_size() > 0 && !KeepsTreesOf(sender, *stored)) {
      if (g_left_out_trees.IsNews(sender.uuid, sync)) {
        QN_LOG_INFO("Trees of device(%s) in sync(%s), which another device shared, not stored",
                    sender.uuid.c_str(), stored->uuid().c_str());
      }
      continue;
    }
    int kind = TableTree::BACKUP_TYPE_NONE;
    if (is_backup) {
      kind = IsSyncCreatedBy(stored->id(), sender.id) ? TableTree::BACKUP_TYPE_SRC
                                                       : TableTree::BACKUP_TYPE_DST;
    }
    for (const MsgTree& tree : sync.trees()) {
      if (!IsValidUuid(tree.uuid())) continue;
      std::unique_ptr<Tree> stored_tree(Tree::GetByUuidAnyStatus(tree.uuid()));
      if (stored_tree == nullptr) {
        if (tree.is_normal() && budget.Take(stored->id())) {
          AppendTreeInsertOperation(&trees, tree, stored->id(), sender.id, kind);
        }
        continue;
      }
      if (!stored_tree->DiffersFromMsgTree(tree)) continue;
      if (!MayUpdateTree(sender, *stored, *stored_tree, tree)) continue;
      // A tree of this device keeps its own kind.
      int tree_kind = stored_tree->IsLocal() ? stored_tree->backup_type() : kind;
      AppendTreeUpdateOperation(stored_tree.get(), &trees, tree, sender.id, tree_kind);
    }
    // The modes of a backup's pairs come from its source device.
    if (is_backup && kind == TableTree::BACKUP_TYPE_SRC) {
      AppendBackupSyncModeOperation(&modes, *stored, sync);
    }
  }
  if (trees.GetCount() > 0) GetContentResolver()->ApplyBatch(kContentProviderAuthority, trees);
  if (modes.GetCount() > 0) GetContentResolver()->ApplyBatch(kContentProviderAuthority, modes);
  budget.LogLeftOut();
}

// Whether a new device of another account may be stored for a record that
// came from the address |ip| (null: not known); makes room by dropping the
// oldest such device that holds nothing here, with its trees. Called with
// g_stranger_mutex held.
bool AdmitStrangerDevice(const char* ip) {
  if (ip != nullptr && !g_stranger_devices.AdmitFrom(ip, OsTimeInS())) return false;
  int count = GetContentResolver()->QueryInt(kDeviceUri, "COUNT(*)", 0, "%s = 0 AND %s != %d",
                                             "is_mine", "id", TableDevice::LOCAL_DEVICE_ID);
  for (; count >= 0 && g_stranger_devices.MustDropOldest(static_cast<size_t>(count)); --count) {
    int oldest = GetContentResolver()->QueryInt(kDeviceUri, "MIN(id)", -1, "%s",
                                                HoldsNothingHereClause().c_str());
    if (oldest <= 0) return false;  // every one of them holds something here
    QN_LOG_INFO("Device(%d) of another account dropped for a new one", oldest);
    if (!DropDeviceHoldingNothing(oldest)) return false;
  }
  return true;
}

}  // namespace

void SetStrangerDeviceLimits(const StrangerBound::Limits& limits) {
  std::lock_guard<std::mutex> lock(g_stranger_mutex);
  g_stranger_devices = StrangerBound("Devices of other accounts", limits);
}

namespace {

// StoreDeviceIntoDatabase; with |address_chosen_here| the record's address
// is one this device's user chose to reach the device at, which counts
// whatever is bound to the device.
int StoreRecord(const MsgDevice& device, const std::string& head_uuid, const char* ip,
                bool is_mine, bool is_ipv6, bool from_share, const char* origin,
                bool address_chosen_here) {
  QN_LOG_INFO("Store Device(%s)", device.uuid().c_str());
  if (!IsValidUuid(device.uuid())) {
    QN_LOG_ERROR("Invalid device uuid in record");
    return -1;
  }
  if (device.uuid() != head_uuid) {
    QN_LOG_WARN("Record of device(%s) sent by another device refused", device.uuid().c_str());
    return 0;
  }
  if (device.uuid() == Config::device_uuid()) {
    QN_LOG_INFO("Update local_uuid is not allowed");
    return 0;
  }
  ContentValues values;
  values.PutString("name", device.name(), false);
  values.PutInt("type", MsgDeviceTypeToPlatform(device.type()));
  values.PutInt("data_port", device.data_port());
  values.PutInt("route_port", device.route_port());
  values.PutInt("status", TableDevice::STATUS_ONLINE);
  if (device.has_backup_root()) values.PutString("backup_dst_root", device.backup_root(), false);
  values.PutInt("version", device.has_version() ? device.version() : 0);

  bool was_mine = true;
  std::unique_ptr<Device> stored = GetDeviceByUuid(device.uuid());
  if (stored != nullptr) {
    if (stored->id == TableDevice::LOCAL_DEVICE_ID) {
      QN_LOG_INFO("Update local_uuid is not allowed");
      return 0;
    }
    if (stored->is_mine && !is_mine) {
      // Only a request under the account key speaks for a device of this
      // account.
      QN_LOG_WARN("Plain record of device(%d) of this account refused", stored->id);
      return 0;
    }
    // A device of another account bound to addresses here is heard only
    // there: from elsewhere nothing of its record is stored, not even the
    // address.
    const char* from = ip != nullptr ? ip : origin;
    if (!is_mine && !address_chosen_here &&
        !PlainRecordCountsFrom(stored->id, from != nullptr ? from : "")) {
      QN_LOG_WARN("Plain record of device(%d) from address(%s) refused: not an address of it",
                  stored->id, from != nullptr ? from : "");
      return 0;
    }
    was_mine = stored->is_mine;
    bool needs_update = !stored->is_online || stored->DiffersFrom(device);
    if (!stored->is_mine && is_mine) {
      values.PutBool("is_mine", true);
      needs_update = true;
    }
    if (needs_update) {
      GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", stored->id);
    }
  } else {
    std::unique_lock<std::mutex> stranger_lock(g_stranger_mutex, std::defer_lock);
    if (!is_mine) {
      // Anyone can make up devices: their number stays bounded.
      stranger_lock.lock();
      if (!AdmitStrangerDevice(ip != nullptr ? ip : origin)) {
        QN_LOG_WARN("New device(%s) of another account not stored", device.uuid().c_str());
        return 0;
      }
    }
    values.PutBool("is_mine", is_mine);
    values.PutString("uuid", device.uuid(), false);
    if (GetContentResolver()->Insert(kDeviceUri, values, kConflictIgnore) == -1) {
      QN_LOG_ERROR("Insert new device(%s) fail", device.uuid().c_str());
      return -1;
    }
  }

  std::unique_ptr<Device> sender = GetDeviceByUuid(device.uuid());
  if (sender == nullptr) {
    QN_LOG_ERROR("this should not happen.");
    return -1;
  }
  if (ip != nullptr) StoreAddress(sender->id, ip, is_mine, is_ipv6);
  // An address that answered under the account key speaks for the device.
  if (ip != nullptr && is_mine) BindPeerAddress(sender->id, ip);
  // What the sender may do as a device of this account follows from this
  // request alone.
  sender->is_mine = is_mine;

  if (is_mine) StoreUnknownCreators(device, is_mine);

  OperationList syncs;
  for (const MsgSync& sync : device.syncs()) {
    if (!IsValidUuid(sync.uuid())) continue;
    std::unique_ptr<Sync> stored_sync(Sync::GetByUuidAnyStatus(sync.uuid()));
    if (stored_sync == nullptr) {
      AppendSyncInsertOperation(&syncs, *sender, sync, from_share);
    } else if (sync.type() == ST_NORMAL || sync.type() == ST_SHARED) {
      AppendNormalSyncUpdateOperation(&syncs, *sender, *stored_sync, sync, from_share, was_mine);
    } else if (is_mine) {
      // Backups live among the devices of one account only.
      AppendBackupUpdateOpertion(&syncs, *stored_sync, sync);
    }
  }
  if (syncs.GetCount() > 0) GetContentResolver()->ApplyBatch(kContentProviderAuthority, syncs);

  StoreTreesAndModes(device, *sender);
  return sender->id;
}

}  // namespace

int StoreDeviceIntoDatabase(const MsgDevice& device, const std::string& head_uuid,
                            const char* ip, bool is_mine, bool is_ipv6, bool from_share,
                            const char* origin) {
  return StoreRecord(device, head_uuid, ip, is_mine, is_ipv6, from_share, origin, false);
}

int StoreSharedDeviceAnswer(const MsgDevice& device, const std::string& head_uuid,
                            const std::string& ip, bool is_ipv6) {
  return StoreRecord(device, head_uuid, ip.c_str(), false, is_ipv6, true, nullptr, true);
}

int StoreAnswerAtEnteredAddress(const MsgDevice& device, const std::string& head_uuid,
                                const std::string& ip, bool is_ipv6, bool* rebound) {
  if (rebound != nullptr) *rebound = false;
  std::unique_lock<std::mutex> binding = HoldPeerBinding();
  int stored = StoreRecord(device, head_uuid, ip.c_str(), false, is_ipv6, false, nullptr, true);
  if (stored <= 0 || IsOnlyBoundAddress(stored, ip)) return stored;
  OperationList list;
  AppendRebindPeerAddress(&list, stored, ip);
  if (GetContentResolver()->ApplyBatch(kContentProviderAuthority, list) < 0) {
    QN_LOG_ERROR("Binding entered address(%s) to device(%d) fail", ip.c_str(), stored);
    return -1;
  }
  QN_LOG_INFO("Device(%d) of another account bound to the entered address(%s)", stored,
              ip.c_str());
  if (rebound != nullptr) *rebound = true;
  return stored;
}

void DropTreesNotKeptInReceivedShares() {
  std::vector<int> dropped;
  std::vector<Sync*> found;
  Sync::QueryAll(&found);
  const std::vector<std::unique_ptr<Sync>> syncs(found.begin(), found.end());
  for (const std::unique_ptr<Sync>& sync : syncs) {
    if (!IsSharedByAnotherDevice(*sync)) continue;
    const char* projection[] = {"id", "device_id"};
    Selection where("%s = %d AND %s = %d AND %s != %d", "sync_id", sync->id(), "status",
                    TableTree::STATUS_NORMAL, "device_id", TableDevice::LOCAL_DEVICE_ID);
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kTreeUri, projection, 2, &where, nullptr));
    while (cursor->MoveToNext()) {
      std::unique_ptr<Device> holder = Device::GetById(cursor->GetInt(1));
      if (holder != nullptr && !KeepsTreesOf(*holder, *sync)) dropped.push_back(cursor->GetInt(0));
    }
  }
  if (dropped.empty()) return;
  OperationList list;
  for (int tree_id : dropped) {
    AppendDeleteTreesOperation(&list, Selection("%s = %d", "id", tree_id));
  }
  if (GetContentResolver()->ApplyBatch(kContentProviderAuthority, list) < 0) {
    QN_LOG_ERROR("Removing %zu trees of other receivers of shared syncs fail", dropped.size());
    return;
  }
  // The Tree table's observer ends their transfers and releases their
  // databases.
  QN_LOG_INFO("%zu trees of other receivers of shared syncs of other creators removed",
              dropped.size());
}

void ResetDevicesStatusAtStartup() {
  ContentValues offline;
  offline.PutInt("status", 2);
  GetContentResolver()->Update(kDeviceUri, offline, "%s != %d", "id",
                               TableDevice::LOCAL_DEVICE_ID);
  ContentValues answering;
  answering.PutInt64("earliest_no_response_time", -1);
  GetContentResolver()->Update(kDeviceIPUri, answering, nullptr);
}

void SetDeviceIpNoRespTime(int device_id, const char* ip, int64_t time) {
  if (ip == nullptr) return;
  QN_LOG_INFO("Update device_ip(%s) to NO_RESP_TIME(%lld)", ip, static_cast<long long>(time));
  ContentValues values;
  values.PutInt64("earliest_no_response_time", time);
  if (time == -1) {
    Selection where("%s = ?", "ip");
    where.BindString(ip);
    GetContentResolver()->UpdateWithSelection(kDeviceIPUri, values, &where);
    return;
  }
  Selection where("%s = %d AND %s = ? AND %s = %d", "device_id", device_id, "ip",
                  "earliest_no_response_time", -1);
  where.BindString(ip);
  GetContentResolver()->UpdateWithSelection(kDeviceIPUri, values, &where);
}

void DeleteDeviceIp(int device_id, const std::string& ip) {
  Selection where("%s = %d AND %s = ?", "device_id", device_id, "ip");
  where.BindString(ip);
  GetContentResolver()->DeleteWithSelection(kDeviceIPUri, &where);
}

std::vector<std::string> GetDeviceIps(int device_id) {
  static const char* const kProjection[] = {"ip"};
  Selection where("%s = %d", "device_id", device_id);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kDeviceIPUri, kProjection, 1, &where, nullptr));
  // A device of another account is reached only at the addresses bound to
  // it, whatever a plain record or discovery recorded for it.
  const bool bound_only = device_id != TableDevice::LOCAL_DEVICE_ID && !IsMyDevice(device_id);
  std::vector<std::string> out;
  while (cursor && cursor->MoveToNext()) {
    const char* ip = cursor->GetString(0);
    if (ip == nullptr || *ip == '\0') continue;
    if (bound_only && !DeviceSpeaksFrom(device_id, ip)) continue;
    out.push_back(ip);
  }
  return out;
}

void CheckDeviceOfflineByIp(int device_id) {
  Selection where("%s = %d", "device_id", device_id);
  if (GetContentResolver()->QueryIntWithSelection(kDeviceIPUri, "id", -1, &where) != -1) return;
  QN_LOG_INFO("Set device(%d) as offline due to no IP left", device_id);
  ContentValues values;
  values.PutInt("status", 2);
  GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", device_id);
}

void ExpireDeviceIps(int64_t now_s) {
  GetContentResolver()->Delete(kDeviceIPUri, " %s != %lld AND %s < %lld",
                               "earliest_no_response_time", -1LL, "earliest_no_response_time",
                               static_cast<long long>(now_s - kDeviceIpExpirySeconds));
  std::vector<int> online;
  {
    const char* projection[] = {"id"};
    Selection where("%s = %d AND %s != %d", "status", TableDevice::STATUS_ONLINE, "id",
                    TableDevice::LOCAL_DEVICE_ID);
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 1, &where, nullptr));
    while (cursor->MoveToNext()) online.push_back(cursor->GetInt(0));
  }
  for (int id : online) CheckDeviceOfflineByIp(id);
}

bool GetDeviceRoutePort(int device_id, int* route_port) {
  if (device_id == TableDevice::LOCAL_DEVICE_ID) return false;
  const char* projection[] = {"type", "route_port"};
  Selection where("%s = %d AND %s = %d", "id", device_id, "status", TableDevice::STATUS_ONLINE);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 2, &where, nullptr));
  if (!cursor->MoveToNext()) return false;
  int type = cursor->GetInt(0);
  if (type == kPlatformAndroid || type == kPlatformIos) return false;
  if (route_port != nullptr) *route_port = cursor->GetInt(1);
  return true;
}

void RemoveDevicesFromAccount(const std::string& sync_where, const std::string& device_where) {
  OperationList list;
  {
    const char* projection[] = {"id", "restore_share_perm", "permission", "device_id"};
    Selection where("( %s ) AND %s = %d AND %s != %d AND %s != %d", sync_where.c_str(), "status",
                    TableSync::STATUS_NORMAL, "restore_share_perm", -1, "type",
                    TableSync::TYPE_BACKUP);
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kSyncUri, projection, 4, &where, nullptr));
    while (cursor->MoveToNext()) {
      int sync_id = cursor->GetInt(0);
      int restore = cursor->GetInt(1);
      int permission = cursor->GetInt(2);
      std::unique_ptr<Device> creator = Device::GetById(cursor->GetInt(3));
      if (creator == nullptr || !creator->is_mine) continue;
      if (restore == TableSync::PERM_TOKEN_DIFF) {
        AppendDeleteTreesOperation(&list, Selection("%s = %d AND %s != %d", "sync_id", sync_id,
                                                    "device_id", TableDevice::LOCAL_DEVICE_ID));
        UpdateOperation* disable =
            list.NewUpdate(kTreeUri, "%s = %d AND %s = %d", "sync_id", sync_id, "device_id",
                           TableDevice::LOCAL_DEVICE_ID);
        disable->GetContentValues()->PutBool("is_enabled", false);
      }
      UpdateOperation* swap = list.NewUpdate(kSyncUri, "%s = %d", "id", sync_id);
      swap->GetContentValues()->PutInt("permission", restore);
      swap->GetContentValues()->PutInt("restore_share_perm", permission);
    }
  }
  std::string mine_where = StringPrintf("( %s ) AND %s = %d", device_where.c_str(), "is_mine", 1);
  {
    const char* projection[] = {"id"};
    Selection where;
    where.SetWhereText(mine_where);
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 1, &where, nullptr));
    while (cursor->MoveToNext()) {
      AppendDeleteTreesOperation(&list, Selection("%s = %d", "device_id", cursor->GetInt(0)));
    }
  }
  UpdateOperation* leave = list.NewUpdate(kDeviceUri, "%s", mine_where.c_str());
  leave->GetContentValues()->PutBool("is_mine", false);
  GetContentResolver()->ApplyBatch(kContentProviderAuthority, list);
}

void OnDeviceTokenChanged(int device_id, int route_port) {
  if (device_id == TableDevice::LOCAL_DEVICE_ID || device_id == TableDevice::NULL_DEVICE_ID) {
    return;
  }
  RemoveDevicesFromAccount(StringPrintf("%s = %d", "device_id", device_id),
                           StringPrintf("%s = %d", "id", device_id));
  IssueDiscoverPeerEraseByDevice(device_id, route_port);
}

void RemoveAllOtherDevicesFromAccount() {
  RemoveDevicesFromAccount(
      StringPrintf("%s != %d AND %s != %d", "device_id", TableDevice::LOCAL_DEVICE_ID,
                   "device_id", TableDevice::NULL_DEVICE_ID),
      StringPrintf("%s != %d AND %s != %d", "id", TableDevice::LOCAL_DEVICE_ID, "id",
                   TableDevice::NULL_DEVICE_ID));
}

}  // namespace qn

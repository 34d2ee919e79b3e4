#include "kernel/worker/DeviceRequestHandlers.h"

#include <memory>
#include <mutex>
#include <string>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/DeviceRecord.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/libevent/DeviceMetaMessages.h"
#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerHooks.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

namespace {

bool IsAccountLevel(const MsgHead& head) { return head.level() == EL_ENCRYPT_WITH_ACCOUNT; }

// Answers at the level the request came.
err_t SendAtLevelOf(const MsgHead& head, const Message& answer, const ZmqSocket& socket) {
  if (IsAccountLevel(head)) return Request::SendEncryptedTo(answer, socket);
  return Request::SendTo(answer, socket);
}

std::unique_ptr<Device> DeviceByUuid(const std::string& uuid) {
  if (!IsValidUuid(uuid)) return nullptr;
  Selection where("%s = ?", "uuid");
  where.BindString(uuid);
  return Device::GetBy(where);
}

// The address a request came from, for the bound on the new devices one
// address may make; null when unknown.
const char* OriginAddress(const void* context) {
  const std::string& address = OriginOf(context).address;
  return address.empty() ? nullptr : address.c_str();
}

// Whether the first sync of the share offer |record| is one that the offer
// stores or revives as a live shared sync of the offering device: a live
// share (normal, with a permission that lets the copy go on) naming the
// offering device as its creator, and either new here or a shared sync that
// the offering device created. ERR_INVALID_MSG for an offer that would store
// no live share, ERR_PERMISSION_DENY for one naming a sync that is not the
// offering device's; nothing is stored either way.
err_t CheckOfferedSync(const MsgDevice& record) {
  const MsgSync& sync = record.syncs(0);
  const bool live = IsValidUuid(sync.uuid()) && sync.is_normal() && sync.type() == ST_SHARED &&
                    sync.has_perm() && sync.perm() != SP_DISCONNECT &&
                    sync.perm() != SP_CREATOR_DELETE && sync.has_creator() &&
                    sync.creator().uuid() == record.uuid();
  if (!live) {
    QN_LOG_WARN("Share offer of device(%s) refused: it offers no live share of its own",
                record.uuid().c_str());
    return ERR_INVALID_MSG;
  }
  std::unique_ptr<Sync> stored(Sync::GetByUuidAnyStatus(sync.uuid()));
  if (stored == nullptr) return ERR_SUCCESS;
  std::unique_ptr<Device> offerer = DeviceByUuid(record.uuid());
  if (stored->type() != TableSync::TYPE_SHARED || offerer == nullptr ||
      stored->device_id() != offerer->id) {
    QN_LOG_WARN("Share offer of device(%s) refused: sync(%s) is not its own", record.uuid().c_str(),
                sync.uuid().c_str());
    return ERR_PERMISSION_DENY;
  }
  return ERR_SUCCESS;
}

}  // namespace

bool ConfineBackupRoot(const std::string& backup_root, const std::string& root, std::string* out) {
  if (backup_root.empty() || !IsAbsolutePath(root)) return false;
  std::string normal = root;
  if (!NormalizePath(&normal)) return false;
  std::string base = backup_root;
  if (!NormalizePath(&base)) return false;
  if (normal == base || !PathIsAtOrBelow(base, normal)) return false;
  *out = normal;
  return true;
}

err_t DeviceInfoHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head, void*) {
  QN_LOG_INFO("Start DeviceInfo");
  if (!IsAccountLevel(head) && !msg_.has_sync_uuid()) {
    QN_LOG_ERROR("Expected EncryptLevel(%d) but is (%d)", EL_ENCRYPT_WITH_ACCOUNT, head.level());
    return ERR_PERMISSION_DENY;
  }
  // The asker is the sender; a body naming another device is refused.
  if (msg_.has_device_uuid() && msg_.device_uuid() != head.uuid()) return ERR_PERMISSION_DENY;
  DeviceInfoResponse response;
  MsgDevice* device = response.body.mutable_device();
  SetLocalDeviceInMsgDevice(device);
  std::unique_ptr<Device> asker;
  if (msg_.has_device_uuid()) asker = DeviceByUuid(msg_.device_uuid());
  if (asker != nullptr && asker->id == 0) asker.reset();  // never this device

  if (msg_.has_sync_uuid()) {
    Selection where("%s = ? AND %s = %d", "uuid", "type", TableSync::TYPE_SHARED);
    where.BindString(msg_.sync_uuid());
    std::unique_ptr<Sync> sync(IsValidUuid(msg_.sync_uuid()) ? Sync::GetBy(where) : nullptr);
    if (sync == nullptr) return ERR_SYNC_NOENT;
    MsgSync* out = device->add_syncs();
    sync->ToMsgSync(out);
    SetTreesInMsgSync(sync->id(), out);
    if (asker != nullptr && !asker->is_mine && sync->device_id() == 0) {
      int perm = -1;
      err_t error = GetShareSyncPerm(asker->id, sync->id(), &perm);
      if (error != ERR_SUCCESS) {
        QN_LOG_WARN("GetShareSyncPerm(%d, %d) fail : %s", asker->id, sync->id(), ErrorText(error));
        return error;
      }
      out->set_perm(SyncPermToMsgSyncPerm(perm));
    }
  } else {
    if (asker != nullptr) {
      SetBackupsInMsgDevice(device, asker->id);
      SetBackupRootInMsgDevice(device);
    }
    SetSyncsInMsgDevice(device);
  }
  err_t error = SendAtLevelOf(head, response, socket);
  if (error != ERR_SUCCESS) return error;
  QN_LOG_INFO("End DeviceInfo");
  return ERR_SUCCESS;
}

err_t PushDeviceInfoHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head,
                                          void* context) {
  QN_LOG_INFO("Start PushDeviceInfo");
  const MsgDevice& record = msg_.device();
  if (head.uuid() != record.uuid()) return ERR_PERMISSION_DENY;
  int id = StoreDeviceIntoDatabase(record, head.uuid(), nullptr, IsAccountLevel(head), false,
                                   false, OriginAddress(context));
  if (id == -1) {
    QN_LOG_ERROR("StoreDeviceIntoDatabase(%s) fail", record.uuid().c_str());
    return ERR_CONTENT;
  }
  if (id == 0) return ERR_PERMISSION_DENY;
  PushDeviceInfoResponse response;
  err_t error = SendAtLevelOf(head, response, socket);
  if (error != ERR_SUCCESS) return error;
  QN_LOG_INFO("End PushDeviceInfo");
  return ERR_SUCCESS;
}

err_t ShareSyncHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head,
                                      void* context) {
  QN_LOG_INFO("Start ShareSyncHandler");
  const MsgDevice& record = msg_.device();
  if (head.uuid() != record.uuid()) return ERR_PERMISSION_DENY;
  if (record.syncs_size() < 1) return ERR_INVALID_MSG;
  // Two offers naming one device at the same moment bind at most one
  // address: the check and the binding are one step.
  std::unique_lock<std::mutex> binding = HoldPeerBinding();
  // A device bound to addresses here offers only from one of them, and so
  // does a device that holds a sync or a grant here or is of this account;
  // nothing of an offer in its name from elsewhere is stored. A device of
  // another account bound nowhere and holding nothing here is taken as a
  // new one.
  err_t refused = CheckShareOfferAddress(head.uuid(), OriginOf(context).address);
  if (refused != ERR_SUCCESS) return refused;
  // An offer that would store no live share of the offering device leaves
  // nothing behind: not its device row, not a binding.
  refused = CheckOfferedSync(record);
  if (refused != ERR_SUCCESS) return refused;
  // The address the offer came from is the one it binds below, and so the
  // one the offering device is reached at: the syncs shared with it start at
  // once, before discovery has asked the device who it is.
  const std::string origin = NormalPeerAddress(OriginOf(context).address);
  int id = StoreDeviceIntoDatabase(record, head.uuid(), origin.empty() ? nullptr : origin.c_str(),
                                   false, origin.find(':') != std::string::npos, true,
                                   OriginAddress(context));
  if (id == -1) {
    QN_LOG_ERROR("StoreDeviceIntoDatabase(%s) fail", record.uuid().c_str());
    return ERR_CONTENT;
  }
  if (id == 0) return ERR_PERMISSION_DENY;
  // Revives a share removed here earlier, but only a shared sync that the
  // offering device created: an offer cannot touch any other sync.
  const std::string& offered = record.syncs(0).uuid();
  auto offered_by_it = [&offered, id] {
    Selection where("%s = ? AND %s = %d AND %s = %d", "uuid", "type", TableSync::TYPE_SHARED,
                    "device_id", id);
    where.BindString(offered);
    return where;
  };
  ContentValues values;
  values.PutInt("status", TableSync::STATUS_NORMAL);
  Selection revive = offered_by_it();
  (void)GetContentResolver()->UpdateWithSelection(kSyncUri, values, &revive);  // read back below
  Selection stored = offered_by_it();
  if (GetContentResolver()->QueryIntWithSelection(kSyncUri, "status", -1, &stored) !=
      TableSync::STATUS_NORMAL) {
    QN_LOG_ERROR("Share offer of device(%s) stored no live sync(%s)", record.uuid().c_str(),
                 offered.c_str());
    return ERR_CONTENT;
  }
  // The offering device is granted to this device through the address its
  // offer came from: new here or bound nowhere, or one it is bound to
  // already.
  BindPeerAddress(id, OriginOf(context).address);
  ShareSyncResponse response;
  SetLocalDeviceInMsgDevice(response.body.mutable_device());
  err_t error = Request::SendTo(response, socket);
  if (error != ERR_SUCCESS) return error;
  // The syncs shared with the offering device move at once: a share offered
  // again after a device moved brings what was written meanwhile.
  IssueSyncWithDevice(id);
  QN_LOG_INFO("End ShareSyncHandler");
  return ERR_SUCCESS;
}

err_t PushBackupInfoHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head, void*) {
  QN_LOG_INFO("Start PushBackupInfo");
  if (!IsAccountLevel(head)) {
    QN_LOG_ERROR("Expected EncryptLevel(%d) but is (%d)", EL_ENCRYPT_WITH_ACCOUNT, head.level());
    return ERR_PERMISSION_DENY;
  }
  if (kThisPlatform == kPlatformAndroid || kThisPlatform == kPlatformIos) {
    QN_LOG_ERROR("Mobile device can not be backup target");
    return ERR_GENERAL;
  }
  const MsgDevice& record = msg_.device();
  if (record.syncs_size() != 1 || record.syncs(0).type() != ST_BACKUP) return ERR_INVALID_MSG;
  std::string root;
  if (msg_.has_root() && !ConfineBackupRoot(Config::backup_root(), msg_.root(), &root)) {
    QN_LOG_ERROR("Backup root of the request is outside the backup root");
    return ERR_PERMISSION_DENY;
  }
  int id = StoreDeviceIntoDatabase(record, head.uuid(), nullptr, true, false, false);
  if (id < 1) {
    QN_LOG_ERROR("StoreDeviceIntoDatabase(%s) fail", record.uuid().c_str());
    return ERR_CONTENT;
  }
  const MsgSync& backup = record.syncs(0);
  int sync_id = IsValidUuid(backup.uuid()) ? Sync::GetIdByUuid(backup.uuid()) : -1;
  if (sync_id == -1) {
    QN_LOG_ERROR("Sync(%s) does not exist, which should not happen", backup.uuid().c_str());
    return ERR_GENERAL;
  }
  BackupDstTree tree;
  err_t error = tree.Create(id, sync_id, root);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("TreeAdd for backup(%s) fail : %s", backup.uuid().c_str(), ErrorText(error));
    return error;
  }
  IssueRefresh(tree.id());

  PushBackupInfoResponse response;
  MsgDevice* device = response.body.mutable_device();
  SetLocalDeviceInMsgDevice(device);
  MsgSync* sync = device->add_syncs();
  sync->set_type(ST_BACKUP);
  sync->set_name(backup.name());
  sync->set_uuid(backup.uuid());
  sync->set_is_normal(backup.is_normal());
  std::unique_ptr<Tree> made(Tree::GetBy(
      Selection("%s = %d AND %s = %d", "id", tree.id(), "device_id", 0)));
  if (made == nullptr) return ERR_TREE_NOENT;
  MsgTree* out = sync->add_trees();
  out->set_root(made->root());
  out->set_uuid(made->uuid());
  out->set_is_normal(made->status() == TableTree::STATUS_NORMAL);
  error = Request::SendEncryptedTo(response, socket);
  if (error != ERR_SUCCESS) return error;
  QN_LOG_INFO("End PushBackupInfo");
  return ERR_SUCCESS;
}

err_t DeviceMetaHandler::HandleMessage(const ZmqSocket& socket, const MsgHead&, void*) {
  DeviceMetaResponse response;
  SetLocalDeviceInMsgDevice(response.body.mutable_device());
  response.body.set_token("");  // see the header
  return Request::SendTo(response, socket);
}

err_t AnnounceExitHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head,
                                         void* context) {
  if (head.uuid() != msg_.device_uuid()) return ERR_PERMISSION_DENY;
  std::unique_ptr<Device> device = DeviceByUuid(msg_.device_uuid());
  if (device == nullptr || device->id == 0) {
    QN_LOG_WARN("Noent Device(%s)", msg_.device_uuid().c_str());
    return ERR_DEVICE_NOENT;
  }
  err_t error = CheckSenderAddress(head.uuid(), OriginOf(context).address);
  if (error != ERR_SUCCESS) return error;
  ContentValues values;
  values.PutInt("status", 2);
  int changed = GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", device->id);
  if (changed != 1) {
    QN_LOG_ERROR("Update device(%s) to offline fail", msg_.device_uuid().c_str());
    return ERR_CONTENT;
  }
  IssueDiscoverPeerEraseByDevice(device->id, device->route_port);
  AnnounceExitResponse response;
  return Request::SendTo(response, socket);
}

err_t AnnounceTokenChangedHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head,
                                                 void* context) {
  if (head.uuid() != msg_.device_uuid()) return ERR_PERMISSION_DENY;
  std::unique_ptr<Device> device = DeviceByUuid(msg_.device_uuid());
  if (device != nullptr && device->id != 0) {
    // Only the device itself, from an address of its own, takes itself out.
    err_t error = CheckSenderAddress(head.uuid(), OriginOf(context).address);
    if (error != ERR_SUCCESS) return error;
  }
  if (msg_.new_token() != Config::token() && device != nullptr && device->is_mine &&
      device->id != 0) {
    OnDeviceTokenChanged(device->id, device->route_port);
  }
  AnnounceTokenChangedResponse response;
  err_t error = Request::SendTo(response, socket);
  if (error != ERR_SUCCESS) return error;
  // Every online device hears this device's description again.
  IssuePushDeviceInfo(-1);
  return ERR_SUCCESS;
}

}  // namespace qn

#include "kernel/worker/FileRequestHandlers.h"

#include <memory>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/platform/OsFileStat.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/transfer/FindFileMessages.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/worker/FilterPushSyncMetaMessages.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"

namespace qn {

namespace {

std::unique_ptr<Device> DeviceByUuid(const std::string& uuid) {
  if (!IsValidUuid(uuid)) return nullptr;
  Selection where("%s = ?", "uuid");
  where.BindString(uuid);
  return Device::GetBy(where);
}

// A live tree of this device's Tree table (of any device), or null.
std::unique_ptr<Tree> LiveTree(const std::string& uuid) {
  if (!IsValidUuid(uuid)) return nullptr;
  return std::unique_ptr<Tree>(Tree::GetByUuid(uuid));
}

// The uuids of the trees of the sync: |first|, then the others in row order.
void FillTreeUuids(int sync_id, const std::string& first, MsgRemoteMeta* meta) {
  meta->add_uuids(first);
  static const char* const kProjection[] = {"uuid"};
  Selection where("%s = %d AND %s != ?", "sync_id", sync_id, "uuid");
  where.BindString(first);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kTreeUri, kProjection, 1, &where, "id"));
  while (cursor && cursor->MoveToNext()) {
    const char* uuid = cursor->GetString(0);
    meta->add_uuids(uuid != nullptr ? uuid : "");
  }
}

// The admission of a find or find-file request of |head|'s sender.
template <typename Body>
FindAdmission Admission(const Body& body, const MsgHead& head, int sync_id, bool listing) {
  FindAdmission admission;
  admission.sync_id = sync_id;
  admission.sender_uuid = head.uuid();
  admission.device_uuid = body.has_device_uuid() ? &body.device_uuid() : nullptr;
  admission.asking_tree_uuid = body.has_local_tree_uuid() ? &body.local_tree_uuid() : nullptr;
  admission.asked_tree_uuid = body.remote_tree_uuid();
  admission.sync_uuid = body.sync_uuid();
  admission.listing = listing;
  return admission;
}

}  // namespace

err_t CheckFindRequest(const FindAdmission& in) {
  // The asker is the sender; a body that names someone else is refused.
  if (in.device_uuid != nullptr && *in.device_uuid != in.sender_uuid) return ERR_PERMISSION_DENY;
  std::unique_ptr<Device> sender = DeviceByUuid(in.sender_uuid);
  bool known = false;
  if (in.asking_tree_uuid != nullptr) {
    std::unique_ptr<Tree> asking = LiveTree(*in.asking_tree_uuid);
    if (asking != nullptr) {
      if (asking->sync_id() != in.sync_id) {
        QN_LOG_ERROR("tree(%s) and (%s) should have same sync_id but not",
                     in.asked_tree_uuid.c_str(), in.asking_tree_uuid->c_str());
        return ERR_TREE_NOENT;
      }
      // The tree vouches for its own device only.
      known = sender != nullptr && sender->id != 0 && asking->device_id() == sender->id;
    }
  }
  if (!known) {
    if (in.device_uuid == nullptr && in.asking_tree_uuid == nullptr) return ERR_TREE_NOENT;
    if (sender == nullptr || sender->id == 0) return ERR_DEVICE_NOENT;
  }
  std::unique_ptr<Sync> sync(Sync::GetById(in.sync_id));
  // A device of another account reads only while it holds a live grant,
  // also through a tree of its own: a cut-off share keeps its tree row. The
  // creator of a sync shared with this device holds no grant here; it reads
  // this copy while the share has not ended (checked below).
  if (!sender->is_mine && !(sync != nullptr && sync->device_id() == sender->id)) {
    int perm = -1;
    if (GetShareSyncPerm(sender->id, in.sync_id, &perm) != ERR_SUCCESS ||
        perm == TableSync::PERM_DISCONNECT) {
      return ERR_DEVICE_NOENT;
    }
  }
  if (sync == nullptr) return ERR_TREE_NOENT;
  if (IsSyncPermDisconnected(sync->permission())) return ERR_SYNC_NOENT;
  if (in.listing && sync->permission() != TableSync::PERM_RDWR) return ERR_SYNC_NOENT;
  if (sync->uuid() != in.sync_uuid) return ERR_SYNCDIR_MISMATCH;
  return ERR_SUCCESS;
}

err_t FindHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) {
  QN_LOG_INFO("Find Start.");
  std::unique_ptr<Tree> tree = LiveTree(msg_.remote_tree_uuid());
  if (tree == nullptr || !tree->IsLocal()) return ERR_TREE_NOENT;
  err_t error = CheckFindRequest(
      Admission(msg_, head, tree->sync_id(), msg_.has_is_list_sync() && msg_.is_list_sync()));
  if (error != ERR_SUCCESS) return error;
  error = CheckSenderAddress(head.uuid(), OriginOf(context).address);
  if (error != ERR_SUCCESS) return error;

  FindResponse response;
  MsgRemoteMeta* meta = response.body.mutable_remote_meta();
  FillTreeUuids(tree->sync_id(), tree->uuid(), meta);

  int limit = msg_.limit();
  if (limit <= 0 || limit > kMaxFindLimit) limit = kMaxFindLimit;
  // Rows outside the tree's list are left out; reading goes on past them,
  // so that a page is short only when the table has no more rows to give.
  // Otherwise a page filtered down to nothing would end the asker's paging
  // while rows remain.
  const Uri uri = GenTreeProviderFileUri(tree->uuid());
  const std::string order = StringPrintf("%s LIMIT %d", "usn", limit);
  int64_t since = msg_.since();
  for (;;) {
    Selection where("%s > ?", "usn");
    where.BindInt64(since);
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
        uri, kFileStatFullProjection, kFileStatFullProjectionCount, &where, order.c_str()));
    if (cursor == nullptr || cursor->HasError()) return ERR_CONTENT;
    int read = 0;
    while (meta->stats_size() < limit && cursor->MoveToNext()) {
      ++read;
      FileStat stat(cursor.get(), true);
      since = stat.usn;
      if (!SyncListNeedSync(tree->id(), stat.path)) continue;
      stat.ToMsgStat(meta->add_stats(), meta->uuids_size());
    }
    if (cursor->HasError()) return ERR_CONTENT;
    if (meta->stats_size() >= limit || read < limit) break;
  }
  error = Request::SendTo(response, socket);
  if (error != ERR_SUCCESS) return error;
  QN_LOG_INFO("Find End.");
  return ERR_SUCCESS;
}

err_t FindFileHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head,
                                     void* context) {
  QN_LOG_INFO("FindiFile Start.");
  std::unique_ptr<Tree> tree = LiveTree(msg_.remote_tree_uuid());
  if (tree == nullptr || !tree->IsLocal()) {
    QN_LOG_ERROR("Noent local tree(%s)", msg_.remote_tree_uuid().c_str());
    return ERR_TREE_NOENT;
  }
  // A single file is given only from a read-write copy.
  err_t error = CheckFindRequest(Admission(msg_, head, tree->sync_id(), true));
  if (error != ERR_SUCCESS) return error;
  error = CheckSenderAddress(head.uuid(), OriginOf(context).address);
  if (error != ERR_SUCCESS) return error;

  Selection where("%s = ?", "path");
  where.BindString(msg_.path());
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      GenTreeProviderFileUri(tree->uuid()), kFileStatProjection, kFileStatProjectionCount, &where,
      nullptr));
  if (cursor == nullptr || !cursor->MoveToNext()) {
    QN_LOG_ERROR("Noent file(%s)", msg_.path().c_str());
    return ERR_FILE_NOENT;
  }
  FileStat stat(cursor.get());
  FindFileResponse response;
  stat.ToMsgStat(response.body.mutable_stat(), 0);
  error = Request::SendTo(response, socket);
  if (error != ERR_SUCCESS) return error;
  QN_LOG_INFO("FindFile End.");
  return ERR_SUCCESS;
}

err_t FilterPushSyncMetaHandler::HandleMessage(const ZmqSocket& socket, const MsgHead&, void*) {
  std::unique_ptr<Tree> tree = LiveTree(msg_.local_tree_uuid());
  if (tree == nullptr || !tree->IsLocal() || !tree->is_enabled()) {
    QN_LOG_ERROR("Noent tree(%s)", msg_.local_tree_uuid().c_str());
    return ERR_TREE_NOENT;
  }
  int perm = Sync::GetPermById(tree->sync_id());
  if (perm == -1 || IsSyncPermDisconnected(perm)) {
    QN_LOG_ERROR("Noent Sync(%d)", tree->sync_id());
    return ERR_SYNC_NOENT;
  }
  if (perm == TableSync::PERM_WRONLY) return ERR_PERMISSION_DENY;
  FilterPushSyncMetaResponse response;
  for (const MsgStat& stat : msg_.stats()) {
    if (SyncListNeedSync(tree->id(), stat.path())) *response.body.add_stats() = stat;
  }
  return Request::SendTo(response, socket);
}

err_t CheckRemoteWriter(int sync_id, const std::string& sender_uuid) {
  std::unique_ptr<Device> sender = DeviceByUuid(sender_uuid);
  if (sender == nullptr || sender->id == 0) return ERR_DEVICE_NOENT;
  int perm = Sync::GetPermById(sync_id);
  if (perm == -1 || perm == TableSync::PERM_WRONLY || IsSyncPermDisconnected(perm)) {
    return ERR_PERMISSION_DENY;
  }
  int trees = GetContentResolver()->QueryInt(kTreeUri, "COUNT(*)", 0, "%s = %d AND %s = %d AND %s = %d",
                                             "sync_id", sync_id, "device_id", sender->id, "status",
                                             TableTree::STATUS_NORMAL);
  if (trees <= 0) return ERR_PERMISSION_DENY;
  // The creator of a sync shared with this device writes into it as it
  // pushes into it; any other device of another account needs a write grant.
  if (!sender->is_mine && !IsSyncCreatedBy(sync_id, sender->id)) {
    int grant = -1;
    if (GetShareSyncPerm(sender->id, sync_id, &grant) != ERR_SUCCESS) return ERR_PERMISSION_DENY;
    if (grant != TableSync::PERM_WRONLY && grant != TableSync::PERM_RDWR) {
      return ERR_PERMISSION_DENY;
    }
  }
  return ERR_SUCCESS;
}

namespace {

// Whether the entry on disk is the one the tree's row records: a live row of
// the same type and length.
bool MatchesFileRow(const Tree& tree, const std::string& relative, const OsFileStat& entry) {
  static const char* const kProjection[] = {"type", "status", "length"};
  Selection where("%s = ?", "path");
  where.BindString(relative);
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      GenTreeProviderFileUri(tree.uuid()), kProjection, 3, &where, nullptr));
  if (cursor == nullptr || !cursor->MoveToNext()) return false;
  int type = entry.type == kOsTypeDirectory ? TableFile::TYPE_DIR : TableFile::TYPE_REG;
  return cursor->GetInt(0) == type && cursor->GetInt(1) == TableFile::STATUS_NORMAL &&
         cursor->GetInt64(2) == entry.length;
}

}  // namespace

err_t RemoveRemoteFileHandler::HandleMessage(const ZmqSocket& socket, const MsgHead& head,
                                             void* context) {
  int sync_id = IsValidUuid(msg_.sync_uuid()) ? Sync::GetIdByUuid(msg_.sync_uuid()) : -1;
  if (sync_id == -1) {
    QN_LOG_ERROR("No such sync: %s", msg_.sync_uuid().c_str());
    return ERR_SYNC_NOENT;
  }
  // The path may come without its leading "/"; it must name an entry below
  // the root, never the root itself.
  std::string relative = msg_.relative_path();
  if (relative.empty() || relative[0] != '/') relative.insert(0, "/");
  if (relative == "/" || !IsValidPeerPath(relative)) return ERR_INVALID_PATH;
  err_t error = CheckRemoteWriter(sync_id, head.uuid());
  if (error == ERR_SUCCESS) error = CheckSenderAddress(head.uuid(), OriginOf(context).address);
  if (error != ERR_SUCCESS) {
    QN_LOG_WARN("RemoveRemoteFile refused for %s : %s", head.uuid().c_str(), ErrorText(error));
    return error;
  }

  RemoveRemoteFileResponse response;
  MsgRemoveRemoteFileResponse& body = response.body;
  body.set_relative_path(msg_.relative_path());
  body.set_sync_uuid(msg_.sync_uuid());
  body.set_device_uuid(Config::device_uuid());
  body.set_error(E_NOENT);
  body.set_success_tree_uuid("");

  std::vector<Tree*> raw;
  Tree::QueryBySyncId(sync_id, &raw);
  std::vector<std::unique_ptr<Tree>> trees;
  for (Tree* tree : raw) trees.emplace_back(tree);
  for (const std::unique_ptr<Tree>& tree : trees) {
    // Only this device's own folders; the roots of other devices' trees are
    // paths on those devices.
    if (!tree->IsLocal()) continue;
    tree->TrimRootSlash();
    const std::string root = tree->root().empty() ? "/" : tree->root();
    const std::string full = tree->root() + relative;
    OsFileStat entry;
    if (OsStat(full, &entry) != 0) continue;
    if (!OsIsLinkFreeBelow(root, full)) continue;
    if (!MatchesFileRow(*tree, relative, entry)) continue;
    if (OsDeleteDirectories(full, true) == 0) {
      body.set_success_tree_uuid(tree->uuid());
      body.set_error(E_NONE);
      break;
    }
    body.add_fail_tree_uuids(tree->uuid());
    body.set_error(E_RM_FAIL);
  }
  error = Request::SendTo(response, socket);
  if (error != ERR_SUCCESS) return error;
  QN_LOG_INFO("Remove Remote File End.");
  return ERR_SUCCESS;
}

}  // namespace qn

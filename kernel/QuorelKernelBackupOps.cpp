// Backups: their creation, destinations on this and other devices of the
// account, and the backup root.
#include <memory>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/QuorelKernel.h"
#include "kernel/QuorelKernelGuard.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ConfigStore.h"
#include "kernel/database/DeviceRecord.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsPath.h"
#include "kernel/utils/Backup.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/IssueRequest.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

namespace {

// Handed to each IssueRequests below as its timeout for the peers' answers.
constexpr int kPeerTimeoutMs = 5000;

// One request to one address of the target device; every address shares the
// one prepared request.
class IssuePushBackupInfoReq : public IssueRequest {
 public:
  // The request is borrowed, not copied. The caller's PushBackupInfoRequest must outlive every
  // instance built on it, as the stack request in AddBackupTargetRemoteDevice does until its
  // answers are read. Each instance owns only its own response.
  IssuePushBackupInfoReq(int device_id, const std::string& uuid, const std::string& host,
                         int route_port, PushBackupInfoRequest* request)
      : IssueRequest(device_id, host.c_str(), route_port, true), request_(request) {
    set_expected_uuid(uuid);
  }
  Request* request() override { return request_; }
  Response* response() override { return &response_; }
  // Only meaningful for an instance that RecvNextResponse has returned and whose error() is
  // ERR_SUCCESS.
  const PushBackupInfoResponse& answer() const { return response_; }

 private:
  PushBackupInfoRequest* request_;
  PushBackupInfoResponse response_;
};

// Every non-null ip row that kDeviceIPUri holds for the device, in cursor order. A device with no
// stored address yields an empty list; the caller then issues no request and ends with
// ERR_TIMEOUT.
std::vector<std::string> DeviceAddresses(int device_id) {
  std::vector<std::string> out;
  const char* projection[] = {"ip"};
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->Query(
      kDeviceIPUri, projection, 1, "%s = %d", "device_id", device_id));
  while (cursor->MoveToNext()) {
    const char* ip = cursor->GetString(0);
    if (ip != nullptr) out.push_back(ip);
  }
  return out;
}

// The folder under which this device keeps the backups it receives, stored
// as its backup_dst_root; |out| is left alone on a failure.
void CreateDeviceRootForBackup(std::string* out) {
  // The path is made from this device's name; the row update happens only once the path exists.
  std::string root;
  err_t err = MakeBackupRootPath(Config::device_name(), &root);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("CreateDeviceRootForBackup for Local Device fail: %s", ErrorText(err));
    return;
  }
  ContentValues values(1);
  values.PutString("backup_dst_root", root, true);
  // Row id 0 is this device's own row, the same id 0 that the tree queries use for local trees. A
  // negative count means the update failed, and |out| keeps its old value.
  if (GetContentResolver()->Update(kDeviceUri, values, "%s = 0", "id") < 0) {
    QN_LOG_WARN("Update Local Device backup_root fail.");
    return;
  }
  *out = root;
}

}  // namespace

// The remote half of AddBackupTargetDevice: asks the device to make the
// destination tree, then records it.
static err_t AddBackupTargetRemoteDevice(int backup_id, int device_id, TreeInfo* out,
                                         const char* root) {
  // The device must be known before anything is built; an unknown id gives ERR_DEVICE_NOENT.
  std::unique_ptr<Device> device = Device::GetById(device_id);
  if (device == nullptr) return ERR_DEVICE_NOENT;
  PushBackupInfoRequest request;
  // The request describes this device with exactly one sync, the backup, so the target can record
  // the backup as coming from here.
  MsgDevice* local = request.body.mutable_device();
  SetLocalDeviceInMsgDevice(local);
  MsgSync* msg_sync = local->add_syncs();
  // The backup is looked up by the same id that the tree selection below uses as its sync_id.
  std::unique_ptr<Backup> backup(Backup::GetById(backup_id));
  if (backup == nullptr) {
    QN_LOG_ERROR("Noent Backup(%d)", backup_id);
    return ERR_SYNC_NOENT;
  }
  backup->ToMsgSync(msg_sync);
  // The target pairs its new tree with the backup's source tree, so the
  // source travels with the request, normal or not. (The device record's
  // form of a backup leaves a normal source out, which would leave the
  // target nothing to pair with.)
  std::unique_ptr<Tree> source(Tree::GetBy(Selection("%s = %d AND %s = %d AND %s = %d", "sync_id",
                                                     backup_id, "device_id", 0, "backup_type",
                                                     TableTree::BACKUP_TYPE_SRC)));
  // With no source row the sync carries no tree, and the count check below refuses with
  // ERR_TREE_NOENT. Exactly one tree is required: none from ToMsgSync plus the source gives 1.
  if (source != nullptr) {
    MsgTree* tree = msg_sync->add_trees();
    tree->set_root(source->root());
    tree->set_uuid(source->uuid());
    tree->set_is_normal(source->status() == TableTree::STATUS_NORMAL);
  }
  if (msg_sync->trees_size() != 1) {
    QN_LOG_ERROR("sync->trees_size() should be 1 but is %d", msg_sync->trees_size());
    return ERR_TREE_NOENT;
  }
  // A null root leaves the field unset in the request.
  if (root != nullptr) request.body.set_root(root);

  // Each address gets its own request; the first one answered settles the call, and the others'
  // answers are not read.
  IssueRequests<IssuePushBackupInfoReq> requests(kPeerTimeoutMs, GetIssueRequestsKernelAbort());
  for (const std::string& ip : DeviceAddresses(device_id)) {
    requests.IssueRequest(std::make_unique<IssuePushBackupInfoReq>(device_id, device->uuid, ip,
                                                                   device->route_port, &request));
  }
  IssuePushBackupInfoReq* answered = requests.RecvNextResponse();
  // A null answer means that no address answered within kPeerTimeoutMs, or that no request was
  // issued at all.
  if (answered == nullptr) {
    (void)requests.MarkNoResponse();  // the count of addresses says nothing more
    QN_LOG_ERROR("PushBackupInfoReq fail : %s", ErrorText(ERR_TIMEOUT));
    return ERR_TIMEOUT;
  }
  // This error is the transport's or the remote device's own, and it is passed up unchanged.
  if (answered->error() != ERR_SUCCESS) {
    QN_LOG_ERROR("PushBackupInfoReq fail : %s", ErrorText(answered->error()));
    return answered->error();
  }
  // The reply must mirror the request: one sync holding one tree, the new destination.
  const MsgDevice& remote = answered->answer().body.device();
  if (remote.syncs_size() != 1) {
    QN_LOG_ERROR("remote_device.syncs_size() should be 1 but is %d", remote.syncs_size());
    return ERR_INVALID_MSG;
  }
  if (remote.syncs(0).trees_size() != 1) {
    QN_LOG_ERROR("remote_sync.trees_size() should be = 1 but is %d", remote.syncs(0).trees_size());
    return ERR_INVALID_MSG;
  }
  // The remote device's record, with its new tree, is written under the responder's uuid. A count
  // below 1 means that nothing was stored.
  if (StoreDeviceIntoDatabase(remote, answered->responder_uuid(), nullptr, true, false, false) <
      1) {
    QN_LOG_ERROR("Store Remote Tree fail");
    return ERR_CONTENT;
  }
  // The stored tree is found again by the uuid the reply gave. It must be a destination tree, or
  // the reply did not describe what was asked for.
  const std::string& tree_uuid = remote.syncs(0).trees(0).uuid();
  std::unique_ptr<Tree> tree(Tree::GetByUuid(tree_uuid));
  if (tree == nullptr || tree->backup_type() != TableTree::BACKUP_TYPE_DST) {
    QN_LOG_ERROR("Tree(%s) does not exist", tree_uuid.c_str());
    return ERR_GENERAL;
  }
  if (out != nullptr) (void)tree->ToTreeInfo(out);  // a backup tree fills it without a device
  return ERR_SUCCESS;
}

// A root where no tree exists yet gets a new backup. A root already held by a normal tree is
// refused. A root held by a backup tree fills |out| with that backup while still returning
// ERR_BACKUP_DST_EXIST or ERR_BACKUP_SRC_EXIST, so the caller sees which backup owns it.
err_t QuorelKernel::CreateBackup(const char* name, const char* root, BackupInfo* out) {
  Guard guard(this, "CreateBackup");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // A null root becomes "", which fails the absolute-path check and gives ERR_INVALID_PATH.
  std::string normal = root != nullptr ? root : "";
  if (!IsAbsolutePath(normal) || !NormalizePath(&normal)) {
    QN_LOG_ERROR("Invalid root of root(%s)", root != nullptr ? root : "");
    return ERR_INVALID_PATH;
  }
  std::unique_ptr<Tree> existing(Tree::GetByRoot(normal));
  if (existing == nullptr) {
    Backup backup;
    err_t err = backup.Create(name != nullptr ? name : "", normal);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("Create backup fail : %s", ErrorText(err));
      return err;
    }
    if (out != nullptr) (void)backup.ToBackupInfo(out);  // it has its source tree
    return ERR_SUCCESS;
  }
  if (existing->backup_type() == TableTree::BACKUP_TYPE_NONE) return ERR_TREE_EXIST;
  // A backup tree's sync_id is its backup's id.
  std::unique_ptr<Backup> backup(Backup::GetById(existing->sync_id()));
  if (backup == nullptr) {
    QN_LOG_ERROR("Should Not Happen : Noent Sync(%d)", existing->sync_id());
    return ERR_GENERAL;
  }
  if (out != nullptr) (void)backup->ToBackupInfo(out);  // listed without source tree too
  return existing->backup_type() == TableTree::BACKUP_TYPE_DST ? ERR_BACKUP_DST_EXIST
                                                                : ERR_BACKUP_SRC_EXIST;
}

err_t QuorelKernel::DestroyBackup(int32_t backup_id) {
  Guard guard(this, "DestroyBackup");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // The backup is removed through the general sync deletion. Peers are told only after it
  // succeeds.
  err_t err = Sync::DeleteById(backup_id);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Backup::DeleteById(%d) fail : %s", backup_id, ErrorText(err));
    return err;
  }
  IssuePushSyncInfo(backup_id, -1);
  return ERR_SUCCESS;
}

// A null or empty |backup_root| stays empty. The remote path then gets nullptr, so the request
// carries no root, and the local path gets "". The backup must exist, be of backup type and be
// normal before either path runs.
err_t QuorelKernel::AddBackupTargetDevice(int32_t backup_id, int32_t device_id, TreeInfo* out,
                                          const char* backup_root) {
  Guard guard(this, "AddBackupTargetDevice");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::string root;
  if (backup_root != nullptr && backup_root[0] != '\0') {
    root = backup_root;
    if (!IsAbsolutePath(root) || !NormalizePath(&root)) {
      QN_LOG_ERROR("Invalid path of backup_root(%s)", backup_root);
      return ERR_INVALID_PATH;
    }
  }
  int found = GetContentResolver()->QueryInt(kSyncUri, "id", -1, "%s = %d AND %s = %d AND %s = %d",
                                             "id", backup_id, "type", TableSync::TYPE_BACKUP,
                                             "status", TableSync::STATUS_NORMAL);
  if (found == -1) return ERR_SYNC_NOENT;
  // Device id 0 is this device; any other id asks that device over the network.
  if (device_id != 0) {
    return AddBackupTargetRemoteDevice(backup_id, device_id, out,
                                       root.empty() ? nullptr : root.c_str());
  }
  // A local destination is created on device 0 and refreshed at once.
  BackupDstTree tree;
  err_t err = tree.Create(0, backup_id, root);
  if (err != ERR_SUCCESS) return err;
  IssueRefresh(tree.id());
  if (out != nullptr) (void)tree.ToTreeInfo(out);  // a backup tree always fills it
  return ERR_SUCCESS;
}

// The same operation under a second name; it takes the guard inside AddBackupTargetDevice.
err_t QuorelKernel::AddBackupTarget(int32_t backup_id, int32_t device_id, TreeInfo* out,
                                    const char* backup_root) {
  return AddBackupTargetDevice(backup_id, device_id, out, backup_root);
}

// The guard lives in an inner scope, so the shared lock is released before DelBackupTarget takes
// its own. With a writer-preferring lock, a second shared hold taken while a writer waits would
// block behind that writer. In the gap Shutdown may run, and DelBackupTarget then returns
// ERR_NOT_STARTUP.
err_t QuorelKernel::DelBackupTargetDevice(int32_t backup_id, int32_t device_id) {
  int tree_id = -1;
  {
    Guard guard(this, "DelBackupTargetDevice");
    if (!guard.ok()) return ERR_NOT_STARTUP;
    // The device's destination tree: on this device the backup's source tree
    // has the same device id and must not be taken for it.
    tree_id = GetContentResolver()->QueryInt(
        kTreeUri, "id", -1, "%s = %d AND %s = %d AND %s = %d AND %s = %d", "sync_id", backup_id,
        "device_id", device_id, "backup_type", TableTree::BACKUP_TYPE_DST, "status",
        TableTree::STATUS_NORMAL);
  }
  // No normal destination on that device means there is nothing to remove, which counts as
  // success.
  if (tree_id == -1) return ERR_SUCCESS;
  // The removal's own failure is the caller's to hear about.
  return DelBackupTarget(tree_id);
}

err_t QuorelKernel::DelBackupTarget(int32_t dst_tree_id) {
  Guard guard(this, "DelBackupTarget");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // Only destination trees can be removed here; a source or normal tree id gives ERR_TREE_NOENT.
  std::unique_ptr<Tree> tree(Tree::GetById(dst_tree_id));
  if (tree == nullptr || tree->backup_type() != TableTree::BACKUP_TYPE_DST) {
    QN_LOG_ERROR("Noent BackupDstTree(%d)", dst_tree_id);
    return ERR_TREE_NOENT;
  }
  std::unique_ptr<Backup> backup(Backup::GetById(tree->sync_id()));
  if (backup == nullptr) {
    QN_LOG_ERROR("Noent Backup(%d)", tree->sync_id());
    return ERR_SYNC_NOENT;
  }
  err_t err = Tree::DeleteById(dst_tree_id);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Tree::DeleteById(%d) fail : %s", dst_tree_id, ErrorText(err));
    return err;
  }
  // For a backup made on this device, the pairing row between its normal source tree and the
  // removed destination is removed too.
  if (backup->device_id() == 0) {
    int src = GetContentResolver()->QueryInt(
        kTreeUri, "id", -1, "%s = %d AND %s = %d AND %s = %d", "sync_id", backup->id(),
        "backup_type", TableTree::BACKUP_TYPE_SRC, "status", TableTree::STATUS_NORMAL);
    if (src != -1) {
      (void)GetContentResolver()->Delete(kSyncModeUri, "%s = %d AND %s = %d", "local_tree_id",
                                         src, "remote_tree_id", dst_tree_id);  // none is fine
    }
  }
  // The other side is told. For a local backup to device 7 the tree's device is 7, so 7 is told.
  // For device 3's backup kept here the tree's device is 0, so the backup's device, 3, is told.
  // When both ids are 0, nobody is told.
  int tell = tree->device_id() != 0 ? tree->device_id() : backup->device_id();
  if (tell != 0) IssuePushSyncInfo(backup->id(), tell);
  return ERR_SUCCESS;
}

// |out| must be non-null and is cleared first. All rows of the account's own devices are copied
// out while the cursor's scope is open. The per-row tree queries and the update that
// CreateDeviceRootForBackup may make run only after that cursor is gone.
err_t QuorelKernel::ListBackupTargetDevice(int32_t backup_id, std::vector<DeviceInfo>* out) {
  Guard guard(this, "ListBackupTargetDevice");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  out->clear();
  QN_LOG_INFO("ListBackupTargetDevice(%d)", backup_id);
  struct Row {
    int id;
    std::string name;
    int type;
    int status;
    std::string backup_dst_root;
  };
  std::vector<Row> rows;
  {
    const char* projection[] = {"id", "name", "type", "status", "backup_dst_root"};
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->Query(kDeviceUri, projection, 5, "%s = 1", "is_mine"));
    while (cursor->MoveToNext()) {
      const char* name = cursor->GetString(1);
      const char* root = cursor->GetString(4);
      rows.push_back(Row{cursor->GetInt(0), name != nullptr ? name : "", cursor->GetInt(2),
                         cursor->GetInt(3), root != nullptr ? root : ""});
    }
  }
  for (const Row& row : rows) {
    if (row.type == 4 || row.type == 5) continue;  // phones hold no backups
    DeviceInfo info;
    info.device_id = row.id;
    info.device_name = row.name;
    info.device_type = PlatformToApiDeviceType(row.type);
    info.is_mine = true;
    // The device counts as a target only with a normal destination tree of this backup.
    info.is_backup =
        GetContentResolver()->QueryInt(kTreeUri, "id", -1,
                                       "%s = %d AND %s = %d AND %s = %d AND %s = %d", "device_id",
                                       row.id, "sync_id", backup_id, "backup_type",
                                       TableTree::BACKUP_TYPE_DST, "status",
                                       TableTree::STATUS_NORMAL) != -1;
    // A status of 1 is taken as online.
    info.is_online = row.status == 1;
    if (!row.backup_dst_root.empty()) {
      info.backup_dst_root = row.backup_dst_root;
    } else if (row.id == 0) {
      CreateDeviceRootForBackup(&info.backup_dst_root);
    }
    // An offline device that holds a destination is still listed, and so is an online one without
    // a destination. An offline device without one is dropped.
    if (info.is_backup || info.is_online) out->push_back(info);
  }
  return ERR_SUCCESS;
}

std::string QuorelKernel::GetBackupRoot() {
  Guard guard(this, "GetBackupRoot");
  // Not started gives an empty root.
  if (!guard.ok()) return std::string();
  return Config::backup_root();
}

err_t QuorelKernel::SetBackupRoot(const std::string& root) {
  Guard guard(this, "SetBackupRoot");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::string normal = root;
  if (!IsAbsolutePath(normal) || !NormalizePath(&normal)) {
    QN_LOG_ERROR("Invalid root of root(%s)", root.c_str());
    return ERR_INVALID_PATH;
  }
  // A root equal to the current one after normalizing changes nothing and pushes nothing.
  if (normal == Config::backup_root()) return ERR_SUCCESS;
  // The new root is saved before any device row is rewritten.
  err_t err = SaveBackupRoot(normal);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SaveBackupRoot(%s) fail : %s", normal.c_str(), ErrorText(err));
    return err;
  }
  struct Row {
    int id;
    std::string name;
  };
  std::vector<Row> rows;
  {
    const char* projection[] = {"id", "name"};
    // The null selection takes every device row, not only the account's own.
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->Query(kDeviceUri, projection, 2, nullptr));
    while (cursor->MoveToNext()) {
      const char* name = cursor->GetString(1);
      rows.push_back(Row{cursor->GetInt(0), name != nullptr ? name : ""});
    }
  }
  for (const Row& row : rows) {
    std::string device_root;
    // Each device's folder is made from its name under the new root. A failure stops the loop: the
    // saved root and the rows already rewritten stay, and no push is sent.
    err = MakeBackupRootPath(row.name, &device_root);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("GenDeviceRootForBackup(%s) fail : %s", row.name.c_str(), ErrorText(err));
      return err;
    }
    if (UpdateDeviceBackupRootInDatabase(row.id, device_root) != ERR_SUCCESS) {
      QN_LOG_ERROR("Update Device(%d) backup_root fail.", row.id);
      return ERR_CONTENT;
    }
  }
  // Peers are told only after every row was rewritten.
  IssuePushDeviceMeta(-1);
  return ERR_SUCCESS;
}

}  // namespace qn

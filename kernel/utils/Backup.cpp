/*
 * Manages backup syncs and their trees: creating a backup with its source tree, reading normal
 * backup rows back, summing one up into a BackupInfo, and creating destination trees. A
 * destination folder is either the given root or a fresh folder under the device's backup root.
 * GetDeviceBackupRoot takes that root from the Device row, or, when the row has none, builds it
 * from the configured root and the device name, then stores and pushes it. Objects returned by
 * GetById and QueryAll belong to the caller.
 */
#include "kernel/utils/Backup.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/BackupInfo.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/TreeInfo.h"

namespace qn {

namespace {

// The normal rows of type backup, as QueryAll lists them.
Selection NormalBackups() {
  return Selection("%s = %d AND %s = %d", "status", TableSync::STATUS_NORMAL, "type",
                   TableSync::TYPE_BACKUP);
}

}  // namespace

int Backup::type() const { return TableSync::TYPE_BACKUP; }

err_t Backup::Create(const std::string& name, const std::string& root) {
  // Gives the new row its id, which the source tree needs.
  err_t err = Sync::Create(name);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Sync::Create() fail : %s", ErrorText(err));
    return err;
  }
  BackupSrcTree tree;
  err = tree.Create(id(), root);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Tree::Create(%s) fail : %s", root.c_str(), ErrorText(err));
    // Take the half-made backup back; the tree's failure is the one to report.
    if (Sync::DeleteById(id()) != ERR_SUCCESS) QN_LOG_ERROR("Remove backup(%d) fail", id());
    return err;
  }
  // A scan of the new source tree is asked for only once both rows exist.
  IssueRefresh(tree.id());
  return ERR_SUCCESS;
}

Backup* Backup::GetById(int id) {
  Selection where("%s = %d AND %s = %d AND %s = %d", "id", id, "status",
                  TableSync::STATUS_NORMAL, "type", TableSync::TYPE_BACKUP);
  std::unique_ptr<Sync> sync(Sync::GetBy(where));
  if (sync == nullptr) return nullptr;
  // The selection matches backup rows only; the caller owns the result.
  return static_cast<Backup*>(sync.release());
}

void Backup::QueryAll(std::vector<Backup*>* out) {
  Selection where = NormalBackups();
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kSyncUri, kProjection, kColumnCount, &where, nullptr));
  // Appends to |out| without clearing it.
  while (cursor->MoveToNext()) {
    out->push_back(static_cast<Backup*>(Sync::NewFromCursor(cursor.get())));
  }
}

bool Backup::ToBackupInfo(BackupInfo* out) {
  out->backup_id = id();
  out->backup_name = name();
  out->last_sync = last_sync();
  out->target_trees.clear();
  // False when none of the backup's trees is the source; with several, the last one read fills
  // src_tree.
  bool has_source = false;
  std::vector<Tree*> found;
  Tree::QueryBySyncId(id(), &found);
  const std::vector<std::unique_ptr<Tree>> trees(found.begin(), found.end());
  for (const std::unique_ptr<Tree>& tree : trees) {
    if (tree->backup_type() == TableTree::BACKUP_TYPE_SRC) {
      // A tree whose device row is gone is still listed, without its device.
      (void)tree->ToTreeInfo(&out->src_tree);
      has_source = true;
    } else {
      TreeInfo info;
      (void)tree->ToTreeInfo(&info);  // listed even without its device, as above
      out->target_trees.push_back(info);
    }
  }
  return has_source;
}

err_t BackupDstTree::Create(int device_id, int backup_id, const std::string& root) {
  std::string folder = root;
  bool made_here = false;
  // A given root is made when missing and refused when it is a file.
  if (!root.empty()) {
    if (!OsExists(root)) {
      if (OsCreateDirectory(root, false) != 0) {
        QN_LOG_ERROR("CreateDirector(%s) fail : %s", root.c_str(), OsGetLastErrString());
        return ERR_OS_IO;
      }
      // Remembered so that a failed tree creation removes only a folder made by this call, never
      // one that already held files.
      made_here = true;
    } else if (!OsDirExists(root)) {
      QN_LOG_ERROR("(%s) is a file", root.c_str());
      return ERR_NOT_DIR;
    }
  } else {
    err_t err = GetDeviceBackupRoot(device_id, backup_id, &folder);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("Create Tree for backup(%d) fail : %s", backup_id, ErrorText(err));
      return err;
    }
    // GetDeviceBackupRoot always makes a new folder, so it counts as made here too.
    made_here = true;
  }
  err_t err = Tree::Create(backup_id, folder);
  if (err != ERR_SUCCESS) {
    if (made_here) OsDeleteDirectory(folder);
    return err;
  }
  return ERR_SUCCESS;
}

err_t GetDeviceBackupRoot(int device_id, int backup_id, std::string* out) {
  std::unique_ptr<Backup> backup(Backup::GetById(backup_id));
  if (backup == nullptr) {
    QN_LOG_ERROR("Noent backup(%d)", backup_id);
    return ERR_SYNC_NOENT;
  }

  std::string device_name;
  std::string device_folder;
  {
    Selection where("%s = %d", "id", device_id);
    const char* projection[] = {"name", "backup_root"};
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 2, &where, nullptr));
    if (!cursor->MoveToNext()) {
      QN_LOG_ERROR("Noent device(%d)", device_id);
      return ERR_DEVICE_NOENT;
    }
    const char* name = cursor->GetString(0);
    // A null column reads as empty, and an empty backup_root is built below.
    device_name = name != nullptr ? name : "";
    const char* folder = cursor->GetString(1);
    device_folder = folder != nullptr ? folder : "";
  }

  if (device_folder.empty()) {
    err_t err = MakeBackupRootPath(device_name, &device_folder);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("GenDeviceRootForBackup(%s) fail : %s", device_name.c_str(), ErrorText(err));
      return err;
    }
    // Stored so that later backups of this device reuse the same root.
    err = UpdateDeviceBackupRootInDatabase(device_id, device_folder);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("UpdateDeviceBackupRootInDatabase(%d) fail : %s", device_id, ErrorText(err));
      return err;
    }
    IssuePushDeviceMeta(device_id);
  }

  // A new folder every time: never one that a tree has, nor one that
  // exists already (it may hold the user's own files).
  const std::string base =
      StringPrintf("%s/%s", device_folder.c_str(), SafePathComponent(backup->name()).c_str());
  std::string folder = base;
  // With base "/r/Photos", and both "/r/Photos" and "/r/Photos_1" taken, n=1 is passed over and
  // n=2 gives "/r/Photos_2".
  for (int n = 1; Tree::ExistsLocalByRoot(folder) || OsExists(folder); ++n) {
    folder = StringPrintf("%s_%d", base.c_str(), n);
  }
  if (OsCreateDirectory(folder, false) != 0) {
    QN_LOG_ERROR("OsCreateDirectory(%s) fail : %s", folder.c_str(), OsGetLastErrString());
    return ERR_OS_IO;
  }
  *out = folder;
  return ERR_SUCCESS;
}

err_t UpdateDeviceBackupRootInDatabase(int device_id, const std::string& root) {
  ContentValues values(1);
  values.PutString("backup_root", root, false);
  Selection where("%s = %d", "id", device_id);
  // Any count but one updated row gives ERR_CONTENT, including zero for a missing device.
  if (GetContentResolver()->UpdateWithSelection(kDeviceUri, values, &where) != 1) {
    QN_LOG_ERROR("Update Device(%d) backup_root fail.", device_id);
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

err_t MakeBackupRootPath(const std::string& name, std::string* out) {
  const std::string backup_root = Config::backup_root();
  // Without a configured root no path can be built.
  if (backup_root.empty()) {
    QN_LOG_ERROR("Config::backup_root is empty");
    return ERR_READ_CONFIG;
  }
  *out = StringPrintf("%s/%s", backup_root.c_str(), SafePathComponent(name).c_str());
  return ERR_SUCCESS;
}

}  // namespace qn

// Syncs, trees, favourites, sync modes and status queries.
#include <memory>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/ITreeManager.h"
#include "kernel/QuorelKernel.h"
#include "kernel/QuorelKernelGuard.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

namespace {

// An absolute local path in its normal form.
bool NormalAbsolutePath(const char* text, std::string* out) {
  // A null input fails without touching out. Otherwise out is overwritten even when the later
  // checks fail.
  if (text == nullptr) return false;
  *out = text;
  // The path must already be absolute before it is normalized. Because of the && order,
  // NormalizePath runs only on absolute paths.
  return IsAbsolutePath(*out) && NormalizePath(out);
}

// A tree-relative path in its normal form.
bool NormalRelativePath(const char* text, std::string* out) {
  if (text == nullptr) return false;
  *out = text;
  // Relative here means relative to the tree root, written with a leading slash. For example,
  // "/docs" passes and "docs" fails.
  return IsStartWithSlash(*out) && NormalizePath(out);
}

err_t SetTreeEnabled(int tree_id, bool enabled) {
  // The existence check determines the error returned. The update below is further restricted to
  // local rows (device_id 0) in status 1.
  if (!Tree::ExistsLocalById(tree_id)) {
    QN_LOG_ERROR("Noent tree(%d)", tree_id);
    return ERR_TREE_NOENT;
  }
  ContentValues values(1);
  values.PutInt("is_enabled", enabled ? 1 : 0);
  // The store logs a failed write; the tree keeps its state.
  (void)GetContentResolver()->Update(kTreeUri, values, "%s = %d AND %s = 0 AND %s = 1", "id",
                                     tree_id, "device_id", "status");
  return ERR_SUCCESS;
}

}  // namespace

// A null name becomes an empty string, and Create decides whether that is acceptable.
err_t QuorelKernel::CreateSync(const char* name, SyncInfo* out) {
  Guard guard(this, "CreateSync");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  NormalSync sync;
  err_t err = sync.Create(name != nullptr ? name : "");
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Create Sync fail : %s", ErrorText(err));
    return err;
  }
  // The push names device -1, as the other sync-wide pushes in these files do.
  IssuePushSyncInfo(sync.id(), -1);
  if (out != nullptr) (void)sync.ToSyncInfo(out);  // this device, the creator, has a row
  return ERR_SUCCESS;
}

err_t QuorelKernel::DestroySync(int32_t sync_id) {
  Guard guard(this, "DestroySync");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // Peers are notified only after the delete has succeeded. A failed delete sends no push.
  err_t err = Sync::DeleteById(sync_id);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("DestroySync fail : %s", ErrorText(err));
    return err;
  }
  IssuePushSyncInfo(sync_id, -1);
  return ERR_SUCCESS;
}

err_t QuorelKernel::ImportSync(const std::string& blob, SyncInfo* /*unused*/) {
  Guard guard(this, "ImportSync");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  MsgSyncBlob parsed;
  if (!parsed.ParseFromString(blob)) {
    QN_LOG_ERROR("Invalid blob.");
    return ERR_INVALID_SYNC_BLOB;
  }
  return ERR_SUCCESS;
}

err_t QuorelKernel::ExportSync(int32_t /*sync_id*/, std::string* /*blob*/) {
  Guard guard(this, "ExportSync");
  return guard.ok() ? ERR_SUCCESS : ERR_NOT_STARTUP;
}

err_t QuorelKernel::CreateTree(int32_t sync_id, const char* tree_root, TreeInfo* out) {
  Guard guard(this, "CreateTree");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::string root;
  // The root is normalized before it is stored, so the same root is always saved in the same form.
  if (!NormalAbsolutePath(tree_root, &root)) {
    QN_LOG_ERROR("Invalid path of tree_root(%s)", tree_root != nullptr ? tree_root : "");
    return ERR_INVALID_PATH;
  }
  SyncTree tree;
  err_t err = tree.Create(sync_id, root);
  if (err != ERR_SUCCESS) return err;
  IssuePushTreeInfo(tree.id());
  if (out != nullptr) (void)tree.ToTreeInfo(out);  // an offline device is not ours here
  return ERR_SUCCESS;
}

err_t QuorelKernel::DestroyTree(int32_t tree_id) {
  Guard guard(this, "DestroyTree");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  err_t err = Tree::DeleteById(tree_id);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Tree::DeleteById(%d) fail : %s", tree_id, ErrorText(err));
    return err;
  }
  IssuePushTreeInfo(tree_id);
  return ERR_SUCCESS;
}

err_t QuorelKernel::QueryTreeInfo(int32_t tree_id, TreeInfo* out) {
  Guard guard(this, "QueryTreeInfo");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::unique_ptr<Tree> tree(Tree::GetById(tree_id));
  if (tree == nullptr) return ERR_TREE_NOENT;
  if (out != nullptr) (void)tree->ToTreeInfo(out);  // filled as far as it goes
  return ERR_SUCCESS;
}

err_t QuorelKernel::SetTreeRoot(int32_t tree_id, const char* tree_root) {
  Guard guard(this, "SetTreeRoot");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::string root;
  if (!NormalAbsolutePath(tree_root, &root)) {
    QN_LOG_ERROR("Invalid path of tree_root(%s)", tree_root != nullptr ? tree_root : "");
    return ERR_INVALID_PATH;
  }
  std::unique_ptr<Tree> tree(Tree::GetById(tree_id));
  if (tree == nullptr) return ERR_TREE_NOENT;
  // Comparing normalized roots makes an unchanged root a no-op: the file rows are kept and no
  // refresh is issued.
  if (tree->root() == root) return ERR_SUCCESS;
  err_t err = tree->SetRoot(root);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("tree->SetRoot(%s) fail : %s", root.c_str(), ErrorText(err));
    return err;
  }
  Uri files = GenTreeProviderFileUri(tree->uuid());
  // The tree's file rows describe the old root, so they are deleted and the refresh below rebuilds
  // them. A failed delete is only logged, and the refresh still runs.
  if (GetContentResolver()->DeleteWithSelection(files, nullptr) < 0) {
    QN_LOG_WARN("Delete File rows of tree(%d) fail", tree_id);
  }
  IssueRefresh(tree_id);
  IssuePushTreeInfo(tree_id);
  return ERR_SUCCESS;
}

err_t QuorelKernel::AddFavorite(int32_t tree_id, const char* path) {
  Guard guard(this, "AddFavorite");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::string normal;
  if (!NormalRelativePath(path, &normal)) {
    QN_LOG_ERROR("Invalid path of favorite(%s)", path != nullptr ? path : "");
    return ERR_INVALID_PATH;
  }
  err_t err = AddSyncListPath(tree_id, normal);
  // The sync-list codes are mapped to the favourite codes that callers of this API expect.
  if (err == ERR_SYNC_LIST_EXIST) return ERR_FAVOURITE_EXIST;
  if (err != ERR_SUCCESS) return err;
  // A sync id of -1 means no sync was found for the tree, so no sync is issued. The favourite
  // remains added.
  int sync_id = Tree::GetSyncIdById(tree_id);
  if (sync_id != -1) IssueSyncWithLocalTree(sync_id, tree_id);
  return ERR_SUCCESS;
}

err_t QuorelKernel::DelFavorite(int32_t tree_id, const char* path) {
  Guard guard(this, "DelFavorite");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::string normal;
  if (!NormalRelativePath(path, &normal)) {
    QN_LOG_ERROR("Invalid path of favorite(%s)", path != nullptr ? path : "");
    return ERR_INVALID_PATH;
  }
  err_t err = DelSyncListPath(tree_id, normal);
  if (err == ERR_SYNC_LIST_NOENT) return ERR_FAVOURITE_NOENT;
  if (err != ERR_SUCCESS) return err;
  std::unique_ptr<Tree> tree(Tree::GetById(tree_id));
  // A tree that no longer exists has no files or rows to clear, so removing the path from the list
  // is enough.
  if (tree == nullptr) return ERR_SUCCESS;
  Uri files = GenTreeProviderFileUri(tree->uuid());
  // The path and what lies below it, compared by whole segments and bound as
  // values, never spliced into the query text.
  Selection where;
  // Removing "/" clears the tree root on disk and deletes all file rows, because the selection is
  // null.
  if (normal == "/") {
    (void)OsDeleteDirectories(tree->root(), false);  // what cannot go stays on disk
  } else {
    std::string full = tree->root();
    OsPathAppend(&full, normal.substr(1));
    // Only what lies inside the tree is touched, and never through a link.
    if (OsIsLinkFreeBelow(tree->root(), full)) {
      if (OsDirExists(full)) {
        (void)OsDeleteDirectories(full, true);  // what cannot go stays on disk
      } else if (OsFileExists(full)) {
        (void)OsDeleteFile(full, false);  // likewise
      }
    }
    where = Selection("%s = ? OR substr(%s, 1, ?) = ?", "path", "path");
    where.BindString(normal).BindInt(static_cast<int32_t>(normal.size() + 1)).BindString(normal + "/");
  }
  // A failed row delete is only logged. The favourite is already removed, so the call still
  // succeeds.
  if (GetContentResolver()->DeleteWithSelection(files, normal == "/" ? nullptr : &where) < 0) {
    QN_LOG_WARN("Delete File rows of favorite(%s) fail", normal.c_str());
  }
  return ERR_SUCCESS;
}

int32_t QuorelKernel::IsFavorite(int32_t tree_id, const char* path) {
  Guard guard(this, "IsFavorite");
  if (!guard.ok()) return 1;
  std::string normal;
  if (!NormalRelativePath(path, &normal)) {
    QN_LOG_ERROR("Invalid path of path(%s)", path != nullptr ? path : "");
    return 0;
  }
  // Sync-list type 3 is reported as 1 and type 2 as 2. Every other type, along with an invalid
  // path, is reported as 0.
  switch (GetSyncListPathType(tree_id, normal)) {
    case 3:
      return 1;
    case 2:
      return 2;
    default:
      return 0;
  }
}

bool QuorelKernel::HasFavorite(int32_t tree_id) {
  Guard guard(this, "HasFavorite");
  if (!guard.ok()) return true;
  std::vector<std::string> paths;
  // A failed lookup and an empty list both return false.
  return ListSyncListPaths(tree_id, &paths) == ERR_SUCCESS && !paths.empty();
}

err_t QuorelKernel::SyncOnce(int32_t sync_id) {
  Guard guard(this, "SyncOnce");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // The true argument is passed to IssueSyncRequests as given. The call returns success without
  // waiting for the sync.
  IssueSyncRequests(sync_id, true);
  return ERR_SUCCESS;
}

err_t QuorelKernel::QueryTreeStatus(int32_t tree_id, TreeStatus* out) {
  Guard guard(this, "QueryTreeStatus");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // A tree id of -1 skips the existence check and is passed to the tree manager unchanged.
  if (tree_id != -1 && !Tree::ExistsLocalById(tree_id)) {
    QN_LOG_ERROR("Tree(%d) does not exist", tree_id);
    return ERR_TREE_NOENT;
  }
  return GetTreeManager()->QueryTreeStatus(tree_id, out);
}

err_t QuorelKernel::QueryTreePairStatus(int32_t local_tree_id, int32_t remote_tree_id,
                                        TreePairStatus* out) {
  Guard guard(this, "QueryTreePairStatus");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  if (!Tree::ExistsLocalById(local_tree_id)) {
    QN_LOG_ERROR("Tree(%d) does not exist", local_tree_id);
    return ERR_TREE_NOENT;
  }
  if (!Tree::ExistsById(remote_tree_id)) {
    QN_LOG_ERROR("Tree(%d) does not exist", remote_tree_id);
    return ERR_TREE_NOENT;
  }
  return GetTreeManager()->QueryTreePairStatus(local_tree_id, remote_tree_id, out);
}

err_t QuorelKernel::QueryTransferList(int32_t tree_id, std::vector<FileTransferStat>* out,
                                      int32_t offset, int32_t max_num) {
  // Startup is checked without taking a Guard, unlike the other calls in this file.
  if (!StartedOrLog(this, "You can not call query transfer list before call startup")) {
    return ERR_NOT_STARTUP;
  }
  return GetTreeManager()->QueryTransferList(tree_id, out, offset, max_num);
}

err_t QuorelKernel::EnableSync(int32_t tree_id) {
  Guard guard(this, "EnableSync");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return SetTreeEnabled(tree_id, true);
}

err_t QuorelKernel::DisableSync(int32_t tree_id) {
  Guard guard(this, "DisableSync");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return SetTreeEnabled(tree_id, false);
}

err_t QuorelKernel::SetSyncMode(int32_t local_tree_id, int32_t remote_tree_id, int32_t sync_mode,
                                int32_t sync_time) {
  Guard guard(this, "SetSyncMode");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  int backup_type = 0;
  if (!Tree::GetLocalTreeBackupType(local_tree_id, &backup_type)) {
    QN_LOG_ERROR("Tree(%d) does not exist", local_tree_id);
    return ERR_TREE_NOENT;
  }
  std::unique_ptr<Tree> remote(Tree::GetById(remote_tree_id));
  if (remote == nullptr) {
    QN_LOG_ERROR("Tree(%d) does not exist", remote_tree_id);
    return ERR_TREE_NOENT;
  }
  int present = 0;
  ::qn::GetSyncMode(local_tree_id, backup_type, remote_tree_id, &present, nullptr);
  err_t err = ::qn::SetSyncMode(local_tree_id, remote_tree_id, sync_mode, sync_time);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SetSyncMode(%d, %d) fail : %s", local_tree_id, remote_tree_id, ErrorText(err));
    return err;
  }
  // Any nonzero mode calls AbortDisableTreePair. Mode 0 calls AbortEnableTreePair and issues a
  // sync, but only when the pair had a nonzero mode before.
  if (sync_mode != 0) {
    AbortDisableTreePair(local_tree_id, remote_tree_id);
  } else if (present != 0) {
    AbortEnableTreePair(local_tree_id, remote_tree_id);
    IssueSync(local_tree_id, remote_tree_id);
  }
  // A remote tree on another device causes the sync info to be pushed to that device.
  if (!remote->IsLocal()) IssuePushSyncInfo(remote->sync_id(), remote->device_id());
  return ERR_SUCCESS;
}

err_t QuorelKernel::GetSyncMode(int32_t local_tree_id, int32_t remote_tree_id,
                                int32_t* sync_mode, int32_t* sync_time) {
  Guard guard(this, "GetSyncMode");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  int backup_type = 0;
  if (!Tree::GetLocalTreeBackupType(local_tree_id, &backup_type)) {
    QN_LOG_ERROR("Tree(%d) does not exist", local_tree_id);
    return ERR_TREE_NOENT;
  }
  if (!Tree::ExistsById(remote_tree_id)) {
    QN_LOG_ERROR("Tree(%d) does not exist", remote_tree_id);
    return ERR_TREE_NOENT;
  }
  int mode = 0;
  // The caller's sync_time value seeds the lookup, and -1 is used when no pointer is given.
  int time = sync_time != nullptr ? *sync_time : -1;
  ::qn::GetSyncMode(local_tree_id, backup_type, remote_tree_id, &mode, &time);
  if (sync_mode != nullptr) *sync_mode = mode;
  // sync_time is written back only for mode 2. For any other mode, the caller's value is left
  // unchanged.
  if (mode == 2 && sync_time != nullptr) *sync_time = time;
  return ERR_SUCCESS;
}

}  // namespace qn

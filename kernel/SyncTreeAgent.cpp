/*
 * Implements the tree agent by reading Tree and File rows through the content resolver and by
 * forwarding to the abort registry, the selective-sync list and the tree-pair lock functions. One
 * static instance serves the whole process through GetSyncTreeAgent. Lookups by uuid share one
 * helper that reads a single column of the first matching row. Handler and monitor objects are
 * created with new and handed to the caller. RemoveLeftoverTmpDirs first collects the roots from
 * the table and then walks each one on disk.
 */
#include "kernel/SyncTreeAgent.h"

#include <memory>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/TaskMonitor.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/ReservedNames.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/TreePairLock.h"
#include "kernel/worker/PushSender.h"
#include "kernel/worker/SyncPutHandler.h"
#include "kernel/worker/SyncUploadHandler.h"

namespace qn {

namespace {

// The only instance; GetSyncTreeAgent hands out its address.
SyncTreeAgent g_agent;

// Column |column| of the Tree row with that uuid (any status).
bool ReadTreeColumnByUuid(const std::string& uuid, const char* column, std::string* text,
                          int* number) {
  Selection where("%s = ?", "uuid");
  where.BindString(uuid);
  const char* projection[] = {column};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kTreeUri, projection, 1, &where, nullptr));
  if (!cursor->MoveToNext()) {
    QN_LOG_ERROR("Nonexistent tree(%s)", uuid.c_str());
    return false;
  }
  if (text != nullptr) {
    const char* value = cursor->GetString(0);
    *text = value != nullptr ? value : "";
  }
  if (number != nullptr) *number = cursor->GetInt(0);
  return true;
}

// Collects the entries at the top of a root whose names begin with the
// temporary prefix. Every entry is declared ignored once looked at, so the
// walk never descends. Links are never reported.
class TmpEntryCollector : public IFsVisitor {
 public:
  explicit TmpEntryCollector(std::vector<std::string>* found) : found_(found) {}
  int Visit(const OsFileStat&) override { return 0; }
  bool IsIgnored(const std::string& path) override {
    // When the path has no '/', rfind returns npos, and npos + 1 wraps to 0, so the whole path is
    // compared. The sizeof minus 1 is the prefix length without its terminator.
    if (path.compare(path.rfind('/') + 1, sizeof(kTmpNamePrefix) - 1, kTmpNamePrefix) == 0) {
      found_->push_back(path);
    }
    return true;
  }

 private:
  std::vector<std::string>* found_;
};

}  // namespace

// Gives the static array storage. Before C++17 this is needed because the comparison in GetAlias
// odr-uses the array.
constexpr const char SyncTreeAgent::kAliasLibraryRoot[];

SyncTreeAgent* GetSyncTreeAgent() { return &g_agent; }

std::string SyncTreeAgent::GetTreeRoot(const std::string& tree_uuid) {
  std::string root;
  ReadTreeColumnByUuid(tree_uuid, "root", &root, nullptr);
  return root;
}

// An unknown uuid is logged twice, once by the helper and once here. A row whose root is empty is
// refused as well.
std::string SyncTreeAgent::GetNewTmpDir(const std::string& tree_uuid) {
  std::string root = GetTreeRoot(tree_uuid);
  if (root.empty()) {
    QN_LOG_ERROR("Nonexistent tree(%s)", tree_uuid.c_str());
    return std::string();
  }
  std::string tmp_dir;
  if (!OsGetTempPath(root, kTmpNamePrefix, &tmp_dir)) return std::string();
  return tmp_dir;
}

int SyncTreeAgent::GetTreeId(const std::string& tree_uuid) {
  // -1 stays as the result when no row matches; GetSyncId works the same way.
  int id = -1;
  ReadTreeColumnByUuid(tree_uuid, "id", nullptr, &id);
  return id;
}

int SyncTreeAgent::GetSyncId(const std::string& tree_uuid) {
  int sync_id = -1;
  ReadTreeColumnByUuid(tree_uuid, "sync_id", nullptr, &sync_id);
  return sync_id;
}

std::string SyncTreeAgent::GetTreeUuid(int tree_id) {
  std::string uuid;
  // The integer id is formatted into the selection text instead of being bound.
  Selection where("%s = %d", "id", tree_id);
  if (!GetContentResolver()->QueryStringWithSelection(kTreeUri, "uuid", &uuid, &where)) {
    QN_LOG_ERROR("Nonexistent tree(%d)", tree_id);
    return std::string();
  }
  return uuid;
}

bool SyncTreeAgent::NeedSync(int local_tree_id, int remote_tree_id, const std::string& path) {
  if (remote_tree_id == -1) return !IsTreeAborted(local_tree_id);
  if (IsTreePairAborted(local_tree_id, remote_tree_id)) return false;
  // The empty check is needed because compare at position 1 on an empty string throws. Skipping
  // the first character drops the leading '/', so only a path of exactly '/' plus the meta name
  // matches.
  if (!path.empty() && path.compare(1, std::string::npos, kMetaFileName) == 0) return true;
  return SyncListNeedSync(local_tree_id, path);
}

bool SyncTreeAgent::TryLock(int local_tree_id, int remote_tree_id) {
  // The qn:: qualification reaches the free lock functions, which the member names would otherwise
  // hide.
  return qn::TryLock(local_tree_id, remote_tree_id);
}

void SyncTreeAgent::Unlock(int local_tree_id, int remote_tree_id) {
  qn::Unlock(local_tree_id, remote_tree_id);
}

std::string SyncTreeAgent::GetAlias(const std::string& tree_uuid, const std::string& alias_root,
                                    const std::string& path) {
  if (alias_root != kAliasLibraryRoot) return std::string();
  std::string alias;
  // Only rows whose status is STATUS_NORMAL match. When no row is found, the query's result is
  // ignored and "" is returned.
  Selection where("%s = ? AND %s = %d", "path", "status", TableFile::STATUS_NORMAL);
  where.BindString(path);
  GetContentResolver()->QueryStringWithSelection(GenTreeProviderFileUri(tree_uuid), "alias",
                                                 &alias, &where);
  return alias;
}

bool SyncTreeAgent::AdmitTransfer(TransferKind kind, const std::string& tree_uuid,
                                  const std::string& requester_tree_uuid,
                                  const std::string& peer_address) {
  return AdmitTransferPeer(kind, tree_uuid, requester_tree_uuid, peer_address);
}

IPutHandler* SyncTreeAgent::CreatePutHandler(const std::string& tmp_dir,
                                             const std::string& sender_tree_uuid) {
  return new SyncPutHandler(tmp_dir, sender_tree_uuid);
}

IPutHandler* SyncTreeAgent::CreateUploadHandler(const std::string& tree_uuid,
                                                const std::string& tmp_dir) {
  return new SyncUploadHandler(tree_uuid, tmp_dir);
}

ITaskMonitor* SyncTreeAgent::CreateTaskMonitor(int type, const std::string& local_uuid,
                                               const std::string& remote_uuid, int file_count,
                                               int64_t byte_count) {
  // Type 0 maps to upload and every other value to download.
  int direction = type == 0 ? kTransferDirectionUpload : kTransferDirectionDownload;
  // An empty remote uuid gives -1, the same value GetTreeId returns for an unknown tree.
  int remote_id = remote_uuid.empty() ? -1 : GetTreeId(remote_uuid);
  return new TaskMonitor(GetTreeId(local_uuid), remote_id, direction, file_count, byte_count);
}

int SyncTreeAgent::RemoveLeftoverTmpDirs() {
  // The roots are copied out inside this scope, so the cursor is released before any file-system
  // walk or deletion.
  std::vector<std::string> roots;
  {
    Selection where("%s = %d AND %s = %d", "status", TableTree::STATUS_NORMAL, "device_id", 0);
    const char* projection[] = {"root"};
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kTreeUri, projection, 1, &where, nullptr));
    while (cursor->MoveToNext()) {
      const char* root = cursor->GetString(0);
      // Null or empty roots are skipped, so no walk starts from an empty path.
      if (root != nullptr && *root != '\0') roots.push_back(root);
    }
  }
  int removed = 0;
  for (const std::string& root : roots) {
    std::vector<std::string> found;
    TmpEntryCollector collector(&found);
    OsFsTraverser(root, &collector).Traverse();  // a root that is gone holds nothing
    for (const std::string& path : found) {
      // A failed deletion is logged and not counted, and the remaining entries are still tried.
      if (OsDeleteDirectories(path, true) != 0) {
        QN_LOG_WARN("Remove (%s) fail : %s", path.c_str(), OsGetLastErrString());
        continue;
      }
      QN_LOG_INFO("Removed leftover temporary (%s)", path.c_str());
      ++removed;
    }
  }
  return removed;
}

}  // namespace qn

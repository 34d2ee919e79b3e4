/*
 * Keeps each tree's selective-sync list in two places: as rows of the SyncList table, and as an
 * in-memory prefix tree, with a process-wide map from tree id to list. The free functions first
 * look a list up under the registry mutex and then run Add, List or Del under the edit mutex.
 * GetType and NeedSync read only the prefix tree, under the list's own mutex. Each edit changes
 * the table first and the prefix tree after it, so the table stays the authority, and a failed Add
 * rebuilds the prefix tree from it.
 */
#include "kernel/utils/SyncList.h"

#include <map>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

// Serialises the edits of the lists (their statements), so that two edits
// never interleave. Never held by the lookups.
OsMutex g_edit_mutex;
// Guards the map only; never held across a statement, so that a batch that
// drops a list while it holds its connection cannot wait on an edit that
// waits for that connection.
OsMutex g_registry_mutex;
// One list per tree id. Lookups hand out shared_ptr copies, so a list stays alive for a caller
// still using it after it has been dropped from the map.
std::map<int, std::shared_ptr<SyncList>> g_lists;

// Copies the entry out under the registry mutex and releases the mutex before the caller works on
// the list. Returns nullptr when the tree has no list.
std::shared_ptr<SyncList> FindList(int tree_id) {
  MutexAuto lock(&g_registry_mutex);
  auto it = g_lists.find(tree_id);
  return it == g_lists.end() ? nullptr : it->second;
}

// Deletes this tree's row whose path is exactly this directory form; the path is bound as an
// argument, not formatted into the text. Returns the resolver's count: Add treats a negative count
// as failure, and Del treats zero or less as not found.
int DeleteRow(int tree_id, const std::string& dir_path) {
  Selection where("%s = %d AND %s = ?", "tree_id", tree_id, "path");
  where.BindString(dir_path);
  return GetContentResolver()->DeleteWithSelection(kSyncListUri, &where);
}

}  // namespace

SyncList::SyncList(int tree_id) : tree_id_(tree_id), tree_(new PathPrefixTree) {}

SyncList::~SyncList() = default;

// The trailing "/" makes "/a/" a byte prefix of "/a/b/" but not of "/ab/". For example, "/a/b"
// becomes "/a/b/".
std::string SyncList::ToDirForm(const std::string& path) {
  if (path == "/") return path;
  return path + "/";
}

// Clears the vector, then collects every stored path of this tree and skips null column values.
// Returns false only when the cursor reports an error.
bool SyncList::ReadStoredPaths(std::vector<std::string>* dir_paths) {
  dir_paths->clear();
  const char* projection[] = {"path"};
  Selection where("%s = %d", "tree_id", tree_id_);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kSyncListUri, projection, 1, &where, nullptr));
  while (cursor->MoveToNext()) {
    const char* path = cursor->GetString(0);
    if (path != nullptr) dir_paths->push_back(path);
  }
  bool ok = !cursor->HasError();
  return ok;
}

// Reads the rows before taking tree_mutex_, so that the mutex is not held across a statement. The
// prefix tree is then rebuilt from scratch.
void SyncList::Load() {
  std::vector<std::string> stored;
  ReadStoredPaths(&stored);
  MutexAuto lock(&tree_mutex_);
  tree_->Clear();
  for (const std::string& dir_path : stored) tree_->Insert(dir_path);
}

err_t SyncList::Add(const std::string& path) {
  const std::string dir_path = ToDirForm(path);
  std::vector<std::string> stored;
  if (!ReadStoredPaths(&stored)) return ERR_CONTENT;
  for (const std::string& listed : stored) {
    // A listed path equal to or above the new one already covers it, so nothing changes.
    if (PathIsAtOrBelow(listed, dir_path)) return ERR_SYNC_LIST_EXIST;
  }

  bool ok = true;
  for (const std::string& listed : stored) {
    // Removes each listed path lying under the new one, because the new entry covers them. A
    // failed delete is noted, the remaining deletes still run, and the insert is then skipped.
    if (PathIsAtOrBelow(dir_path, listed) && DeleteRow(tree_id_, listed) < 0) ok = false;
  }
  if (ok) {
    ContentValues values(2);
    values.PutInt("tree_id", tree_id_);
    values.PutString("path", dir_path, false);
    ok = GetContentResolver()->Insert(kSyncListUri, values, kConflictNone) >= 0;
  }
  // After a failure some rows may already be gone, so the prefix tree is rebuilt from the table
  // before returning.
  if (!ok) {
    QN_LOG_ERROR("AddSyncList(%d, %s) fail", tree_id_, path.c_str());
    Load();  // the table tells what is listed now
    return ERR_CONTENT;
  }

  MutexAuto lock(&tree_mutex_);
  tree_->Insert(dir_path);  // drops the listed paths under it, as the table did
  return ERR_SUCCESS;
}

err_t SyncList::List(std::vector<std::string>* out) {
  std::vector<std::string> stored;
  ReadStoredPaths(&stored);
  out->clear();
  for (const std::string& dir_path : stored) {
    // Strips the "/" that ToDirForm added, so "/a/b/" is listed as "/a/b"; "/" itself is kept.
    out->push_back(dir_path == "/" ? dir_path : dir_path.substr(0, dir_path.size() - 1));
  }
  return ERR_SUCCESS;
}

err_t SyncList::Del(const std::string& path) {
  const std::string dir_path = ToDirForm(path);
  // Only an exact match of the directory form is removed. A path below a listed folder matches no
  // row and gives ERR_SYNC_LIST_NOENT, and so does a failed delete.
  if (DeleteRow(tree_id_, dir_path) <= 0) return ERR_SYNC_LIST_NOENT;
  MutexAuto lock(&tree_mutex_);
  tree_->Erase(dir_path);
  return ERR_SUCCESS;
}

int SyncList::GetType(const std::string& path) {
  int type;
  {
    MutexAuto lock(&tree_mutex_);
    type = tree_->Find(ToDirForm(path));
  }
  // The lookup never touches the table. A value outside kPathAncestor..kPathNone is logged and
  // reported as kPathInside.
  if (type < kPathAncestor || type > kPathNone) {
    QN_LOG_ERROR("Invalid type(%d)", type);
    return kPathInside;
  }
  return type;
}

WhiteSyncList::WhiteSyncList(int tree_id) : SyncList(tree_id) { Load(); }

// Any relation except kPathNone counts as synced.
bool WhiteSyncList::NeedSync(const std::string& path) { return GetType(path) != kPathNone; }

NullSyncList::NullSyncList(int tree_id) : SyncList(tree_id) { Load(); }

err_t NullSyncList::Add(const std::string& /*path*/) { return ERR_SUCCESS; }

err_t NullSyncList::List(std::vector<std::string>* /*out*/) { return ERR_SUCCESS; }

err_t NullSyncList::Del(const std::string& /*path*/) { return ERR_SUCCESS; }

int NullSyncList::GetType(const std::string& /*path*/) { return 0; }

bool NullSyncList::NeedSync(const std::string& /*path*/) { return true; }

// The constructor reads the table, so it runs under the edit mutex and cannot read rows in the
// middle of an edit. The list is then stored under the registry mutex, replacing any earlier
// entry; callers holding the earlier list keep their copy.
void CreateSyncList(int tree_id, bool null_list) {
  std::shared_ptr<SyncList> list;
  {
    MutexAuto edit(&g_edit_mutex);
    if (null_list) {
      list = std::make_shared<NullSyncList>(tree_id);
    } else {
      list = std::make_shared<WhiteSyncList>(tree_id);
    }
  }
  MutexAuto lock(&g_registry_mutex);
  g_lists[tree_id] = list;
}

// The rows are deleted without either mutex held; the map entry is dropped afterwards.
void DelSyncList(int tree_id) {
  Selection where("%s = %d", "tree_id", tree_id);
  GetContentResolver()->DeleteWithSelection(kSyncListUri, &where);
  MutexAuto lock(&g_registry_mutex);
  g_lists.erase(tree_id);
}

void ClearAllSyncLists() {
  MutexAuto lock(&g_registry_mutex);
  g_lists.clear();
}

// The lookup ends before the edit mutex is taken, so the registry mutex and the edit mutex are not
// held together here.
err_t AddSyncListPath(int tree_id, const std::string& path) {
  std::shared_ptr<SyncList> list = FindList(tree_id);
  if (list == nullptr) return ERR_TREE_NOENT;
  MutexAuto edit(&g_edit_mutex);
  return list->Add(path);
}

err_t ListSyncListPaths(int tree_id, std::vector<std::string>* out) {
  std::shared_ptr<SyncList> list = FindList(tree_id);
  if (list == nullptr) return ERR_TREE_NOENT;
  MutexAuto edit(&g_edit_mutex);
  return list->List(out);
}

err_t DelSyncListPath(int tree_id, const std::string& path) {
  std::shared_ptr<SyncList> list = FindList(tree_id);
  if (list == nullptr) return ERR_TREE_NOENT;
  MutexAuto edit(&g_edit_mutex);
  return list->Del(path);
}

// No edit mutex is taken, so this lookup can run while an edit is changing the table.
int GetSyncListPathType(int tree_id, const std::string& path) {
  std::shared_ptr<SyncList> list = FindList(tree_id);
  if (list == nullptr) return kPathNone;
  return list->GetType(path);
}

bool SyncListNeedSync(int tree_id, const std::string& path) {
  std::shared_ptr<SyncList> list = FindList(tree_id);
  if (list == nullptr) return false;
  return list->NeedSync(path);
}

}  // namespace qn

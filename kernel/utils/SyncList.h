// The selective-sync lists: the paths (favourites) that each local tree
// takes, stored in the SyncList table and held in memory as a prefix tree,
// and the process-wide registry of the lists by tree id.
#ifndef QN_UTILS_SYNC_LIST_H_
#define QN_UTILS_SYNC_LIST_H_

#include <memory>
#include <string>
#include <vector>

#include "kernel/platform/OsMutex.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/PathPrefixTree.h"

namespace qn {

// Paths are tree-relative ("/" is the whole tree), checked and normalised by
// the caller. In the table and the prefix tree a path is held in directory
// form: "/" stays "/", any other path gets one "/" appended. Paths compare
// byte for byte.
class SyncList {
 public:
  explicit SyncList(int tree_id);
  virtual ~SyncList();

  SyncList(const SyncList&) = delete;
  SyncList& operator=(const SyncList&) = delete;

  // ERR_SYNC_LIST_EXIST when the path or a folder above it is listed;
  // otherwise lists it, dropping every listed path under it. ERR_CONTENT
  // when a statement fails (the prefix tree is then read back from the
  // table).
  virtual err_t Add(const std::string& path);
  // The listed paths, without the appended "/".
  virtual err_t List(std::vector<std::string>* out);
  // ERR_SYNC_LIST_NOENT unless the path itself is listed.
  virtual err_t Del(const std::string& path);
  // The PathRelation of the path to the list.
  virtual int GetType(const std::string& path);
  virtual bool NeedSync(const std::string& path) = 0;

  int tree_id() const { return tree_id_; }

  // "/" stays "/"; any other path gets one "/" appended.
  static std::string ToDirForm(const std::string& path);

 protected:
  // Reads the stored rows of the tree into the prefix tree.
  void Load();

 private:
  bool ReadStoredPaths(std::vector<std::string>* dir_paths);

  const int tree_id_;
  // Guards the prefix tree only, never across a statement.
  OsMutex tree_mutex_;
  std::unique_ptr<PathPrefixTree> tree_;
};

// The list of a tree of a normal or shared sync: listed paths, everything
// inside them and the folders leading to them are synced.
class WhiteSyncList : public SyncList {
 public:
  explicit WhiteSyncList(int tree_id);
  bool NeedSync(const std::string& path) override;
};

// The list of a backup tree: every path is synced; editing does nothing.
class NullSyncList : public SyncList {
 public:
  explicit NullSyncList(int tree_id);
  err_t Add(const std::string& path) override;
  err_t List(std::vector<std::string>* out) override;
  err_t Del(const std::string& path) override;
  int GetType(const std::string& path) override;
  bool NeedSync(const std::string& path) override;
};

// The registry. Lookups are cheap and never wait for a statement, so the
// per-file tests of the sync engine are not held up by an edit.

// Builds the tree's list (a NullSyncList when |null_list|) from its stored
// rows and stores it, replacing a list stored before.
void CreateSyncList(int tree_id, bool null_list);
// Deletes the tree's SyncList rows and drops its list.
void DelSyncList(int tree_id);
// Drops every list (the rows stay).
void ClearAllSyncLists();
// The list's Add / List / Del; ERR_TREE_NOENT when the tree has no list.
err_t AddSyncListPath(int tree_id, const std::string& path);
err_t ListSyncListPaths(int tree_id, std::vector<std::string>* out);
err_t DelSyncListPath(int tree_id, const std::string& path);
// The list's GetType; kPathNone when the tree has no list.
int GetSyncListPathType(int tree_id, const std::string& path);
// The list's NeedSync; false when the tree has no list.
bool SyncListNeedSync(int tree_id, const std::string& path);

}  // namespace qn

#endif  // QN_UTILS_SYNC_LIST_H_

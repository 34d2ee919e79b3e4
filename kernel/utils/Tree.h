// Trees: the folders that take part in a sync, one Tree row each, with a
// database of their own (the tree's File table). A local tree is a folder of
// this device; a remote tree the record of a folder on another device. Rows
// are never deleted, only marked removed, so ids stay stable.
#ifndef QN_UTILS_TREE_H_
#define QN_UTILS_TREE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/database/ContentObserver.h"
#include "kernel/database/OperationCondition.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ICursor2;
class OperationList;
struct TreeInfo;

// A copy of one Tree row. Objects built by the queries are new heap objects
// owned by the caller.
class Tree {
 public:
  Tree();
  virtual ~Tree();

  virtual int backup_type() const = 0;
  // Fills the kernel API's record of the tree.
  virtual err_t ToTreeInfo(TreeInfo* out) = 0;
  // Creates the tree's selective-sync list.
  virtual err_t InitSyncList() = 0;

  // Queries (status 1 unless said otherwise).
  static Tree* GetById(int id);
  static Tree* GetByUuid(const std::string& uuid);
  static Tree* GetByUuidAnyStatus(const std::string& uuid);
  // The local tree whose root is exactly |root|.
  static Tree* GetByRoot(const std::string& root);
  // The first row matching |where| (any status).
  static Tree* GetBy(const Selection& where);
  // Clears |out|, then one object per row.
  static void QueryBySyncId(int sync_id, std::vector<Tree*>* out);
  static void QueryBy(std::vector<Tree*>* out, const Selection& where);
  // Its sync id, or -1.
  static int GetSyncIdById(int id);
  static bool GetLocalTreeBackupType(int id, int* out);
  static bool ExistsById(int id);
  static bool ExistsLocalById(int id);
  static bool ExistsLocalByRoot(const std::string& root);
  // Whether a normal local tree has |root|. Roots compare byte for byte.
  static bool ExistsLocalRoot(const std::string& root);
  // Whether a normal local tree of the sync contains |root| or lies inside
  // it, whole path segments compared byte for byte ("/" contains every
  // root).
  static bool IsNestedInSync(const std::string& root, int sync_id);
  // Builds an object from a row of the columns of kProjection.
  static Tree* NewFromCursor(ICursor2* cursor);

  // Creates a new local tree of the sync at |root|, with its database and
  // modules. The uuid is used when set (it must be a valid uuid), else a new
  // one is made. On success the object holds the new row's id. A failure
  // leaves no live tree behind.
  err_t Create(int sync_id, const std::string& root);
  // Moves the tree to another folder (the row only).
  err_t SetRoot(const std::string& root);
  // Marks the tree removed; a local tree loses its watch and list.
  static err_t DeleteById(int tree_id);

  bool IsLocal() const { return device_id_ == 0; }
  // The root "/" becomes "", so that root + "/" + name stays a path.
  void TrimRootSlash();
  // Whether a peer's record of the tree differs in root or status.
  bool DiffersFromMsgTree(const MsgTree& msg) const;

  int id() const { return id_; }
  const std::string& uuid() const { return uuid_; }
  const std::string& root() const { return root_; }
  int sync_id() const { return sync_id_; }
  int device_id() const { return device_id_; }
  int status() const { return status_; }
  int64_t last_find() const { return last_find_; }
  bool is_enabled() const { return is_enabled_; }
  int root_status() const { return root_status_; }
  void set_uuid(const std::string& uuid) { uuid_ = uuid; }
  void set_is_enabled(bool enabled) { is_enabled_ = enabled; }

  // The columns of kProjection, in their order.
  enum Column {
    kColId,
    kColUuid,
    kColRoot,
    kColSyncId,
    kColDeviceId,
    kColStatus,
    kColBackupType,
    kColLastFind,
    kColIsEnabled,
    kColRootStatus,
    kColumnCount
  };
  // id, uuid, root, sync_id, device_id, status, backup_type, last_find,
  // is_enabled, root_status.
  static const char* const kProjection[kColumnCount];

 protected:
  int id_ = -1;
  std::string uuid_;
  std::string root_;
  int sync_id_ = -1;
  int device_id_ = -1;
  int status_ = 1;
  int64_t last_find_ = -1;
  bool is_enabled_ = true;
  int root_status_ = 1;

 private:
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
};

// A tree of a normal or shared sync.
class SyncTree : public Tree {
 public:
  int backup_type() const override;
  // The owning device must be online (else ERR_DEVICE_NOENT).
  err_t ToTreeInfo(TreeInfo* out) override;
  // A white list: only the chosen paths.
  err_t InitSyncList() override;
};

// A tree of a backup.
class BackupTree : public Tree {
 public:
  // The owning device whatever its status (ERR_DEVICE_NOENT without a row).
  err_t ToTreeInfo(TreeInfo* out) override;
  // A null list: every path.
  err_t InitSyncList() override;
};

class BackupSrcTree : public BackupTree {
 public:
  int backup_type() const override;
  // Tree::Create for the source tree.
  err_t Create(int sync_id, const std::string& root);
};

class BackupDstTree : public BackupTree {
 public:
  int backup_type() const override;
  // Creates a destination tree of the backup for the backups coming from
  // device |device_id|: at |root|, or, when it is empty, in a new folder
  // derived from the backup root (GetDeviceBackupRoot). Defined with the
  // backups.
  err_t Create(int device_id, int backup_id, const std::string& root);
};

// Asks for a sync of a local tree with the other trees of its sync whenever
// the tree's File table changes.
class TreeFileObserver : public ContentObserver {
 public:
  TreeFileObserver(int tree_id, int sync_id) : tree_id_(tree_id), sync_id_(sync_id) {}
  void* GetChangeContext() override { return nullptr; }
  void OnHandleChange(void* context) override;

 private:
  int tree_id_;
  int sync_id_;
};

class ITreeTraverseVisitor {
 public:
  virtual ~ITreeTraverseVisitor() = default;
  virtual void VisitTreePair(int local_tree_id, int other_tree_id) = 0;
  virtual void VisitTree(int local_tree_id) = 0;
  // Every normal tree, of any device, enabled or not: the trees whose
  // databases are open.
  virtual void VisitNormalTree(int /*tree_id*/, const std::string& /*uuid*/) {}
};

// Walks the normal trees sync by sync: VisitNormalTree for each; of the
// enabled ones, VisitTree for every local tree and VisitTreePair for every
// local tree with every other tree of its sync (two local trees of one sync
// in both directions). False when the Tree table could not be read (what was
// visited is then incomplete).
bool TreeTraverse(ITreeTraverseVisitor* visitor);

// Starts the modules of a local tree: its list, the watch of its root and
// the observer of its File table. A root that has gone disables the tree and
// gives ERR_TREE_ROOT_MOVED; a root the watcher refuses (ERR_MONITOR: it
// cannot be read) marks the tree the same way (root missing, disabled), so
// that the root checks start it again.
err_t InitTreeModules(Tree* tree);
// InitTreeModules for every normal local tree, by ascending sync id; a gone
// root or one that cannot be watched is passed over, any other error stops
// the walk.
err_t InitAllTreesModules();
// Opens the tree's database (a database that is open already is kept) and,
// for a local tree, starts its modules again. For a root that has come back.
// The database's error when it cannot be opened, else the modules' error
// (logged; ERR_MONITOR for a root that cannot be watched yet).
err_t InitTreeProviderAndModules(Tree* tree);

// Marks every normal tree matching |where| removed at once (local ones lose
// watch and list); the number of rows marked.
int DeleteTreesWhere(const Selection& where);

// Batch operations for trees learned from peers. A record whose uuid is not
// a valid uuid is refused (false, nothing appended). An update keeps the
// device and the root of a local tree.
bool AppendTreeInsertOperation(OperationList* list, const MsgTree& msg, int sync_id,
                               int device_id, int backup_type);
bool AppendTreeUpdateOperation(const Tree* stored, OperationList* list, const MsgTree& msg,
                               int device_id, int backup_type);
// Marks the normal trees matching |where| removed when the batch applies.
void AppendDeleteTreesOperation(OperationList* list, const Selection& where);

// Opens the database of the tree with that uuid and adds it to the resolver;
// false (skipping the row change) when that fails.
class AddProviderCondition : public OperationCondition {
 public:
  explicit AddProviderCondition(const std::string& tree_uuid) : tree_uuid_(tree_uuid) {}
  bool Evaluate(ContentOperation* operation) override;

 private:
  std::string tree_uuid_;
};

// Stops the modules of every local tree matching a clause. Always true.
class TreeDeleteCondition : public OperationCondition {
 public:
  explicit TreeDeleteCondition(const Selection& where);
  bool Evaluate(ContentOperation* operation) override;

 private:
  Selection where_;
};

// Stops the watch and drops the list of one local tree. Always true.
class SingleLocalTreeDeleteCondition : public OperationCondition {
 public:
  SingleLocalTreeDeleteCondition(const std::string& root, int tree_id)
      : root_(root), tree_id_(tree_id) {}
  bool Evaluate(ContentOperation* operation) override;

 private:
  std::string root_;
  int tree_id_;
};

}  // namespace qn

#endif  // QN_UTILS_TREE_H_

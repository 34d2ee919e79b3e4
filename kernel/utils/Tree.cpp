/*
 * Manages the rows of the Tree table. Each row is either a tree of this device (device_id 0) or a
 * peer's tree within a sync, and each tree has its own database provider, keyed by its uuid.
 * Queries build SyncTree, BackupSrcTree or BackupDstTree objects according to the backup_type
 * column, as new heap objects that the caller owns. Create checks the root, opens the provider and
 * inserts the row under g_create_mutex; it then starts the tree's modules (selective-sync list,
 * directory watch, file-table observer) and takes all of it back if they fail. Deletions only mark
 * rows removed. Records received from peers become operations in an OperationList, whose
 * conditions open providers or tear down local trees when they are evaluated.
 */
#include "kernel/utils/Tree.h"

#include <map>
#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/TreeProvider.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/DeviceInfo.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/TreeInfo.h"

namespace qn {

// The order must match the kCol constants, because NewFromCursor reads the columns by index.
const char* const Tree::kProjection[Tree::kColumnCount] = {"id",        "uuid",        "root",
                                           "sync_id",   "device_id",   "status",
                                           "backup_type", "last_find", "is_enabled",
                                           "root_status"};

namespace {

// Held by Create from the root test to the insert of the row, so that two
// creations cannot take the same root.
OsMutex g_create_mutex;

// The file-table observers of local trees: the one in use per tree id, and
// every one made. A database that has been replaced may still refer to an
// old observer, so none is deleted before the process ends.
OsMutex g_observers_mutex;
// Holds the observer registered most recently for each tree id, as non-owning pointers into
// g_observers.
std::map<int, TreeFileObserver*> g_current_observers;
// Owns every observer ever made; entries are only ever appended.
std::vector<std::unique_ptr<TreeFileObserver>> g_observers;

IContentResolver* Resolver() { return GetContentResolver(); }

// "( <where> ) AND <column> = <value>", keeping the bound arguments.
Selection AndEquals(const Selection& where, const char* column, int value) {
  // Copies the selection so its bound arguments come along. For example, "id = 7" with status 1
  // becomes "( id = 7 ) AND status = 1". A selection with no where text gets "1" in the
  // parentheses, so it filters on the column alone.
  Selection out(where);
  out.SetWhereText(StringPrintf("( %s ) AND %s = %d", where.GetWhere() ? where.GetWhere() : "1",
                                column, value));
  return out;
}

// Reads only the first matching row and returns nullptr when none matches. Rows of any status are
// accepted unless |where| restricts them.
std::unique_ptr<Tree> QueryFirst(const Selection& where) {
  std::unique_ptr<ICursor2> cursor(Resolver()->QueryWithSelection(
      kTreeUri, Tree::kProjection, Tree::kColumnCount, &where, nullptr));
  if (!cursor->MoveToNext()) return nullptr;
  return std::unique_ptr<Tree>(Tree::NewFromCursor(cursor.get()));
}

bool Exists(const Selection& where) {
  const char* projection[] = {"id"};
  std::unique_ptr<ICursor2> cursor(
      Resolver()->QueryWithSelection(kTreeUri, projection, 1, &where, nullptr));
  bool found = cursor->MoveToNext();
  return found;
}

// Opens the tree's database and adds it to the resolver. ERR_CONTENT with
// |*refused| set when the resolver refuses it (its authority is taken);
// otherwise the database's own error, which may be ERR_CONTENT too.
err_t AddTreeProvider(const std::string& uuid, bool* refused) {
  *refused = false;
  // The provider stays owned here until the resolver accepts it, so it is destroyed on every
  // failure path.
  std::unique_ptr<TreeProvider> provider(new TreeProvider(uuid));
  err_t err = provider->OnCreate(Config::database_dir().c_str(), nullptr);
  if (err != ERR_SUCCESS) return err;
  if (!Resolver()->AddProvider(provider.get())) {
    *refused = true;
    return ERR_CONTENT;
  }
  provider.release();  // the resolver holds it now
  return ERR_SUCCESS;
}

// Sets the status to removed and resets root_status to present in the same update. Returns the
// number of rows changed, which callers removing one tree compare with 1.
int MarkRemoved(const Selection& where) {
  ContentValues values(2);
  values.PutInt("status", TableTree::STATUS_REMOVED);
  values.PutInt("root_status", TableTree::ROOT_STATUS_PRESENT);
  return Resolver()->UpdateWithSelection(kTreeUri, values, &where);
}

}  // namespace

Tree::Tree() = default;

Tree::~Tree() = default;

Tree* Tree::NewFromCursor(ICursor2* cursor) {
  std::unique_ptr<Tree> tree;
  // A backup_type other than 0 or 1 yields a BackupDstTree.
  switch (cursor->GetInt(kColBackupType)) {
    case TableTree::BACKUP_TYPE_NONE:
      tree = std::make_unique<SyncTree>();
      break;
    case TableTree::BACKUP_TYPE_SRC:
      tree = std::make_unique<BackupSrcTree>();
      break;
    default:
      tree = std::make_unique<BackupDstTree>();
      break;
  }
  tree->id_ = cursor->GetInt(kColId);
  const char* uuid = cursor->GetString(kColUuid);
  tree->uuid_ = uuid != nullptr ? uuid : "";
  tree->status_ = cursor->GetInt(kColStatus);
  // For a row in STATUS_VCLOCK, root and device_id are not read, and the object keeps their
  // default values.
  if (tree->status_ != TableTree::STATUS_VCLOCK) {
    const char* root = cursor->GetString(kColRoot);
    tree->root_ = root != nullptr ? root : "";
    tree->device_id_ = cursor->GetInt(kColDeviceId);
  }
  tree->sync_id_ = cursor->GetInt(kColSyncId);
  tree->last_find_ = cursor->GetInt64(kColLastFind);
  tree->is_enabled_ = cursor->GetBool(kColIsEnabled);
  tree->root_status_ = cursor->GetInt(kColRootStatus);
  return tree.release();  // the caller owns the new object
}

// Only trees with normal status are returned; a miss is logged and gives nullptr.
Tree* Tree::GetById(int id) {
  std::unique_ptr<Tree> tree =
      QueryFirst(Selection("%s = %d AND %s = %d", "id", id, "status", TableTree::STATUS_NORMAL));
  if (tree == nullptr) QN_LOG_ERROR("Tree(%d) does not exit", id);
  return tree.release();
}

Tree* Tree::GetByUuid(const std::string& uuid) {
  Selection where("%s = ? AND %s = %d", "uuid", "status", TableTree::STATUS_NORMAL);
  where.BindString(uuid);
  std::unique_ptr<Tree> tree = QueryFirst(where);
  if (tree == nullptr) QN_LOG_ERROR("Tree(%s) does not exit", uuid.c_str());
  return tree.release();
}

Tree* Tree::GetByUuidAnyStatus(const std::string& uuid) {
  Selection where("%s = ?", "uuid");
  where.BindString(uuid);
  return QueryFirst(where).release();
}

// Matches only local, normal trees whose root equals the string byte for byte.
Tree* Tree::GetByRoot(const std::string& root) {
  Selection where("%s = 0 AND %s = %d AND %s = ?", "device_id", "status",
                  TableTree::STATUS_NORMAL, "root");
  where.BindString(root);
  std::unique_ptr<Tree> tree = QueryFirst(where);
  if (tree == nullptr) QN_LOG_ERROR("Tree(%s) does not exit", root.c_str());
  return tree.release();
}

Tree* Tree::GetBy(const Selection& where) {
  std::unique_ptr<Tree> tree = QueryFirst(where);
  if (tree == nullptr) QN_LOG_ERROR("Tree does not exit");
  return tree.release();
}

void Tree::QueryBySyncId(int sync_id, std::vector<Tree*>* out) {
  QueryBy(out, Selection("%s = %d AND %s = %d", "sync_id", sync_id, "status",
                         TableTree::STATUS_NORMAL));
}

// Clears |out| first. Each element is a new heap object that the caller must delete. QueryBySyncId
// returns both local and peer trees.
void Tree::QueryBy(std::vector<Tree*>* out, const Selection& where) {
  out->clear();
  std::unique_ptr<ICursor2> cursor(
      Resolver()->QueryWithSelection(kTreeUri, kProjection, kColumnCount, &where, nullptr));
  while (cursor->MoveToNext()) out->push_back(NewFromCursor(cursor.get()));
}

// Returns -1 when no normal tree has this id.
int Tree::GetSyncIdById(int id) {
  Selection where("%s = %d AND %s = %d", "id", id, "status", TableTree::STATUS_NORMAL);
  const char* projection[] = {"sync_id"};
  std::unique_ptr<ICursor2> cursor(
      Resolver()->QueryWithSelection(kTreeUri, projection, 1, &where, nullptr));
  int sync_id = -1;
  if (cursor->MoveToNext()) {
    sync_id = cursor->GetInt(0);
  } else {
    QN_LOG_ERROR("Tree(%d) does not exit", id);
  }
  return sync_id;
}

// Writes *out only when a local, normal tree with this id is found.
bool Tree::GetLocalTreeBackupType(int id, int* out) {
  Selection where("%s = %d AND %s = 0 AND %s = %d", "id", id, "device_id", "status",
                  TableTree::STATUS_NORMAL);
  const char* projection[] = {"backup_type"};
  std::unique_ptr<ICursor2> cursor(
      Resolver()->QueryWithSelection(kTreeUri, projection, 1, &where, nullptr));
  bool found = cursor->MoveToNext();
  if (found) *out = cursor->GetInt(0);
  return found;
}

bool Tree::ExistsById(int id) {
  return Exists(Selection("%s = %d AND %s = %d", "id", id, "status", TableTree::STATUS_NORMAL));
}

bool Tree::ExistsLocalById(int id) {
  return Exists(Selection("%s = %d AND %s = 0 AND %s = %d", "id", id, "device_id", "status",
                          TableTree::STATUS_NORMAL));
}

bool Tree::ExistsLocalByRoot(const std::string& root) {
  Selection where("%s = 0 AND %s = %d AND %s = ?", "device_id", "status",
                  TableTree::STATUS_NORMAL, "root");
  where.BindString(root);
  return Exists(where);
}

bool Tree::ExistsLocalRoot(const std::string& root) { return ExistsLocalByRoot(root); }

// Checks |root| only against the local, normal roots of the same sync, testing PathIsAtOrBelow in
// both directions. For example, "/d/a" and "/d/a/b" are nested, but "/d/a" against itself is not.
bool Tree::IsNestedInSync(const std::string& root, int sync_id) {
  Selection where("%s = 0 AND %s = %d AND %s = %d", "device_id", "status",
                  TableTree::STATUS_NORMAL, "sync_id", sync_id);
  const char* projection[] = {"root"};
  std::unique_ptr<ICursor2> cursor(
      Resolver()->QueryWithSelection(kTreeUri, projection, 1, &where, nullptr));
  bool nested = false;
  while (!nested && cursor->MoveToNext()) {
    const char* text = cursor->GetString(0);
    if (text == nullptr) continue;
    std::string other = text;
    // The same root again is not nesting: that tree exists already.
    nested = other != root && (PathIsAtOrBelow(root, other) || PathIsAtOrBelow(other, root));
  }
  return nested;
}

// An empty uuid is generated here; a uuid that is already set must be valid. The fields are
// assigned before the checks, so a failed check leaves the object changed.
err_t Tree::Create(int sync_id, const std::string& root) {
  if (uuid_.empty()) {
    OsGenUuid(&uuid_);
  } else if (!IsValidUuid(uuid_)) {
    QN_LOG_ERROR("Invalid tree uuid(%s)", uuid_.c_str());
    return ERR_INVALID_UUID;
  }
  root_ = root;
  sync_id_ = sync_id;
  device_id_ = 0;
  status_ = TableTree::STATUS_NORMAL;

  // These checks run before g_create_mutex is taken. Only the duplicate-root test, the provider
  // and the insert are serialised.
  if (!OsDirExists(root)) {
    QN_LOG_ERROR("Nonexistent Directory(%s)", root.c_str());
    return ERR_DIR_NOENT;
  }
  if (IsNestedInSync(root, sync_id)) {
    QN_LOG_ERROR("Nested Tree(%s)", root.c_str());
    return ERR_NESTED_TREE;
  }
  if (!Sync::ExistsById(sync_id)) {
    QN_LOG_ERROR("Noent Sync(%d)", sync_id);
    return ERR_SYNC_NOENT;
  }

  const std::string authority = GenTreeProviderAuthority(uuid_);
  {
    MutexAuto lock(&g_create_mutex);
    if (ExistsLocalRoot(root)) {
      QN_LOG_ERROR("Tree(%s) exists", root.c_str());
      return ERR_TREE_EXIST;
    }
    bool refused = false;
    // The provider is opened before the row is written, so a provider failure leaves no row
    // behind.
    err_t err = AddTreeProvider(uuid_, &refused);
    if (err != ERR_SUCCESS) {
      if (refused) {
        QN_LOG_ERROR("AddProvider(%s)fail : %s", uuid_.c_str(), ErrorText(ERR_CONTENT));
      } else {
        QN_LOG_ERROR("Provider(%s) OnCreate fail : %s", uuid_.c_str(), ErrorText(err));
      }
      return err;
    }

    ContentValues values(9);
    values.PutInt("device_id", 0);
    values.PutInt("sync_id", sync_id);
    values.PutInt("status", TableTree::STATUS_NORMAL);
    values.PutInt64("last_find", -1);
    values.PutString("uuid", uuid_, false);
    values.PutString("root", root_, false);
    values.PutInt("backup_type", backup_type());
    values.PutBool("is_enabled", is_enabled_);
    values.PutInt("root_status", TableTree::ROOT_STATUS_PRESENT);
    // A row id of zero or less counts as a failed insert.
    int64_t row_id = Resolver()->Insert(kTreeUri, values, kConflictNone);
    if (row_id <= 0) {
      QN_LOG_ERROR("Insert new tree fail.");
      // The uuid may name another tree's database: close it, keep the file.
      Resolver()->DelProvider(authority, false);
      return ERR_CONTENT;
    }
    id_ = static_cast<int>(row_id);
  }

  // The modules start after g_create_mutex is released, so other creations are not held up by
  // them.
  err_t err = InitTreeModules(this);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("InitTreeModules for tree(%s) fail : %s", uuid_.c_str(), ErrorText(err));
    // Take back what was made, so that no half-made tree stays live. Either
    // may not have been made yet; the modules' failure is the one to report.
    (void)GetTreeWatcher()->DelWatch(root_);
    DelSyncList(id_);
    if (MarkRemoved(Selection("%s = %d", "id", id_)) != 1) {
      QN_LOG_ERROR("Remove tree(%d) after a failed creation fail", id_);
    }
    Resolver()->DelProvider(authority, true);
    // Lets the caller's object show the tree as removed after the rollback.
    status_ = TableTree::STATUS_REMOVED;
    return err;
  }
  QN_LOG_INFO("Tree::Create(%s), (%s)", uuid_.c_str(), root_.c_str());
  return ERR_SUCCESS;
}

// root_ is assigned before the checks. Passing the tree's current root again gives ERR_TREE_EXIST:
// it is not nested with itself, but ExistsLocalRoot finds the tree's own row.
err_t Tree::SetRoot(const std::string& root) {
  root_ = root;
  if (!OsDirExists(root)) {
    QN_LOG_ERROR("Nonexistent Directory(%s)", root.c_str());
    return ERR_DIR_NOENT;
  }
  if (IsNestedInSync(root, sync_id_)) {
    QN_LOG_ERROR("Nested Tree(%s)", root.c_str());
    return ERR_NESTED_TREE;
  }
  if (ExistsLocalRoot(root)) {
    QN_LOG_ERROR("Tree(%s) exists", root.c_str());
    return ERR_TREE_EXIST;
  }
  ContentValues values(1);
  values.PutString("root", root_, false);
  Selection where("%s = %d", "id", id_);
  // Exactly one row must change for the call to succeed.
  if (Resolver()->UpdateWithSelection(kTreeUri, values, &where) != 1) {
    QN_LOG_ERROR("Update Tree(%d) Root fail", id_);
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

err_t Tree::DeleteById(int tree_id) {
  std::unique_ptr<Tree> tree(QueryFirst(Selection("%s = %d", "id", tree_id)));
  // The row is read at any status, and only STATUS_REMOVED counts as absent.
  if (tree == nullptr || tree->status() == TableTree::STATUS_REMOVED) return ERR_TREE_NOENT;
  if (tree->IsLocal()) {
    // For a local tree, a failed watch removal returns before the list or the row is touched. Peer
    // trees skip the watch and the list.
    err_t err = GetTreeWatcher()->DelWatch(tree->root());
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("DelWatchDir(%s) fail", tree->root().c_str());
      return err;
    }
    DelSyncList(tree_id);
  }
  if (MarkRemoved(Selection("%s = %d", "id", tree_id)) != 1) {
    QN_LOG_ERROR("Delete Tree fail.");
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

void Tree::TrimRootSlash() {
  if (IsRootPath(root_)) root_.pop_back();
}

// Compares only root and status. A stored STATUS_VCLOCK always differs, because the message maps
// only to 1 or 2.
bool Tree::DiffersFromMsgTree(const MsgTree& msg) const {
  int status = msg.is_normal() ? TableTree::STATUS_NORMAL : TableTree::STATUS_REMOVED;
  return root_ != msg.root() || status_ != status;
}

int SyncTree::backup_type() const { return TableTree::BACKUP_TYPE_NONE; }

err_t SyncTree::ToTreeInfo(TreeInfo* out) {
  // Requires an online device, and checks it before writing anything to |out|. is_root_moved is
  // set only for local trees whose root_status is not present.
  std::unique_ptr<Device> device = Device::GetByIdWhereStatusOnline(device_id_);
  if (device == nullptr) return ERR_DEVICE_NOENT;
  out->tree_id = id_;
  out->tree_uuid = uuid_;
  out->tree_root = root_;
  device->ToDeviceInfo(&out->device);
  out->is_local = IsLocal();
  out->is_root_moved = IsLocal() && root_status_ != TableTree::ROOT_STATUS_PRESENT ? 1 : 0;
  out->is_enabled = is_enabled_;
  return ERR_SUCCESS;
}

err_t SyncTree::InitSyncList() {
  CreateSyncList(id_, false);
  return ERR_SUCCESS;
}

// The device may have any status. Because the fields are filled before the device lookup,
// ERR_DEVICE_NOENT leaves |out| partly filled; is_root_moved is not set here.
err_t BackupTree::ToTreeInfo(TreeInfo* out) {
  out->tree_id = id_;
  out->tree_uuid = uuid_;
  out->tree_root = root_;
  out->is_local = IsLocal();
  out->is_enabled = is_enabled_;
  std::unique_ptr<Device> device = Device::GetById(device_id_);
  if (device == nullptr) return ERR_DEVICE_NOENT;
  device->ToDeviceInfo(&out->device);
  return ERR_SUCCESS;
}

err_t BackupTree::InitSyncList() {
  // Backup trees get a NullSyncList, which syncs every path.
  CreateSyncList(id_, true);
  return ERR_SUCCESS;
}

int BackupSrcTree::backup_type() const { return TableTree::BACKUP_TYPE_SRC; }

err_t BackupSrcTree::Create(int sync_id, const std::string& root) {
  return Tree::Create(sync_id, root);
}

int BackupDstTree::backup_type() const { return TableTree::BACKUP_TYPE_DST; }

void TreeFileObserver::OnHandleChange(void* /*context*/) {
  // Each change to the tree's file table asks for a sync of this sync and tree.
  IssueSyncWithLocalTree(sync_id_, tree_id_);
}

bool TreeTraverse(ITreeTraverseVisitor* visitor) {
  Selection where("%s = %d", "status", TableTree::STATUS_NORMAL);
  const char* projection[] = {"id", "sync_id", "device_id", "is_enabled", "uuid"};
  std::unique_ptr<ICursor2> cursor(
      Resolver()->QueryWithSelection(kTreeUri, projection, 5, &where, "sync_id"));
  std::vector<int> ids;
  std::vector<int> local_ids;
  int group_sync_id = 0;
  // Pairs each enabled local tree of the group with every other enabled tree of the group.
  // Example: local L1 and L2 with peer P give (L1,L2), (L1,P), (L2,L1), (L2,P); a peer is never
  // the first element of a pair.
  auto end_group = [&]() {
    for (int local : local_ids) {
      for (int other : ids) {
        if (other != local) visitor->VisitTreePair(local, other);
      }
    }
    ids.clear();
    local_ids.clear();
  };
  while (cursor->MoveToNext()) {
    int id = cursor->GetInt(0);
    int sync_id = cursor->GetInt(1);
    const char* uuid = cursor->GetString(4);
    // Every normal tree reaches VisitNormalTree; a disabled tree goes no further.
    visitor->VisitNormalTree(id, uuid != nullptr ? uuid : "");
    if (!cursor->GetBool(3)) continue;
    // A change of sync_id closes the previous group. The emptiness test stops the first enabled
    // row from closing an empty group.
    if (!ids.empty() && sync_id != group_sync_id) end_group();
    group_sync_id = sync_id;
    ids.push_back(id);
    if (cursor->GetInt(2) == 0) {
      local_ids.push_back(id);
      visitor->VisitTree(id);
    }
  }
  // The error is read before the last group is closed, and that group is paired even when the
  // cursor reported an error.
  bool ok = !cursor->HasError();
  end_group();
  return ok;
}

namespace {

// The tree waits for its root: root_status "missing" and disabled.
void MarkRootMissing(int tree_id) {
  ContentValues values(2);
  values.PutInt("root_status", TableTree::ROOT_STATUS_GONE);
  values.PutInt("is_enabled", 0);
  Selection where("%s = %d", "id", tree_id);
  // The update's result is not checked.
  Resolver()->UpdateWithSelection(kTreeUri, values, &where);
}

}  // namespace

// The steps run in order: root test, sync list, watch, observer. A missing root marks the row and
// returns before any module starts.
err_t InitTreeModules(Tree* tree) {
  if (!OsDirExists(tree->root())) {
    MarkRootMissing(tree->id());
    QN_LOG_INFO("Tree(%s) root(%s) removed.", tree->uuid().c_str(), tree->root().c_str());
    return ERR_TREE_ROOT_MOVED;
  }
  err_t err = tree->InitSyncList();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("AddSyncList(%s) fail : %s", tree->uuid().c_str(), ErrorText(err));
    return err;
  }
  err = GetTreeWatcher()->AddWatch(tree->root());
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("AddWatchDir(%s) fail", tree->root().c_str());
    if (err == ERR_MONITOR) {
      // A root the watcher refuses (it cannot be read) is shown and handled
      // as a root that is not there: the tree waits, disabled, and the root
      // checks start it again once the root can be watched. A root refused
      // only for a limit of the system is no refusal here: its tree runs.
      MarkRootMissing(tree->id());
    }
    return err;
  }
  // Modules started again (a root that has come back) replace the observer,
  // so that one change asks for one sync.
  const Uri file_uri = GenTreeProviderFileUri(tree->uuid());
  TreeFileObserver* previous = nullptr;
  {
    MutexAuto lock(&g_observers_mutex);
    auto it = g_current_observers.find(tree->id());
    if (it != g_current_observers.end()) previous = it->second;
  }
  // The old observer is unregistered before the new one is registered, but it stays alive in
  // g_observers.
  if (previous != nullptr) Resolver()->UnregisterContentObserver(file_uri, previous);
  std::unique_ptr<TreeFileObserver> observer(new TreeFileObserver(tree->id(), tree->sync_id()));
  // On failure the new observer is destroyed when this function returns, and any previous observer
  // stays unregistered.
  if (!Resolver()->RegisterContentObserver(file_uri, true, observer.get())) {
    QN_LOG_ERROR("RegisterContentObserver(%s) fail", tree->uuid().c_str());
    return ERR_CONTENT;
  }
  MutexAuto lock(&g_observers_mutex);
  g_current_observers[tree->id()] = observer.get();
  g_observers.push_back(std::move(observer));
  return ERR_SUCCESS;
}

err_t InitAllTreesModules() {
  // All rows are read into objects before any module starts.
  std::vector<std::unique_ptr<Tree>> trees;
  Selection where("%s = %d AND %s = 0", "status", TableTree::STATUS_NORMAL, "device_id");
  std::unique_ptr<ICursor2> cursor(Resolver()->QueryWithSelection(
      kTreeUri, Tree::kProjection, Tree::kColumnCount, &where, "sync_id"));
  while (cursor->MoveToNext()) trees.emplace_back(Tree::NewFromCursor(cursor.get()));

  err_t result = ERR_SUCCESS;
  for (const std::unique_ptr<Tree>& tree : trees) {
    err_t err = InitTreeModules(tree.get());
    // A root that is gone or cannot be watched leaves its tree disabled
    // (logged); the other trees and the kernel start all the same.
    if (err != ERR_SUCCESS && err != ERR_TREE_ROOT_MOVED && err != ERR_MONITOR) {
      QN_LOG_ERROR("InitTreeModules for tree(%s) fail : %s", tree->uuid().c_str(), ErrorText(err));
      result = err;
      break;
    }
  }
  return result;
}

err_t InitTreeProviderAndModules(Tree* tree) {
  bool refused = false;
  err_t err = AddTreeProvider(tree->uuid(), &refused);
  // A refusal means the authority is already taken; the tree is treated as open, and the modules
  // still start.
  if (refused) {
    // A tree that was only disabled keeps its database open: the modules
    // still have to start again.
    QN_LOG_INFO("Provider(%s) is open already", tree->uuid().c_str());
  } else if (err != ERR_SUCCESS) {
    QN_LOG_WARN("Provider(%s) OnCreate fail : %s", tree->uuid().c_str(), ErrorText(err));
    return err;
  }
  // A peer tree gets only its provider.
  if (tree->IsLocal()) {
    err = InitTreeModules(tree);
    if (err != ERR_SUCCESS) {
      QN_LOG_WARN("InitLocalTreeModules for tree(%d) fail : %s", tree->id(), ErrorText(err));
      return err;
    }
  }
  return ERR_SUCCESS;
}

int DeleteTreesWhere(const Selection& where) {
  Selection normal = AndEquals(where, "status", TableTree::STATUS_NORMAL);
  TreeDeleteCondition condition(normal);
  // Evaluated directly, before the update: the watches and lists of the matching local trees are
  // torn down, and then the rows are marked. Returns the number of rows marked.
  condition.Evaluate(nullptr);
  return MarkRemoved(normal);
}

bool AppendTreeInsertOperation(OperationList* list, const MsgTree& msg, int sync_id,
                               int device_id, int backup_type) {
  if (!IsValidUuid(msg.uuid())) {
    QN_LOG_ERROR("Invalid tree uuid from peer");
    return false;
  }
  QN_LOG_INFO("Will Insert Tree(%s)", msg.uuid().c_str());
  // Inserted with kConflictIgnore. root_status and is_enabled are not set in this insert.
  InsertOperation* op = list->NewInsert(kTreeUri, kConflictIgnore);
  ContentValues* values = op->GetContentValues();
  values->PutInt("status", msg.is_normal() ? TableTree::STATUS_NORMAL : TableTree::STATUS_REMOVED);
  values->PutInt("sync_id", sync_id);
  values->PutInt("device_id", device_id);
  values->PutString("root", msg.root(), true);
  values->PutInt("backup_type", backup_type);
  values->PutString("uuid", msg.uuid(), true);
  values->PutInt64("last_find", -1);
  // Only a normal tree gets a condition that opens its provider, so a removed tree gets no
  // database.
  if (msg.is_normal()) op->SetCondition(std::make_unique<AddProviderCondition>(msg.uuid()));
  return true;
}

bool AppendTreeUpdateOperation(const Tree* stored, OperationList* list, const MsgTree& msg,
                               int device_id, int backup_type) {
  if (!IsValidUuid(msg.uuid())) {
    QN_LOG_ERROR("Invalid tree uuid from peer");
    return false;
  }
  QN_LOG_INFO("Will Update Tree(%s)", msg.uuid().c_str());
  Selection where("%s = ?", "uuid");
  where.BindString(msg.uuid());
  // The update is matched by uuid and covers every row with that uuid.
  UpdateOperation* op = list->NewUpdateWithSelection(kTreeUri, where);
  ContentValues* values = op->GetContentValues();
  values->PutInt("status", msg.is_normal() ? TableTree::STATUS_NORMAL : TableTree::STATUS_REMOVED);
  if (!stored->IsLocal()) {
    values->PutInt("device_id", device_id);
    // Where a local tree lies is this device's own choice: a peer's record
    // never moves it.
    values->PutString("root", msg.root(), true);
  }
  values->PutInt("backup_type", backup_type);

  bool stored_normal = stored->status() == TableTree::STATUS_NORMAL;
  // A normal local tree that the peer reports removed has its watch and list torn down. A removed
  // tree that comes back normal has its provider opened. All other transitions get no condition.
  if (stored_normal && !msg.is_normal() && stored->IsLocal()) {
    op->SetCondition(
        std::make_unique<SingleLocalTreeDeleteCondition>(stored->root(), stored->id()));
  } else if (!stored_normal && msg.is_normal()) {
    op->SetCondition(std::make_unique<AddProviderCondition>(msg.uuid()));
  }
  return true;
}

void AppendDeleteTreesOperation(OperationList* list, const Selection& where) {
  Selection normal = AndEquals(where, "status", TableTree::STATUS_NORMAL);
  UpdateOperation* op = list->NewUpdateWithSelection(kTreeUri, normal);
  // Sets the same two columns as MarkRemoved.
  op->GetContentValues()->PutInt("status", TableTree::STATUS_REMOVED);
  op->GetContentValues()->PutInt("root_status", TableTree::ROOT_STATUS_PRESENT);
  // Only the trees that are still normal: a removed tree's root may belong
  // to a live tree by now, whose watch must stay.
  op->SetCondition(std::make_unique<TreeDeleteCondition>(normal));
}

// Returns false for an invalid uuid and for any provider failure, including a refused authority,
// which InitTreeProviderAndModules accepts.
bool AddProviderCondition::Evaluate(ContentOperation* /*operation*/) {
  if (!IsValidUuid(tree_uuid_)) {
    QN_LOG_ERROR("Insert Tree fail due to an invalid uuid");
    return false;
  }
  bool refused = false;
  err_t err = AddTreeProvider(tree_uuid_, &refused);
  if (err == ERR_SUCCESS) return true;
  if (refused) {
    QN_LOG_ERROR("Insert Tree fail due to AddTreeProvider(%s) fail", tree_uuid_.c_str());
  } else {
    QN_LOG_ERROR("Insert Tree fail due to OnCreate Provider(%s/%s) fail : %s",
                 Config::database_dir().c_str(), tree_uuid_.c_str(), ErrorText(err));
  }
  return false;
}

TreeDeleteCondition::TreeDeleteCondition(const Selection& where)
    : where_(AndEquals(where, "device_id", 0)) {}

bool TreeDeleteCondition::Evaluate(ContentOperation* /*operation*/) {
  std::vector<Tree*> found;
  Tree::QueryBy(&found, where_);
  // Takes ownership of the raw pointers from QueryBy so each tree object is freed.
  const std::vector<std::unique_ptr<Tree>> trees(found.begin(), found.end());
  for (const std::unique_ptr<Tree>& tree : trees) {
    SingleLocalTreeDeleteCondition(tree->root(), tree->id()).Evaluate(nullptr);
  }
  // Each tree's teardown result is ignored, and this always returns true.
  return true;
}

bool SingleLocalTreeDeleteCondition::Evaluate(ContentOperation* /*operation*/) {
  // A failed watch removal is only logged: the list is still dropped, and true lets the operation
  // proceed.
  err_t err = GetTreeWatcher()->DelWatch(root_);
  if (err != ERR_SUCCESS) QN_LOG_WARN("DelWatchDir(%s) fail : %s", root_.c_str(), ErrorText(err));
  DelSyncList(tree_id_);
  return true;
}

}  // namespace qn

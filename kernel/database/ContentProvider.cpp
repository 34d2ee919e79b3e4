/*
 * Serves the tables of one SQLite database through URIs whose path names a table: GetTable maps
 * the path to a known table, and each read or write runs on db_ under its lock. OnCreate opens the
 * file and, through OpenAndPrepare, creates the tables of a new file or runs the numbered
 * migrations of an older one. Single writes notify observers after the lock is released;
 * BulkInsert and ApplyBatch run in one transaction and, through BatchScope, collect every changed
 * URI, nested writes included, to notify once after the commit.
 */
#include "kernel/database/ContentProvider.h"

#include <string.h>

#include <iterator>

#include "kernel/database/ContentUris.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/XSQLiteLock.h"
#include "kernel/database/XSQLiteTransation.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

// GetTable accepts only these names; a URI path naming any other table yields null.
const char* const kKnownTables[] = {"Config",   "Device",    "StaticPeer", "Sync",
                                    "Tree",     "DHTPeer",   "SyncList",   "DeviceIP",
                                    "SyncMode", "ShareSync", "History",    "Misc",
                                    "PeerAddress"};

// Whether an observer registered for descendants of |prefix| hears of a
// change of |path|: whole segments only, so "/File" covers "/File/x" but not
// "/FileX"; the empty path and "/" cover everything.
bool CoversPath(const std::string& prefix, const std::string& path) {
  return prefix.empty() || prefix == "/" || PathIsAtOrBelow(prefix, path);
}

// self_change is true only for the observer passed as origin; every NotifyChange call in this file
// passes null, so there it is false for all.
void Dispatch(const std::vector<ContentObserver*>& observers, ContentObserver* origin) {
  for (ContentObserver* observer : observers) observer->DispatchChange(observer == origin);
}

}  // namespace

ContentProvider::ContentProvider() = default;

ContentProvider::~ContentProvider() {
  // Closing only releases the handle (and removes the file); neither fails.
  if (drop_on_release_) {
    (void)CloseAndDelete();
  } else {
    (void)Close();
  }
}

const char* ContentProvider::GetAuthority() const { return kContentProviderAuthority; }

// A null path is kept as the empty string; a failure to create the Version table is returned as
// ERR_SQLITE with no extra log line.
err_t ContentProvider::OnCreate(const char* path, const char* key) {
  path_ = path != nullptr ? path : "";
  return OpenAndPrepare(path_, key, ERR_SQLITE, nullptr);
}

// found tells an empty Version table apart from a failed read: the result is false only when the
// cursor reports an error, and version stays untouched when there is no row.
bool ContentProvider::ReadVersion(int* version, bool* found) {
  const char* projection[] = {"version"};
  std::unique_ptr<ICursor2> cursor(db_.Query("Version", projection, 1, nullptr));
  *found = cursor->MoveToNext();
  if (*found) *version = cursor->GetInt(0);
  bool ok = !cursor->HasError();
  return ok;
}

err_t ContentProvider::OpenAndPrepare(const std::string& file, const char* key,
                                      err_t version_table_error,
                                      const char* version_table_log) {
  // Checked before opening, since opening may create the file; it decides below whether a missing
  // Version row or a failed insert counts as an error.
  const bool existed = OsFileExists(file);
  err_t err = db_.Open(file.c_str(), key);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("database init fail: %s", file.c_str());
    return err;
  }
  if (db_.Exec(kVersionTableSql) != ERR_SUCCESS) {
    if (version_table_log != nullptr) QN_LOG_ERROR("%s", version_table_log);
    return version_table_error;
  }

  // The same values serve both to update an upgraded file and to insert into a new one.
  ContentValues values;
  values.PutInt("version", kDatabaseVersion);
  int version = 0;
  bool found = false;
  // For a new file the read is skipped: found stays false and the tables are created.
  if (existed && !ReadVersion(&version, &found)) {
    QN_LOG_ERROR("database init fail: %s", file.c_str());
    return ERR_SQLITE;
  }
  // Example: a stored version 5 below the current one runs Upgrade(5) and then writes the current
  // version; a stored version at or above the current one opens unchanged, with no downgrade.
  if (found) {
    if (version >= kDatabaseVersion) return ERR_SUCCESS;
    if (!Upgrade(version)) {
      QN_LOG_ERROR("Upgrade of %s from version %d fail", file.c_str(), version);
      return ERR_CONTENT;
    }
    return db_.Update("Version", values, nullptr) > 0 ? ERR_SUCCESS : ERR_SQLITE;
  }
  // A new file, or one whose earlier creation did not finish.
  if (!CreateTables()) {
    QN_LOG_ERROR("Create tables of %s fail", file.c_str());
    return ERR_CONTENT;
  }
  int row_id = db_.Insert("Version", values, kConflictReplace);
  // Only for a file that already existed is a failed insert an error; for a new file the insert's
  // result is not checked.
  if (existed && row_id <= 0) return ERR_SQLITE;
  return ERR_SUCCESS;
}

// The leading slash is optional, so "/Tree" and "Tree" give the same table; the pointer returned
// is the static entry of kKnownTables, and an unknown path is logged and gives null.
const char* ContentProvider::GetTable(const Uri& uri) {
  const char* path = uri.GetPath();
  const char* name = path[0] == '/' ? path + 1 : path;
  for (const char* table : kKnownTables) {
    if (strcmp(name, table) == 0) return table;
  }
  QN_LOG_ERROR("%s", path);
  return nullptr;
}

// Stops at the first failing statement; those before it stay applied unless a surrounding
// transaction rolls back.
bool ContentProvider::ExecList(const char* const* sqls, int count) {
  for (int i = 0; i < count; ++i) {
    if (db_.Exec(sqls[i]) != ERR_SUCCESS) return false;
  }
  return true;
}

bool ContentProvider::CreateTables() {
  return db_.ExecBatch(kMainCreateSqls, static_cast<int>(std::size(kMainCreateSqls))) ==
         ERR_SUCCESS;
}

// One migration step in its own transaction: pre runs first, then each statement, skipping one
// tagged with a column that the table already has so that a step left half done can run again,
// then post, then the version becomes new_version. Any failure marks the transaction, so End rolls
// it all back and the step returns false.
bool ContentProvider::RunMigrationStep(const std::function<bool()>& pre,
                                       const SchemaStatement* statements, int count,
                                       const std::function<bool()>& post, int new_version) {
  XSQLiteTransation transaction(&db_);
  if (transaction.GetError() != ERR_SUCCESS) return false;
  bool ok = !pre || pre();
  for (int i = 0; ok && i < count; ++i) {
    const SchemaStatement& statement = statements[i];
    if (statement.add_column != nullptr &&
        db_.HasColumn(statement.add_column_table, statement.add_column)) {
      continue;
    }
    ok = db_.Exec(statement.sql) == ERR_SUCCESS;
  }
  if (ok && post) ok = post();
  if (ok) {
    ok = db_.Exec(StringPrintf("UPDATE Version SET version = %d", new_version).c_str()) ==
         ERR_SUCCESS;
  }
  if (!ok) transaction.SetError(ERR_SQLITE);
  return transaction.End() == ERR_SUCCESS;
}

// Runs as the pre part of step 5: after the SyncMode statement, each tree with sync_mode 0 and
// backup_type 1 gets a SyncMode row with mode 0 for every other tree of its sync_id. Example:
// trees 3 and 8 share sync 2 and tree 3 matches, so the row (3, 8, 0) is written.
bool ContentProvider::UpgradeStep5() {
  if (db_.Exec(kMainStep5SyncModeSql) != ERR_SUCCESS) return false;
  const char* projection[] = {"id", "sync_id"};
  std::unique_ptr<ICursor2> sources(
      db_.Query("Tree", projection, 2, "sync_mode = 0 and backup_type = 1"));
  bool ok = true;
  while (ok && sources->MoveToNext()) {
    const int tree_id = sources->GetInt(0);
    const int sync_id = sources->GetInt(1);
    std::string where = StringPrintf("sync_id = %d AND id != %d", sync_id, tree_id);
    std::unique_ptr<ICursor2> others(db_.Query("Tree", projection, 2, where.c_str()));
    while (ok && others->MoveToNext()) {
      ContentValues values;
      values.PutInt("local_tree_id", tree_id);
      values.PutInt("remote_tree_id", others->GetInt(0));
      values.PutInt("sync_mode", 0);
      ok = db_.Insert("SyncMode", values, kConflictReplace) >= 0;
    }
    // Errors are checked after each loop, since MoveToNext returning false does not tell the end
    // from a failure.
    if (others->HasError()) ok = false;
  }
  if (sources->HasError()) ok = false;
  return ok;
}

// Takes the first Device row whose id is not 0 and points the Sync rows of type 1 or 3 that refer
// to device 0 at it; with no such row nothing changes and the step still succeeds.
bool ContentProvider::UpgradeStep6() {
  const char* projection[] = {"id"};
  std::unique_ptr<ICursor2> cursor(db_.Query("Device", projection, 1, "id != 0"));
  bool ok = true;
  if (cursor->MoveToNext()) {
    ContentValues values;
    values.PutInt("device_id", cursor->GetInt(0));
    ok = db_.Update("Sync", values, "(type = 1 OR type = 3) AND device_id = 0") >= 0;
  }
  if (cursor->HasError()) ok = false;
  return ok;
}

// Runs after step 6 and sets device_id to -1 on every Sync row of type 1 or 3; an update of zero
// rows still succeeds.
bool ContentProvider::UpgradeStep7() {
  ContentValues values;
  values.PutInt("device_id", -1);
  return db_.Update("Sync", values, "type = 1 OR type = 3") >= 0;
}

// Runs every step from v onward in order, each committing with its own version, so a failure
// leaves the file at the last finished version and the next open resumes from there. Example: v =
// 6 skips the first five steps and starts with the one that writes 7.
bool ContentProvider::Upgrade(int v) {
  auto steps = [](const auto& list) { return static_cast<int>(std::size(list)); };
  if (v <= 1 && !RunMigrationStep(nullptr, kMainStep1, steps(kMainStep1), nullptr, 2)) return false;
  if (v <= 2 && !RunMigrationStep(nullptr, kMainStep2, steps(kMainStep2), nullptr, 3)) return false;
  if (v <= 3 && !RunMigrationStep(nullptr, kMainStep3, steps(kMainStep3), nullptr, 4)) return false;
  if (v <= 4 && !RunMigrationStep(nullptr, kMainStep4, steps(kMainStep4), nullptr, 5)) return false;
  if (v <= 5 && !RunMigrationStep([this] { return UpgradeStep5(); }, kMainStep5,
                                  steps(kMainStep5), nullptr, 6)) {
    return false;
  }
  if (v < 7 && !RunMigrationStep(nullptr, kMainStep6, steps(kMainStep6),
                                 [this] { return UpgradeStep6(); }, 7)) {
    return false;
  }
  if (v < 8 && !RunMigrationStep(nullptr, kMainStep7, steps(kMainStep7),
                                 [this] { return UpgradeStep7(); }, 8)) {
    return false;
  }
  // Versions 8 to 10 all take this single step, which writes 11 at once.
  if (v < 11 && !RunMigrationStep(nullptr, kMainStep8, steps(kMainStep8), nullptr, 11)) {
    return false;
  }
  // Versions 11 and 12 take this step, which writes 12; the last step below then reaches the
  // current version.
  if (v < 13) {
    const std::string sql = StringPrintf(kMainStep9Format, "root_status", 1);
    const SchemaStatement step9[] = {{sql.c_str(), "Tree", "root_status"}};
    if (!RunMigrationStep(nullptr, step9, 1, nullptr, 12)) return false;
  }
  // Last, the creation list brings in whatever is still missing, and the
  // version reaches the current one with it.
  return RunMigrationStep(
      [this] {
        return ExecList(kMainCreateSqls, static_cast<int>(std::size(kMainCreateSqls)));
      },
      nullptr, 0, nullptr, kDatabaseVersion);
}

// Drops and recreates in one transaction, so after a failure the tables are as they were before.
err_t ContentProvider::ClearTables(const char* const* drops, int count) {
  XSQLiteTransation transaction(&db_);
  if (transaction.GetError() != ERR_SUCCESS) return ERR_SQLITE;
  if (!ExecList(drops, count)) {
    transaction.SetError(ERR_SQLITE);
    (void)transaction.End();  // rolls back; the failure above is the one to report
    return ERR_SQLITE;
  }
  // CreateTables runs as a savepoint of this transaction.
  if (!CreateTables()) {
    transaction.SetError(ERR_CONTENT);
    (void)transaction.End();  // rolls back; the failure above is the one to report
    return ERR_CONTENT;
  }
  return transaction.End();
}

// The URI plays no part: the whole kMainClearSqls list runs, whatever table the URI names.
err_t ContentProvider::Clear(const Uri& /*uri*/) {
  return ClearTables(kMainClearSqls, static_cast<int>(std::size(kMainClearSqls)));
}

// Reads take the database lock as writes do; the cursor is handed to the caller, who deletes it.
ICursor2* ContentProvider::Query(const Uri& uri, const char* const* projection, int count,
                                 const char* where) {
  const char* table = GetTable(uri);
  XSQLiteLock lock(&db_);
  return db_.Query(table, projection, count, where);
}

ICursor2* ContentProvider::QueryWithSelection(const Uri& uri, const char* const* projection,
                                              int count, const Selection* selection,
                                              const char* order_by) {
  const char* table = GetTable(uri);
  XSQLiteLock lock(&db_);
  return db_.QueryWithSelection(table, projection, count, selection, order_by);
}

// Observers are told after the lock is released, so one running on this thread can use the
// provider again; inside a batch the URI is kept for the batch's commit instead. Only when
// db_.Insert reports inserted is anyone told.
int ContentProvider::Insert(const Uri& uri, const ContentValues& values, int conflict) {
  const char* table = GetTable(uri);
  bool inserted = false;
  int result;
  {
    XSQLiteLock lock(&db_);
    result = db_.Insert(table, values, conflict, &inserted);
    if (inserted && DeferInBatch(uri)) inserted = false;
  }
  if (inserted) NotifyChange(uri, nullptr);
  return result;
}

// Only a positive row count notifies; a change deferred to a batch returns from inside the lock
// and skips the notification here.
int ContentProvider::Update(const Uri& uri, const ContentValues& values, const char* where) {
  const char* table = GetTable(uri);
  int result;
  {
    XSQLiteLock lock(&db_);
    result = db_.Update(table, values, where);
    if (result > 0 && DeferInBatch(uri)) return result;
  }
  if (result > 0) NotifyChange(uri, nullptr);
  return result;
}

int ContentProvider::UpdateWithSelection(const Uri& uri, const ContentValues& values,
                                         const Selection* selection) {
  const char* table = GetTable(uri);
  int result;
  {
    XSQLiteLock lock(&db_);
    result = db_.UpdateWithSelection(table, values, selection);
    if (result > 0 && DeferInBatch(uri)) return result;
  }
  if (result > 0) NotifyChange(uri, nullptr);
  return result;
}

int ContentProvider::Delete(const Uri& uri, const char* where) {
  const char* table = GetTable(uri);
  int result;
  {
    XSQLiteLock lock(&db_);
    result = db_.Delete(table, where);
    if (result > 0 && DeferInBatch(uri)) return result;
  }
  if (result > 0) NotifyChange(uri, nullptr);
  return result;
}

int ContentProvider::DeleteWithSelection(const Uri& uri, const Selection* selection) {
  const char* table = GetTable(uri);
  int result;
  {
    XSQLiteLock lock(&db_);
    result = db_.DeleteWithSelection(table, selection);
    if (result > 0 && DeferInBatch(uri)) return result;
  }
  if (result > 0) NotifyChange(uri, nullptr);
  return result;
}

// All inserts share one transaction; a single insert that writes nothing does not stop the loop
// and is simply not counted. Returns -1 when the transaction cannot begin or commit, and then no
// observer is told.
int ContentProvider::BulkInsert(const Uri& uri, const ContentValues* const* values, int count,
                                int conflict) {
  const char* table = GetTable(uri);
  int inserted_count = 0;
  ChangedUris changed;
  {
    XSQLiteTransation transaction(&db_);
    if (transaction.GetError() != ERR_SUCCESS) return -1;
    // While the scope is open, single writes made meanwhile on this provider defer their
    // notifications into this batch.
    BatchScope scope(this);
    for (int i = 0; i < count; ++i) {
      bool inserted = false;
      db_.Insert(table, *values[i], conflict, &inserted);
      if (inserted) ++inserted_count;
    }
    if (inserted_count > 0) changed.emplace(uri.ToString(), uri);
    if (!scope.Finish(&transaction, &changed)) return -1;
  }
  // Observers run only after the commit and outside the transaction.
  for (const auto& entry : changed) NotifyChange(entry.second, nullptr);
  return inserted_count;
}

// Runs every operation in one transaction: a null operation or one whose condition evaluates false
// is skipped, the rest write through db_ directly, and each operation not skipped runs its
// post-process whether or not it changed a row. Returns the total of changed rows, or -1 for a
// null list or a failed begin or commit.
int ContentProvider::ApplyBatch(const char* /*authority*/, OperationList* operations) {
  if (operations == nullptr) return -1;
  const int count = operations->GetCount();
  int result = 0;
  ChangedUris changed;
  const char* last_changed = nullptr;  // the text of the last URI put there
  {
    XSQLiteTransation transaction(&db_);
    if (transaction.GetError() != ERR_SUCCESS) return -1;
    BatchScope scope(this);
    for (int i = 0; i < count; ++i) {
      ContentOperation* operation = operations->GetOperation(i);
      if (operation == nullptr) continue;
      OperationCondition* condition = operation->GetCondition();
      if (condition != nullptr && !condition->Evaluate(operation)) continue;
      Uri& uri = operation->GetUri();
      const char* table = GetTable(uri);
      int rows = 0;
      switch (operation->GetType()) {
        case ContentOperation::kUpdate:
          rows = db_.UpdateWithSelection(table, *operation->GetContentValues(),
                                         operation->GetSelection());
          break;
        case ContentOperation::kDelete:
          rows = db_.DeleteWithSelection(table, operation->GetSelection());
          break;
        case ContentOperation::kInsert: {
          // An insert not built as an InsertOperation falls back to a plain INSERT.
          InsertOperation* insert = dynamic_cast<InsertOperation*>(operation);
          bool inserted = false;
          db_.Insert(table, *operation->GetContentValues(),
                     insert != nullptr ? insert->GetConflict() : kConflictNone, &inserted);
          // An insert counts as one row only when it wrote one.
          rows = inserted ? 1 : 0;
          break;
        }
        default:
          break;
      }
      if (rows > 0) {
        result += rows;
        // Batches mostly write one table: skip the set for a repeat.
        if (last_changed == nullptr || strcmp(last_changed, uri.ToString()) != 0) {
          if (changed.find(uri.ToString()) == changed.end()) changed.emplace(uri.ToString(), uri);
          last_changed = uri.ToString();
        }
      }
      OperationPostProcess* post_process = operation->GetPostProcess();
      if (post_process != nullptr) post_process->PostProcess();
    }
    if (!scope.Finish(&transaction, &changed)) return -1;
  }
  for (const auto& entry : changed) NotifyChange(entry.second, nullptr);
  return result;
}

// Defers only while a BatchScope is open on this provider: the URI is kept under its text, so
// repeats collapse to one, and the caller skips its own notification.
bool ContentProvider::DeferInBatch(const Uri& uri) {
  if (batch_depth_ == 0) return false;
  deferred_.emplace(uri.ToString(), uri);
  return true;
}

// Each batch, nested ones too, starts with an empty deferred set; the outer one's set waits in
// saved_ and comes back when this scope ends.
ContentProvider::BatchScope::BatchScope(ContentProvider* provider) : provider_(provider) {
  saved_.swap(provider_->deferred_);
  ++provider_->batch_depth_;
}

// Only when Finish was not called: the depth drops and the outer set comes back, and whatever this
// batch deferred is dropped without notice.
ContentProvider::BatchScope::~BatchScope() {
  if (finished_) return;
  --provider_->batch_depth_;
  provider_->deferred_.swap(saved_);
}

// Ends the batch and commits: a failed commit empties changed so that nobody is told, and in a
// nested batch the changes pass to the outer one.
bool ContentProvider::BatchScope::Finish(XSQLiteTransation* transaction, ChangedUris* changed) {
  finished_ = true;
  --provider_->batch_depth_;
  // What single writes of conditions changed meanwhile belongs to this batch.
  changed->insert(provider_->deferred_.begin(), provider_->deferred_.end());
  provider_->deferred_.swap(saved_);
  if (transaction->End() != ERR_SUCCESS) {
    changed->clear();
    return false;
  }
  if (provider_->batch_depth_ > 0) {
    // Inside an outer batch of this thread: its commit notifies.
    provider_->deferred_.insert(changed->begin(), changed->end());
    changed->clear();
  }
  return true;
}

// Keys are the URI path only, so the authority plays no part; an observer registered twice for one
// path has two entries and is called twice.
bool ContentProvider::RegisterContentObserver(const Uri& uri, bool notify_for_descendants,
                                              ContentObserver* observer) {
  MutexAuto lock(&observer_mutex_);
  ObserverMap& map = notify_for_descendants ? descendant_observers_ : exact_observers_;
  map[uri.GetPath()].push_back(observer);
  return true;
}

// Removes every entry of the observer under that path from both maps, and drops a path whose list
// becomes empty.
bool ContentProvider::UnregisterContentObserver(const Uri& uri, ContentObserver* observer) {
  MutexAuto lock(&observer_mutex_);
  for (ObserverMap* map : {&exact_observers_, &descendant_observers_}) {
    auto it = map->find(uri.GetPath());
    if (it == map->end()) continue;
    std::vector<ContentObserver*>& list = it->second;
    for (auto entry = list.begin(); entry != list.end();) {
      entry = *entry == observer ? list.erase(entry) : entry + 1;
    }
    if (list.empty()) map->erase(it);
  }
  return true;
}

// Example: a change of "/Tree" reaches the observers registered exactly on "/Tree" first, then
// descendant observers on "", "/" or "/Tree", but not those on "/TreeX". Each list is copied
// before it runs.
bool ContentProvider::NotifyChange(const Uri& uri, ContentObserver* origin) {
  MutexAuto lock(&observer_mutex_);
  const std::string path = uri.GetPath();
  auto exact = exact_observers_.find(path);
  if (exact != exact_observers_.end()) {
    std::vector<ContentObserver*> copy = exact->second;
    Dispatch(copy, origin);
  }
  // Gather first: an observer may register or unregister while it runs.
  std::vector<std::vector<ContentObserver*>> lists;
  for (const auto& entry : descendant_observers_) {
    if (CoversPath(entry.first, path)) lists.push_back(entry.second);
  }
  for (const auto& list : lists) Dispatch(list, origin);
  return true;
}

// The destructor then deletes the file as well as closing it.
void ContentProvider::SetDropOnRelease() { drop_on_release_ = true; }

bool ContentProvider::HasLostItsFile() const { return db_.FileHasMoved(); }

err_t ContentProvider::Close() {
  db_.Close(false);
  return ERR_SUCCESS;
}

err_t ContentProvider::CloseAndDelete() {
  db_.Close(true);
  return ERR_SUCCESS;
}

}  // namespace qn

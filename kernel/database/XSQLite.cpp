/*
 * Wraps one SQLite connection: opening it, with an optional key and a fallback to a legacy form of
 * that key; running schema batches in one transaction; and building, binding and running SELECT,
 * INSERT, UPDATE and DELETE texts from table names, ContentValues and Selections. Every step goes
 * through Step, which retries a busy engine for a bounded time. Write statements are kept in a
 * small cache keyed by their SQL text, taken out while in use and returned after; Close finalizes
 * that cache before closing the connection. The calls that run SQL return a failure value when no
 * connection is open.
 */
#include "kernel/database/XSQLite.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "kernel/database/XSQLiteCursor.h"
#include "kernel/database/XSQLiteLock.h"
#include "kernel/database/XSQLiteTransation.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Log.h"

namespace qn {

const char XSQLite::kDefaultLegacyKeyText[] = "QnLegacyKey";

namespace {

// Process-wide settings shared by every connection: the legacy key text guarded by a mutex, and
// the busy limit as an atomic read on each retry.
std::mutex g_settings_mutex;
std::string g_legacy_key_text = XSQLite::kDefaultLegacyKeyText;
std::atomic<int> g_busy_retry_limit_ms{XSQLite::kDefaultBusyRetryLimitMs};

// Preparing any statement makes the engine read the schema, which a wrong key cannot decrypt; the
// table need not exist.
const char kKeyProbeSql[] = "select * from whatevertable;";
const char kPrepareError[] = "sqlite3_prepare_v2() error : %s; SQL : %s";
const char kStepError[] = "sqlite3_step() Error : %s; SQL : %s";

// Binds the i-th value to parameter |position|.
int BindValue(sqlite3_stmt* statement, int position, const ContentValues& values, int i) {
  // SQLITE_STATIC borrows the values' memory, so |values| must stay alive until the statement has
  // stepped. A null string binds SQL NULL and the text's length is taken from GetBlobSize; an
  // unknown kind yields SQLITE_MISUSE, which the caller reports as a bind failure.
  switch (values.GetKind(i)) {
    case ContentValues::kInt:
      return sqlite3_bind_int(statement, position, values.GetInt(i));
    case ContentValues::kInt64:
      return sqlite3_bind_int64(statement, position, values.GetInt64(i));
    case ContentValues::kString:
      if (values.GetString(i) == nullptr) return sqlite3_bind_null(statement, position);
      return sqlite3_bind_text(statement, position, values.GetString(i), values.GetBlobSize(i),
                               SQLITE_STATIC);
    case ContentValues::kBlob:
      return sqlite3_bind_blob(statement, position, values.GetBlob(i), values.GetBlobSize(i),
                               SQLITE_STATIC);
    default:
      return SQLITE_MISUSE;
  }
}

// Binds |values| to the named parameters 1..n (in their order) and the
// selection's arguments to the "?" parameters behind them. False when the
// selection's arguments do not match its placeholders.
bool BindAll(sqlite3_stmt* statement, const ContentValues* values, const Selection* selection,
             const char* sql) {
  int value_count = values != nullptr ? values->GetCount() : 0;
  int arg_count = selection != nullptr ? selection->GetArgCount() : 0;
  int parameter_count = sqlite3_bind_parameter_count(statement);
  // Named @key parameters come first in every built text (SET or VALUES before WHERE), so they
  // hold positions 1..n and the "?" placeholders follow. Example: UPDATE with values {name, size}
  // and where "id = ?" with one argument has 3 parameters: name at 1, size at 2, the argument at
  // 3.
  int placeholders = parameter_count > value_count ? parameter_count - value_count : 0;
  if (placeholders != arg_count) {
    QN_LOG_ERROR("sqlite3_bind() error : %d arguments for %d placeholders; SQL : %s", arg_count,
                 placeholders, sql);
    return false;
  }
  for (int i = 0; i < value_count; ++i) {
    int position = i + 1;
    if (position > parameter_count - arg_count) break;  // a repeated key shares its position
    if (BindValue(statement, position, *values, i) != SQLITE_OK) {
      QN_LOG_ERROR("sqlite3_bind() error : %s; SQL : %s", sqlite3_errmsg(sqlite3_db_handle(statement)),
                   sql);
      return false;
    }
  }
  // The first position after the named parameters, where the selection's arguments begin.
  int first = parameter_count - arg_count + 1;
  for (int i = 0; i < arg_count; ++i) {
    if (BindValue(statement, first + i, selection->GetArgs(), i) != SQLITE_OK) {
      QN_LOG_ERROR("sqlite3_bind() error : %s; SQL : %s", sqlite3_errmsg(sqlite3_db_handle(statement)),
                   sql);
      return false;
    }
  }
  return true;
}

void JoinKeys(std::string* out, const ContentValues& values, const char* before,
              const char* separator) {
  for (int i = 0; i < values.GetCount(); ++i) {
    if (i > 0) out->append(separator);
    out->append(before);
    out->append(values.GetKey(i));
  }
}

// Creates |path| with mode 0600 when it is missing, and brings an existing
// file of ours to 0600. The engine gives its journal the file's mode.
void RestrictFileMode(const char* path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and the mode is then left as it is. The
  // fchmod is needed because the mode given with O_CREAT applies only to a file that did not
  // exist.
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  fchmod(fd, 0600);
  close(fd);
}

// Null and "" both mean no clause.
const char* NonEmpty(const char* text) {
  return (text != nullptr && text[0] != '\0') ? text : nullptr;
}

}  // namespace

void XSQLite::SetLegacyKeyText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_legacy_key_text = text;
}

std::string XSQLite::GetLegacyKeyText() {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  return g_legacy_key_text;
}

// Negative limits clamp to 0, which makes Step return the first SQLITE_BUSY without sleeping.
void XSQLite::SetBusyRetryLimitMs(int limit_ms) { g_busy_retry_limit_ms = std::max(0, limit_ms); }

int XSQLite::GetBusyRetryLimitMs() { return g_busy_retry_limit_ms; }

int XSQLite::Step(sqlite3_stmt* statement) {
  const auto start = std::chrono::steady_clock::now();
  int pause_ms = 1;
  // Pauses double from 1 ms up to 20 ms (1, 2, 4, 8, 16, 20, 20, ...). The wait is checked before
  // each pause, so the total can pass the limit by up to one pause; IsAborted ends the retries at
  // once with SQLITE_BUSY.
  for (;;) {
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_BUSY) return rc;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (waited.count() >= g_busy_retry_limit_ms || IsAborted()) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    pause_ms = std::min(pause_ms * 2, 20);
  }
}

XSQLite::XSQLite() = default;

XSQLite::~XSQLite() { Close(false); }

err_t XSQLite::OpenConnection() {
  RestrictFileMode(path_.c_str());
  // FULLMUTEX opens the connection in serialized mode, so the engine itself serializes calls from
  // several threads on this handle.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    QN_LOG_ERROR("sqlite3_open(%s) failed : %s", path_.c_str(),
                 db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    // The engine can hand back a handle even when the open fails; it is closed here so that db_ is
    // null after every failure.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return ERR_SQLITE;
  }
  return ERR_SUCCESS;
}

err_t XSQLite::ApplyKey(const std::string& key) {
  if (sqlite3_key(db_, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
    QN_LOG_ERROR("sqlite3_key failed");
    return ERR_SQLITE;
  }
  return ERR_SUCCESS;
}

err_t XSQLite::Open(const char* path, const char* key) {
  // Any earlier connection is closed first, its cached statements finalized, so one object holds
  // one connection at a time.
  Close(false);
  path_ = path != nullptr ? path : "";
  err_t err = OpenConnection();
  if (err != ERR_SUCCESS) return err;
  // A null key opens the file without encryption; an empty key string still goes through
  // sqlite3_key.
  if (key == nullptr) return ERR_SUCCESS;

  const std::string given(key);
  err = ApplyKey(given);
  if (err != ERR_SUCCESS) {
    Close(false);
    return err;
  }
  if (CheckKey()) return ERR_SUCCESS;

  // The key does not open the file: try the legacy form of the same key on
  // a fresh connection, and move the file to the given key when it opens.
  Close(false);
  err = OpenConnection();
  if (err != ERR_SUCCESS) return err;
  std::string legacy = GetLegacyKeyText();
  // The legacy key is the legacy text followed by the given key minus its first
  // kLegacyKeyPrefixLength characters; a key no longer than that leaves only the legacy text.
  legacy.append(given, std::min<size_t>(given.size(), kLegacyKeyPrefixLength), std::string::npos);
  err = ApplyKey(legacy);
  if (err == ERR_SUCCESS && !CheckKey()) {
    QN_LOG_ERROR("sqlite3_key failed: the key does not open %s", path_.c_str());
    err = ERR_SQLITE;
  }
  // Rekeying once the legacy key has opened the file re-encrypts it under the given key, so the
  // next Open succeeds on the first try.
  if (err == ERR_SUCCESS &&
      sqlite3_rekey(db_, given.data(), static_cast<int>(given.size())) != SQLITE_OK) {
    QN_LOG_ERROR("sqlite3_rekey failed");
    err = ERR_SQLITE;
  }
  // Every failure path ends with the object closed and db_ null.
  if (err != ERR_SUCCESS) Close(false);
  return err;
}

bool XSQLite::CheckKey() {
  if (db_ == nullptr) return false;
  XSQLiteLock lock(db_);
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db_, kKeyProbeSql, -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    do {
      rc = Step(statement);
    } while (rc == SQLITE_ROW);
  }
  sqlite3_finalize(statement);
  // Any result other than SQLITE_NOTADB, the missing-table error included, means the key opened
  // the file.
  return rc != SQLITE_NOTADB;
}

void XSQLite::Close(bool delete_file) {
  if (db_ != nullptr) {
    // The cache goes first, so what can still hold the connection open is only statements held
    // elsewhere, such as those handed to cursors.
    FinalizeCachedStatements();
    if (sqlite3_next_stmt(db_, nullptr) != nullptr) {
      QN_LOG_WARN("Closing %s with a statement still open; it closes when that ends",
                  path_.c_str());
    }
    // close_v2 never refuses: with statements still open the connection
    // becomes a zombie that the engine frees when the last one is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  if (delete_file && !path_.empty()) {
    // Deleting needs only the path, so it runs whether or not a connection was open.
    if (OsDeleteFile(path_, false) != 0) {
      QN_LOG_ERROR("OsDeleteFile(%s) fail : %s", path_.c_str(), OsGetLastErrString());
    }
    // A journal left behind would be taken as hot by a new file of that name.
    OsDeleteFile(path_ + "-journal", false);
  }
}

// True only when the engine reports that the file behind the open connection was renamed or
// unlinked.
bool XSQLite::FileHasMoved() const {
  if (db_ == nullptr) return false;
  int moved = 0;
  // An engine that cannot answer leaves |moved| at 0: nothing is known to
  // have happened to the file.
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return false;
  return moved != 0;
}

// Used by Exec under XSQLiteLock and by ExecBatch inside its transaction; the statement is
// prepared and finalized each time and never cached.
err_t XSQLite::RunStatement(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    QN_LOG_ERROR(kPrepareError, sqlite3_errmsg(db_), sql);
    sqlite3_finalize(statement);
    return ERR_SQLITE;
  }
  int rc = Step(statement);
  while (rc == SQLITE_ROW) rc = Step(statement);  // a PRAGMA may answer rows
  if (rc != SQLITE_DONE) QN_LOG_ERROR(kStepError, sqlite3_errmsg(db_), sql);
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? ERR_SUCCESS : ERR_SQLITE;
}

err_t XSQLite::Exec(const char* sql) {
  if (db_ == nullptr) return ERR_SQLITE;
  XSQLiteLock lock(db_);
  return RunStatement(sql);
}

err_t XSQLite::ExecBatch(const char* const* sqls, int count) {
  if (db_ == nullptr) return ERR_SQLITE;
  // All statements share one transaction: the first failure rolls back every earlier one, and on
  // success End commits them together and gives the result.
  XSQLiteTransation transaction(db_);
  if (transaction.GetError() != ERR_SUCCESS) return ERR_SQLITE;
  for (int i = 0; i < count; ++i) {
    if (RunStatement(sqls[i]) != ERR_SUCCESS) {
      transaction.SetError(ERR_SQLITE);
      (void)transaction.End();  // rolls back; the failure above is the one to report
      return ERR_SQLITE;
    }
  }
  return transaction.End();
}

// Example: table "File", projection {"id", "name"}, where "id = ?" and no order give "SELECT id,
// name FROM File WHERE id = ? " with its trailing space.
std::string XSQLite::BuildQuerySql(const char* table, const char* const* projection, int count,
                                   const char* where, const char* order_by) {
  std::string sql = "SELECT ";
  for (int i = 0; i < count; ++i) {
    if (i > 0) sql.append(", ");
    sql.append(projection[i]);
  }
  sql.append(" FROM ");
  sql.append(table != nullptr ? table : "");
  where = NonEmpty(where);
  order_by = NonEmpty(order_by);
  if (where != nullptr) {
    sql.append(" WHERE ");
    sql.append(where);
  }
  if (order_by != nullptr) {
    sql.append(" ORDER BY ");
    sql.append(order_by);
  }
  sql.append(" ");
  return sql;
}

// Conflict 0 is a plain INSERT, 1 OR IGNORE, 2 OR REPLACE; any other value yields an empty text,
// which Insert reports. Example: values {uuid, status} for table Tree give "INSERT INTO Tree
// (uuid, status) VALUES (@uuid, @status);".
std::string XSQLite::BuildInsertSql(const char* table, const ContentValues& values,
                                    int conflict) {
  const char* head;
  switch (conflict) {
    case 0: head = "INSERT INTO "; break;
    case 1: head = "INSERT OR IGNORE INTO "; break;
    case 2: head = "INSERT OR REPLACE INTO "; break;
    default: return std::string();
  }
  std::string sql;
  sql.reserve(64 + static_cast<size_t>(values.GetCount()) * 32);
  sql.append(head);
  sql.append(table != nullptr ? table : "");
  sql.append(" (");
  JoinKeys(&sql, values, "", ", ");
  sql.append(") VALUES (");
  JoinKeys(&sql, values, "@", ", ");
  sql.append(");");
  return sql;
}

// Ends a statement text with its WHERE clause, if any, and the semicolon.
static void AppendWhereAndEnd(const char* where, std::string* sql) {
  where = NonEmpty(where);
  if (where != nullptr) {
    sql->append(" WHERE ");
    sql->append(where);
  }
  sql->append(";");
}

// Example: values {status} for table Tree with where "id = ?" give "UPDATE Tree SET status=@status
// WHERE id = ?;".
std::string XSQLite::BuildUpdateSql(const char* table, const ContentValues& values,
                                    const char* where) {
  std::string sql = "UPDATE ";
  sql.append(table != nullptr ? table : "");
  sql.append(" SET ");
  for (int i = 0; i < values.GetCount(); ++i) {
    if (i > 0) sql.append(", ");
    sql.append(values.GetKey(i));
    sql.append("=@");
    sql.append(values.GetKey(i));
  }
  AppendWhereAndEnd(where, &sql);
  return sql;
}

// A null or empty where gives a statement that deletes every row of the table.
std::string XSQLite::BuildDeleteSql(const char* table, const char* where) {
  std::string sql = "DELETE FROM ";
  sql.append(table != nullptr ? table : "");
  AppendWhereAndEnd(where, &sql);
  return sql;
}

ICursor2* XSQLite::Query(const char* table, const char* const* projection, int count,
                         const char* where) {
  Selection selection;
  if (where != nullptr) selection.SetWhereText(where);
  return QueryWithSelection(table, projection, count, &selection, nullptr);
}

ICursor2* XSQLite::QueryWithSelection(const char* table, const char* const* projection,
                                      int count, const Selection* selection,
                                      const char* order_by) {
  // Even on failure a cursor comes back, built without a statement, so callers never receive null;
  // the caller owns the cursor, and on success the prepared statement is handed to it.
  if (db_ == nullptr) return new XSQLiteCursor(nullptr, true);
  std::string sql = BuildQuerySql(table, projection, count,
                                  selection != nullptr ? selection->GetWhere() : nullptr, order_by);
  XSQLiteLock lock(db_);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    QN_LOG_ERROR(kPrepareError, sqlite3_errmsg(db_), sql.c_str());
    sqlite3_finalize(statement);
    return new XSQLiteCursor(nullptr, true);
  }
  // A query has no named values, so only the selection's arguments are bound.
  if (!BindAll(statement, nullptr, selection, sql.c_str())) {
    sqlite3_finalize(statement);
    return new XSQLiteCursor(nullptr, true);
  }
  return new XSQLiteCursor(statement, false);
}

sqlite3_stmt* XSQLite::TakeStatement(const std::string& sql) {
  // A linear search over at most kStatementCacheSize entries. Taking the statement out means a
  // nested write with the same text, run while this one is in use, prepares its own instead of
  // sharing it.
  for (auto it = statement_cache_.begin(); it != statement_cache_.end(); ++it) {
    if (it->sql == sql) {
      sqlite3_stmt* statement = it->statement;
      statement_cache_.erase(it);
      return statement;
    }
  }
  return nullptr;
}

void XSQLite::ReturnStatement(const std::string& sql, sqlite3_stmt* statement) {
  // Every parameter is bound again before the statement's next step.
  sqlite3_reset(statement);
  for (const CachedStatement& cached : statement_cache_) {
    if (cached.sql == sql) {  // a nested call kept one of its own meanwhile
      sqlite3_finalize(statement);
      return;
    }
  }
  // When the cache is full, the front entry, the one returned longest ago, is finalized to make
  // room.
  if (statement_cache_.size() >= kStatementCacheSize) {
    sqlite3_finalize(statement_cache_.front().statement);
    statement_cache_.erase(statement_cache_.begin());
  }
  statement_cache_.push_back(CachedStatement{sql, statement});
}

void XSQLite::FinalizeCachedStatements() {
  XSQLiteLock lock(db_);
  for (const CachedStatement& cached : statement_cache_) sqlite3_finalize(cached.statement);
  statement_cache_.clear();
}

// The caller must hold XSQLiteLock, as RunChange and Insert do. Returns the step's result, or
// kWriteNotRun when preparing or binding fails; after a bind failure the statement still goes back
// to the cache, reset.
int XSQLite::RunWrite(const std::string& sql, const ContentValues* values,
                      const Selection* selection, const char* prepare_error_format) {
  sqlite3_stmt* statement = TakeStatement(sql);
  if (statement == nullptr &&
      sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    QN_LOG_ERROR(prepare_error_format, sqlite3_errmsg(db_), sql.c_str());
    sqlite3_finalize(statement);
    return kWriteNotRun;
  }
  int rc = kWriteNotRun;
  if (BindAll(statement, values, selection, sql.c_str())) rc = Step(statement);
  ReturnStatement(sql, statement);
  return rc;
}

int XSQLite::RunChange(const std::string& sql, const ContentValues* values,
                       const Selection* selection, const char* prepare_error_format) {
  XSQLiteLock lock(db_);
  int rc = RunWrite(sql, values, selection, prepare_error_format);
  if (rc == kWriteNotRun) return -1;
  if (rc != SQLITE_DONE) {
    QN_LOG_ERROR(kStepError, sqlite3_errmsg(db_), sql.c_str());
    return -1;
  }
  // The count of rows the statement changed, 0 when the where matched nothing; every failure gives
  // -1.
  return sqlite3_changes(db_);
}

int XSQLite::Insert(const char* table, const ContentValues& values, int conflict,
                    bool* inserted) {
  // Returns the new row id on an insert, 0 when an OR IGNORE conflict kept the row out, and -1 on
  // any failure; |inserted| turns true only in the first case.
  if (inserted != nullptr) *inserted = false;
  if (db_ == nullptr) return -1;
  std::string sql = BuildInsertSql(table, values, conflict);
  if (sql.empty()) {
    QN_LOG_ERROR("Insert into %s: unknown conflict policy %d", table != nullptr ? table : "",
                 conflict);
    return -1;
  }
  XSQLiteLock lock(db_);
  int rc = RunWrite(sql, &values, nullptr, kPrepareError);
  if (rc == SQLITE_DONE) {
    // An ignored conflict completes with no change: report no row id.
    if (sqlite3_changes(db_) <= 0) return 0;
    if (inserted != nullptr) *inserted = true;
    return static_cast<int>(sqlite3_last_insert_rowid(db_));
  }
  if (rc == kWriteNotRun) return -1;
  // A plain INSERT stopped by a constraint is logged only as a warning; both branches return -1.
  if (rc == SQLITE_CONSTRAINT && conflict == 0) {
    QN_LOG_WARN("abort insert due to constraint: SQL: %s", sql.c_str());
  } else {
    QN_LOG_ERROR(kStepError, sqlite3_errmsg(db_), sql.c_str());
  }
  return -1;
}

int XSQLite::Update(const char* table, const ContentValues& values, const char* where) {
  // The where text carries no arguments, so a "?" in it fails the bind check and the update
  // returns -1.
  Selection selection;
  if (where != nullptr) selection.SetWhereText(where);
  return UpdateWithSelection(table, values, &selection);
}

int XSQLite::UpdateWithSelection(const char* table, const ContentValues& values,
                                 const Selection* selection) {
  if (db_ == nullptr) return -1;
  std::string sql =
      BuildUpdateSql(table, values, selection != nullptr ? selection->GetWhere() : nullptr);
  return RunChange(sql, &values, selection, kPrepareError);
}

int XSQLite::Delete(const char* table, const char* where) {
  if (db_ == nullptr) return -1;
  std::string sql = BuildDeleteSql(table, where);
  return RunChange(sql, nullptr, nullptr, "sqlite3_prepare_v2() eror : %s; SQL : %s");
}

int XSQLite::DeleteWithSelection(const char* table, const Selection* selection) {
  if (db_ == nullptr) return -1;
  std::string sql = BuildDeleteSql(table, selection != nullptr ? selection->GetWhere() : nullptr);
  return RunChange(sql, nullptr, selection, kPrepareError);
}

bool XSQLite::HasTable(const char* table) {
  // The table name is bound as an argument, so it is matched literally, whatever characters it
  // holds.
  Selection selection("type = 'table' AND name = ?");
  selection.BindString(table);
  const char* projection[] = {"name"};
  std::unique_ptr<ICursor2> cursor(
      QueryWithSelection("sqlite_master", projection, 1, &selection, nullptr));
  bool found = cursor->MoveToNext();
  return found;
}

bool XSQLite::HasColumn(const char* table, const char* column) {
  if (db_ == nullptr) return false;
  // Table names here are the schema's own constants.
  std::string sql = std::string("PRAGMA table_info(\"") + table + "\");";
  XSQLiteLock lock(db_);
  sqlite3_stmt* statement = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (!found && Step(statement) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(statement, 1);
      found = name != nullptr && strcmp(reinterpret_cast<const char*>(name), column) == 0;
    }
  }
  sqlite3_finalize(statement);
  return found;
}

}  // namespace qn

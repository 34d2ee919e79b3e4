/*
 * Opens a transaction, or a savepoint when one is already open, and holds the connection's mutex
 * from construction until destruction. Callers mark failure with SetError. End then releases or
 * commits, or rolls back, and returns the result. Every statement here goes through RunOnce, so
 * busy retries apply to it.
 */
#include "kernel/database/XSQLiteTransation.h"

#include <sqlite3.h>

#include <string>

#include "kernel/database/XSQLite.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

const char kBegin[] = "BEGIN TRANSACTION;";
const char kCommit[] = "COMMIT;";
const char kRollback[] = "ROLLBACK;";
const char kSavepoint[] = "SAVEPOINT qn_nested;";
const char kRelease[] = "RELEASE qn_nested;";
const char kRollbackTo[] = "ROLLBACK TO qn_nested;";

// Runs one statement with the busy retry; the engine's result code.
int RunOnce(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = XSQLite::Step(statement);
  // Finalizing also runs when the prepare failed and left the statement null.
  sqlite3_finalize(statement);
  return rc;
}

}  // namespace

XSQLiteTransation::XSQLiteTransation(sqlite3* db)
    : db_(db), mutex_(db != nullptr ? sqlite3_db_mutex(db) : nullptr) {
  if (db_ == nullptr) {
    error_ = ERR_SQLITE;
    return;
  }
  // The mutex is entered before the autocommit check, so no other thread can begin or end a
  // transaction between the check and the BEGIN.
  sqlite3_mutex_enter(mutex_);
  // Autocommit off means a transaction is already open. Example: an inner transaction under an
  // outer one runs SAVEPOINT, and its End releases only that savepoint.
  nested_ = sqlite3_get_autocommit(db_) == 0;
  const char* sql = nested_ ? kSavepoint : kBegin;
  if (RunOnce(db_, sql) != SQLITE_DONE) {
    QN_LOG_ERROR("DB Error : %s; SQL : %s", sqlite3_errmsg(db_), nested_ ? sql : "BEGIN TRANSACTION");
    error_ = ERR_SQLITE;
    return;
  }
  begun_ = true;
}

XSQLiteTransation::XSQLiteTransation(XSQLite* db)
    : XSQLiteTransation(db != nullptr ? db->GetHandle() : nullptr) {}

XSQLiteTransation::~XSQLiteTransation() {
  // A transaction left open commits here; End logs a failed commit, and a
  // caller that must know the outcome calls End itself.
  (void)End();
  if (mutex_ != nullptr) sqlite3_mutex_leave(mutex_);
}

void XSQLiteTransation::SetError(err_t error) {
  if (error != ERR_SUCCESS) error_ = error;
}

err_t XSQLiteTransation::End() {
  // A transaction whose BEGIN failed, or one already ended, runs nothing. A repeated End after a
  // commit still returns ERR_SUCCESS, and after a rollback it returns ERR_SQLITE.
  if (ended_ || !begun_) {
    ended_ = true;
    return error_ == ERR_SUCCESS && begun_ ? ERR_SUCCESS : ERR_SQLITE;
  }
  ended_ = true;
  if (error_ == ERR_SUCCESS) {
    const char* commit = nested_ ? kRelease : kCommit;
    if (RunOnce(db_, commit) == SQLITE_DONE) return ERR_SUCCESS;
    QN_LOG_ERROR("DB Error : %s; SQL : %s", sqlite3_errmsg(db_), commit);
    error_ = ERR_SQLITE;
  }
  // Rolling back to the savepoint undoes its work but keeps it open, so RELEASE is needed to
  // remove it. The outer transaction goes on.
  if (nested_) {
    RunOnce(db_, kRollbackTo);
    RunOnce(db_, kRelease);
  } else if (sqlite3_get_autocommit(db_) == 0 && RunOnce(db_, kRollback) != SQLITE_DONE) {
    QN_LOG_ERROR("DB Error : %s; SQL : %s", sqlite3_errmsg(db_), kRollback);
  }
  return ERR_SQLITE;
}

}  // namespace qn

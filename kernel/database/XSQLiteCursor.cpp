/*
 * Wraps one prepared statement as a forward-only cursor. MoveToNext steps it through
 * XSQLite::Step, so busy retries and the abort flag apply to reads too. The first step that is not
 * a row ends the cursor for good, and any result other than SQLITE_DONE also marks it failed.
 * Every getter returns 0 or null when there is no row, instead of reading the statement.
 */
#include "kernel/database/XSQLiteCursor.h"

#include <sqlite3.h>

#include "kernel/database/XSQLite.h"

namespace qn {

XSQLiteCursor::XSQLiteCursor(sqlite3_stmt* statement, bool failed)
    : statement_(statement), done_(statement == nullptr), error_(failed) {}

XSQLiteCursor::~XSQLiteCursor() {
  sqlite3_finalize(statement_);
  statement_ = nullptr;
}

bool XSQLiteCursor::MoveToNext() {
  if (done_) return false;
  int rc = XSQLite::Step(statement_);
  if (rc == SQLITE_ROW) return true;
  done_ = true;
  // A busy timeout or an engine error looks like the end of the rows to the caller; only HasError
  // tells them apart.
  if (rc != SQLITE_DONE) error_ = true;
  return false;
}

bool XSQLiteCursor::IsAfterLast() { return done_; }

bool XSQLiteCursor::GetBool(int column) {
  return HasRow() && sqlite3_column_int(statement_, column) != 0;
}

int32_t XSQLiteCursor::GetInt(int column) {
  return HasRow() ? sqlite3_column_int(statement_, column) : 0;
}

int64_t XSQLiteCursor::GetInt64(int column) {
  return HasRow() ? sqlite3_column_int64(statement_, column) : 0;
}

const char* XSQLiteCursor::GetString(int column) {
  if (!HasRow()) return nullptr;
  return reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
}

const void* XSQLiteCursor::GetBlob(int column) {
  return HasRow() ? sqlite3_column_blob(statement_, column) : nullptr;
}

int32_t XSQLiteCursor::GetBlobSize(int column) {
  if (!HasRow()) return 0;
  // Asking for the blob first makes the byte count describe the blob form of the value, not a text
  // conversion.
  sqlite3_column_blob(statement_, column);
  return sqlite3_column_bytes(statement_, column);
}

bool XSQLiteCursor::HasError() const { return error_; }

}  // namespace qn

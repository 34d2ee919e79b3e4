/*
 * The constructor enters a connection's own mutex and the destructor leaves it. A null handle
 * gives a null mutex, which both calls ignore.
 */
#include "kernel/database/XSQLiteLock.h"

#include <sqlite3.h>

#include "kernel/database/XSQLite.h"

namespace qn {

XSQLiteLock::XSQLiteLock(sqlite3* db) : mutex_(db != nullptr ? sqlite3_db_mutex(db) : nullptr) {
  sqlite3_mutex_enter(mutex_);  // a null mutex is a no-op
}

XSQLiteLock::XSQLiteLock(XSQLite* db) : XSQLiteLock(db != nullptr ? db->GetHandle() : nullptr) {}

XSQLiteLock::~XSQLiteLock() { sqlite3_mutex_leave(mutex_); }

}  // namespace qn

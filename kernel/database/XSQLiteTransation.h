// Scopes one transaction on a connection and holds the connection's mutex
// for its whole life, so no other thread's statement runs in between.
#ifndef QN_DATABASE_XSQLITE_TRANSATION_H_
#define QN_DATABASE_XSQLITE_TRANSATION_H_

#include "kernel/utils/ErrorCode.h"

struct sqlite3;
struct sqlite3_mutex;

namespace qn {

class XSQLite;

// Begins at construction. A transaction opened while the connection is
// already inside one (on the same thread) is a savepoint of the outer one.
// When BEGIN fails the error is ERR_SQLITE from the start and the caller must
// run nothing. End commits, or rolls back once SetError marked it failed, and
// says whether the work was committed; the destructor ends a transaction
// that was not ended.
class XSQLiteTransation {
 public:
  explicit XSQLiteTransation(sqlite3* db);
  explicit XSQLiteTransation(XSQLite* db);
  virtual ~XSQLiteTransation();

  void SetError(err_t error);
  // ERR_SUCCESS, or ERR_SQLITE once BEGIN failed or the transaction was marked
  // failed or its commit failed.
  err_t GetError() const { return error_; }
  // ERR_SUCCESS when the work was committed; ERR_SQLITE when it was rolled back
  // or the commit failed (then everything is rolled back).
  err_t End();

 private:
  XSQLiteTransation(const XSQLiteTransation&) = delete;
  XSQLiteTransation& operator=(const XSQLiteTransation&) = delete;

  sqlite3* db_;
  sqlite3_mutex* mutex_;
  err_t error_ = ERR_SUCCESS;
  bool begun_ = false;
  bool nested_ = false;
  bool ended_ = false;
};

}  // namespace qn

#endif  // QN_DATABASE_XSQLITE_TRANSATION_H_

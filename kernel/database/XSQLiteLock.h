// Holds a connection's own recursive mutex for a scope.
#ifndef QN_DATABASE_XSQLITE_LOCK_H_
#define QN_DATABASE_XSQLITE_LOCK_H_

struct sqlite3;
struct sqlite3_mutex;

namespace qn {

class XSQLite;

class XSQLiteLock {
 public:
  // A null or closed connection holds nothing.
  explicit XSQLiteLock(sqlite3* db);
  explicit XSQLiteLock(XSQLite* db);
  ~XSQLiteLock();

 private:
  XSQLiteLock(const XSQLiteLock&) = delete;
  XSQLiteLock& operator=(const XSQLiteLock&) = delete;

  sqlite3_mutex* mutex_;
};

}  // namespace qn

#endif  // QN_DATABASE_XSQLITE_LOCK_H_

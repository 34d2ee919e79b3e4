// The kernel's one door to the database engine: one connection to one file.
#ifndef QN_DATABASE_XSQLITE_H_
#define QN_DATABASE_XSQLITE_H_

#include <string>
#include <vector>

#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/ErrorCode.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qn {

// Opens a file with or without a key, runs schema statements singly or as
// an atomic batch, and builds and runs the SELECT, INSERT, UPDATE and DELETE
// statements of the providers. WHERE and ORDER BY texts are SQL fragments
// placed into the statement as they stand; values (ContentValues) and the
// arguments of a Selection are always bound, never spliced into the text.
// The connection runs in the engine's serialized mode; XSQLiteLock and
// XSQLiteTransation hold its own recursive mutex to make several
// statements one unit.
class XSQLite {
 public:
  // The legacy key of files keyed before the current password form: the
  // given key with its first kLegacyKeyPrefixLength characters replaced by
  // the legacy key text.
  static const int kLegacyKeyPrefixLength = 17;
  static const char kDefaultLegacyKeyText[];  // 11 characters
  // How long a statement that finds the database busy is retried, in ms.
  static const int kDefaultBusyRetryLimitMs = 10000;

  static void SetLegacyKeyText(const std::string& text);
  static std::string GetLegacyKeyText();
  static void SetBusyRetryLimitMs(int limit_ms);
  static int GetBusyRetryLimitMs();

  XSQLite();
  // Closes a connection that is still open (without deleting the file).
  ~XSQLite();

  // Opens |path| (created 0600 when missing). With a key, the key is applied
  // and probed; a file that only the legacy key opens is re-keyed to |key|.
  // ERR_SUCCESS, or ERR_SQLITE.
  err_t Open(const char* path, const char* key);
  // True unless the engine says that the file is not a database under the
  // connection's key. Logs nothing.
  bool CheckKey();
  // Closes the connection (a statement still open is finalized later by
  // its owner, and the engine closes then); with |delete_file| deletes the
  // file as well.
  void Close(bool delete_file);
  bool IsOpen() const { return db_ != nullptr; }
  // Whether the open file is no longer the one at its path: deleted since it
  // was opened, or replaced by another. False when closed or when the engine
  // cannot tell.
  bool FileHasMoved() const;
  sqlite3* GetHandle() const { return db_; }
  const std::string& GetPath() const { return path_; }

  // One statement; ERR_SUCCESS, or ERR_SQLITE.
  err_t Exec(const char* sql);
  // All statements in one transaction: every one or none takes effect.
  // ERR_SUCCESS, or ERR_SQLITE (a failed BEGIN runs nothing; a failed COMMIT
  // rolls back).
  err_t ExecBatch(const char* const* sqls, int count);

  // Never null: a statement that cannot be prepared gives a cursor without
  // rows whose HasError is true.
  virtual ICursor2* Query(const char* table, const char* const* projection, int count,
                          const char* where);
  virtual ICursor2* QueryWithSelection(const char* table, const char* const* projection,
                                       int count, const Selection* selection,
                                       const char* order_by);
  // The row id of the inserted row (32 bits); 0 when an ignored conflict
  // inserted nothing; -1 on failure. |inserted|, when given, tells whether a
  // row was written.
  virtual int Insert(const char* table, const ContentValues& values, int conflict,
                     bool* inserted = nullptr);
  // The number of changed rows, or -1.
  virtual int Update(const char* table, const ContentValues& values, const char* where);
  virtual int UpdateWithSelection(const char* table, const ContentValues& values,
                                  const Selection* selection);
  // The number of deleted rows, or -1.
  virtual int Delete(const char* table, const char* where);
  virtual int DeleteWithSelection(const char* table, const Selection* selection);

  // Schema questions used by the migrations.
  bool HasTable(const char* table);
  bool HasColumn(const char* table, const char* column);

  // Statement texts. BuildInsertSql gives an empty text for an unknown
  // conflict policy.
  static std::string BuildQuerySql(const char* table, const char* const* projection, int count,
                                   const char* where, const char* order_by);
  static std::string BuildInsertSql(const char* table, const ContentValues& values,
                                    int conflict);
  static std::string BuildUpdateSql(const char* table, const ContentValues& values,
                                    const char* where);
  static std::string BuildDeleteSql(const char* table, const char* where);

  // sqlite3_step, repeated while the database is busy, for at most the busy
  // retry limit and never after the kernel's abort flag is set.
  static int Step(sqlite3_stmt* statement);

 private:
  XSQLite(const XSQLite&) = delete;
  XSQLite& operator=(const XSQLite&) = delete;

  err_t OpenConnection();
  err_t ApplyKey(const std::string& key);
  // Prepares, steps and finalizes one statement with the error logs.
  err_t RunStatement(const char* sql);
  // Prepares, binds and steps a write: the engine's result of the step, or
  // kWriteNotRun when the prepare or the binding failed (already logged).
  static const int kWriteNotRun = -1;
  int RunWrite(const std::string& sql, const ContentValues* values, const Selection* selection,
               const char* prepare_error_format);
  // An update or delete under the connection lock: the changed row count, or
  // -1 with the error logged.
  int RunChange(const std::string& sql, const ContentValues* values, const Selection* selection,
                const char* prepare_error_format);
  // Write statements are kept prepared for reuse, a few at a time, under
  // the connection's mutex. A statement in use is out of the cache.
  sqlite3_stmt* TakeStatement(const std::string& sql);
  void ReturnStatement(const std::string& sql, sqlite3_stmt* statement);
  void FinalizeCachedStatements();

  struct CachedStatement {
    std::string sql;
    sqlite3_stmt* statement;
  };
  static const size_t kStatementCacheSize = 16;

  std::vector<CachedStatement> statement_cache_;  // most recently used last
  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace qn

#endif  // QN_DATABASE_XSQLITE_H_

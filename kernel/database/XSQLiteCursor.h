// A cursor over the rows of one prepared statement.
#ifndef QN_DATABASE_XSQLITE_CURSOR_H_
#define QN_DATABASE_XSQLITE_CURSOR_H_

#include "kernel/database/ICursor2.h"

struct sqlite3_stmt;

namespace qn {

class XSQLiteCursor : public ICursor2 {
 public:
  // Owns |statement|; a null statement makes an empty cursor. |failed|
  // marks the cursor of a query that could not be prepared.
  XSQLiteCursor(sqlite3_stmt* statement, bool failed);
  // Finalizes the statement, then the attached deallocators go.
  ~XSQLiteCursor() override;

  bool MoveToNext() override;
  bool IsAfterLast() override;
  bool GetBool(int column) override;
  int32_t GetInt(int column) override;
  int64_t GetInt64(int column) override;
  const char* GetString(int column) override;
  const void* GetBlob(int column) override;
  int32_t GetBlobSize(int column) override;
  bool HasError() const override;

 private:
  bool HasRow() const { return statement_ != nullptr && !done_; }

  sqlite3_stmt* statement_;
  bool done_;
  bool error_;
};

}  // namespace qn

#endif  // QN_DATABASE_XSQLITE_CURSOR_H_

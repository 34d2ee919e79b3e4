// Direct access to a database file for the tests: building older files with
// plain SQL and reading back what the content framework made.
#ifndef QN_TESTS_DATABASE_RAW_DATABASE_H_
#define QN_TESTS_DATABASE_RAW_DATABASE_H_

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

namespace qn {
namespace test {

// Holds its own sqlite3 connection, apart from the content framework's, so a test sees the file as
// another client would; copying is deleted because the destructor closes the handle.
class RawDatabase {
 public:
  // sqlite3_open can return a handle even when it fails, so db_ is kept for sqlite3_errmsg and the
  // close; the key is applied only after a successful open.
  explicit RawDatabase(const std::string& path, const char* key = nullptr) {
    open_rc_ = sqlite3_open(path.c_str(), &db_);
    if (open_rc_ == SQLITE_OK && key != nullptr) {
      sqlite3_key(db_, key, static_cast<int>(strlen(key)));
    }
  }
  // sqlite3_close_v2 accepts a null handle and defers the real close while statements are still
  // unfinalized.
  ~RawDatabase() { sqlite3_close_v2(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  sqlite3* handle() const { return db_; }

  // The engine's result of one statement (rows are read and dropped).
  int Run(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in sql is prepared. A prepare failure returns its code; otherwise
    // the result is SQLITE_DONE after the last row, or the step's error code.
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
      do {
        rc = sqlite3_step(statement);
      } while (rc == SQLITE_ROW);
    }
    sqlite3_finalize(statement);
    return rc;
  }

  void Exec(const std::string& sql) {
    // ASSERT_EQ in a void helper ends only Exec, so the calling test goes on after a failed
    // statement.
    ASSERT_EQ(SQLITE_DONE, Run(sql)) << sql << ": " << sqlite3_errmsg(db_);
  }

  // Column 0 of every row as text ("NULL" for a NULL value).
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    // A bad statement becomes a non-fatal failure and yields an empty vector, so the test keeps
    // running.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      // sqlite3_column_text converts other types, so an integer 7 comes back as "7".
      out.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(statement);
    return out;
  }

  std::string One(const std::string& sql) {
    std::vector<std::string> rows = Column(sql);
    return rows.empty() ? "<none>" : rows[0];
  }

  std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    // Column 1 of table_info is the column name, so names come in declared order; a missing table
    // gives no rows.
    std::string sql = "PRAGMA table_info(" + table + ")";
    // Unlike Column, a failed prepare records no failure and just yields an empty vector.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    return out;
  }

  std::set<std::string> Names(const std::string& type) {
    std::vector<std::string> rows =
        Column("SELECT name FROM sqlite_master WHERE type = '" + type +
               "' AND name NOT LIKE 'sqlite_%'");
    return std::set<std::string>(rows.begin(), rows.end());
  }

  // "table(column)" of an index.
  std::string IndexTarget(const std::string& index) {
    std::string table = One("SELECT tbl_name FROM sqlite_master WHERE name = '" + index + "'");
    std::string column;
    sqlite3_stmt* statement = nullptr;
    std::string sql = "PRAGMA index_info(" + index + ")";
    // Only the first row of index_info is read, so a multi-column index reports its first column;
    // column 2 of that row is its name.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      column = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
    }
    sqlite3_finalize(statement);
    return table + "(" + column + ")";
  }

 private:
  sqlite3* db_ = nullptr;
  int open_rc_ = SQLITE_OK;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_DATABASE_RAW_DATABASE_H_

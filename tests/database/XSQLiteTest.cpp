// The SQLite wrapper: keys, batches, the four statement forms with bound
// values, cursors, transactions and the busy retry.
#include "kernel/database/XSQLite.h"

#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "database/RawDatabase.h"
#include "kernel/database/XSQLiteTransation.h"
#include "kernel/utils/Abort.h"
#include "libevent/LogCapture.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

// Key for the encrypted files; the legacy test reuses its text from offset 17 on, and the
// wrong-key test checks the log for tails of both keys.
const char kKey[] = "Mirabel#Secure#DBtoken-1234";

// Permission bits of |path| only (mask 0777), or -1 when stat fails, so a missing file never
// equals an expected mode such as 0600.
int FileMode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Each test gets a new plain database in its own temporary folder, holding table T whose unique
// name column makes duplicate inserts collide.
class XSQLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "test.db";
    ASSERT_EQ(ERR_SUCCESS, db_.Open(path_.c_str(), nullptr));
    ASSERT_EQ(ERR_SUCCESS,
              db_.Exec("CREATE TABLE T (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "name TEXT UNIQUE, n INTEGER, data BLOB)"));
  }
  void TearDown() override {
    db_.Close(false);
    // The busy retry limit is set through the class, not the instance, so a test that changes it
    // would otherwise leave it changed for later tests.
    XSQLite::SetBusyRetryLimitMs(XSQLite::kDefaultBusyRetryLimitMs);
  }

  int Count(const char* where = nullptr) {
    const char* projection[] = {"COUNT(*)"};
    std::unique_ptr<ICursor2> cursor(db_.Query("T", projection, 1, where));
    // A query that fails still returns a cursor whose first MoveToNext is false, so -1 here means
    // the count itself could not be read.
    return cursor->MoveToNext() ? cursor->GetInt(0) : -1;
  }

  int InsertName(const char* name, int conflict, bool* inserted = nullptr) {
    ContentValues values;
    values.PutString("name", name, false);
    values.PutInt("n", 1);
    // |conflict| goes straight to Insert; the policies test shows the result is the new row id, -1
    // on failure, or 0 for an ignored duplicate.
    return db_.Insert("T", values, conflict, inserted);
  }

  test::TempDir dir_;
  std::string path_;
  XSQLite db_;
};

TEST_F(XSQLiteTest, PlainFileIsPrivateAndReadableWithoutKey) {
  // Opened with a null key, the file is created with mode 0600 and a raw SQLite connection without
  // a key can read it.
  EXPECT_EQ(0600, FileMode(path_));
  EXPECT_EQ(1, InsertName("a", 0));
  test::RawDatabase raw(path_);
  EXPECT_EQ("a", raw.One("SELECT name FROM T"));
}

TEST_F(XSQLiteTest, EncryptedFileNeedsItsKey) {
  const std::string path = dir_ / "secure.db";
  {
    XSQLite secure;
    ASSERT_EQ(ERR_SUCCESS, secure.Open(path.c_str(), kKey));
    ASSERT_EQ(ERR_SUCCESS, secure.Exec("CREATE TABLE S (v TEXT)"));
    ASSERT_EQ(ERR_SUCCESS, secure.Exec("INSERT INTO S VALUES ('secret')"));
  }
  EXPECT_EQ(0600, FileMode(path));
  {
    test::RawDatabase plain(path);
    EXPECT_EQ(SQLITE_NOTADB, plain.Run("SELECT COUNT(*) FROM sqlite_master"));
  }
  {
    test::RawDatabase keyed(path, kKey);
    EXPECT_EQ("secret", keyed.One("SELECT v FROM S"));
  }
  LogCapture log;
  XSQLite wrong;
  EXPECT_EQ(ERR_SQLITE, wrong.Open(path.c_str(), "Mirabel#Secure#DBanother"));
  EXPECT_FALSE(wrong.IsOpen());
  // A failed open must print neither the wrong key nor the stored one, so a distinctive part of
  // each is searched for.
  EXPECT_FALSE(log.Has(kLogError, "another"));  // keys never reach the log
  EXPECT_FALSE(log.Has(kLogError, "token-1234"));

  XSQLite right;
  ASSERT_EQ(ERR_SUCCESS, right.Open(path.c_str(), kKey));
  EXPECT_TRUE(right.CheckKey());
}

TEST_F(XSQLiteTest, LegacyKeyedFileIsRekeyed) {
  const std::string path = dir_ / "legacy.db";
  const std::string legacy = std::string(XSQLite::kDefaultLegacyKeyText) + (kKey + 17);
  {
    test::RawDatabase raw(path, legacy.c_str());
    raw.Exec("CREATE TABLE S (v TEXT)");
    raw.Exec("INSERT INTO S VALUES ('old')");
  }
  {
    XSQLite db;
    ASSERT_EQ(ERR_SUCCESS, db.Open(path.c_str(), kKey));
    EXPECT_TRUE(db.CheckKey());
  }
  // A raw connection with kKey now reads the data, so the Open above rewrote the file's key; the
  // second Open shows the rekeyed file opens again.
  test::RawDatabase now(path, kKey);
  EXPECT_EQ("old", now.One("SELECT v FROM S"));
  XSQLite again;
  EXPECT_EQ(ERR_SUCCESS, again.Open(path.c_str(), kKey));
}

TEST_F(XSQLiteTest, ExecBatchIsAllOrNothing) {
  const char* sqls[] = {"INSERT INTO T (name) VALUES ('a')", "INSERT INTO Missing VALUES (1)",
                        "INSERT INTO T (name) VALUES ('b')"};
  LogCapture log;
  EXPECT_EQ(ERR_SQLITE, db_.ExecBatch(sqls, 3));
  // The whole batch runs as one transaction: the failing middle statement is logged with its text,
  // and the first insert, which had succeeded, is gone.
  EXPECT_TRUE(log.Has(kLogError, "INSERT INTO Missing VALUES (1)"));
  EXPECT_EQ(0, Count());
  const char* good[] = {sqls[0], sqls[2]};
  EXPECT_EQ(ERR_SUCCESS, db_.ExecBatch(good, 2));
  EXPECT_EQ(2, Count());
}

TEST_F(XSQLiteTest, InsertConflictPolicies) {
  LogCapture log;
  bool inserted = false;
  EXPECT_EQ(1, InsertName("a", 0, &inserted));
  EXPECT_TRUE(inserted);
  EXPECT_EQ(2, InsertName("b", 0));

  EXPECT_EQ(-1, InsertName("a", 0, &inserted));
  EXPECT_FALSE(inserted);
  EXPECT_TRUE(log.Has(kLogWarning, "abort insert due to constraint"));

  // An ignored insert reports no row id, not the id of an earlier insert.
  EXPECT_EQ(0, InsertName("a", 1, &inserted));
  EXPECT_FALSE(inserted);

  // Policy 2 replaces the row holding "a": it gets a new id past 2 while the count stays at 2.
  // Unknown policy 7 fails with -1.
  int replaced = InsertName("a", 2, &inserted);
  EXPECT_GT(replaced, 2);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(2, Count());
  EXPECT_EQ(1, Count(("name = 'a' AND id = " + std::to_string(replaced)).c_str()));
  EXPECT_EQ(-1, InsertName("c", 7));
}

TEST_F(XSQLiteTest, UpdateAndDeleteCountRows) {
  InsertName("a", 0);
  InsertName("b", 0);
  ContentValues values;
  values.PutInt("n", 5);
  EXPECT_EQ(0, db_.Update("T", values, "name = 'zzz'"));
  // A null where updates every row; the result is the number of rows touched, 0 when none match
  // and -1 when the statement fails.
  EXPECT_EQ(2, db_.Update("T", values, nullptr));
  EXPECT_EQ(0, db_.Delete("T", "id = 99"));
  EXPECT_EQ(1, db_.Delete("T", "id = 1"));
  EXPECT_EQ(-1, db_.Update("Missing", values, nullptr));
  EXPECT_EQ(-1, db_.Delete("Missing", nullptr));
}

// A statement that cannot be prepared is logged once, as a prepare error
// with its SQL text, never also as a failed step.
TEST_F(XSQLiteTest, FailedPrepareIsLoggedOnceWithItsText) {
  ContentValues values;
  values.PutInt("n", 5);
  Selection selection;
  selection.SetWhereText("n = 1");
  struct Case {
    const char* name;
    std::function<int()> run;
    const char* log;
  };
  const Case cases[] = {
      {"insert", [&] { return db_.Insert("Missing", values, 0); },
       "sqlite3_prepare_v2() error : no such table: Missing; SQL : INSERT INTO Missing"},
      {"update", [&] { return db_.Update("Missing", values, "n = 1"); },
       "sqlite3_prepare_v2() error : no such table: Missing; SQL : UPDATE Missing"},
      {"update with selection", [&] { return db_.UpdateWithSelection("Missing", values, &selection); },
       "sqlite3_prepare_v2() error : no such table: Missing; SQL : UPDATE Missing"},
      {"delete", [&] { return db_.Delete("Missing", "n = 1"); },
       "sqlite3_prepare_v2() eror : no such table: Missing; SQL : DELETE FROM Missing"},
      {"delete with selection", [&] { return db_.DeleteWithSelection("Missing", &selection); },
       "sqlite3_prepare_v2() error : no such table: Missing; SQL : DELETE FROM Missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(-1, c.run());
    EXPECT_TRUE(log.Has(kLogError, c.log));
    // The step must not be tried after a failed prepare, and the insert's constraint warning must
    // not appear either.
    EXPECT_FALSE(log.Has(kLogError, "sqlite3_step()"));
    EXPECT_FALSE(log.Has(kLogWarning, "abort insert"));
  }
}

TEST_F(XSQLiteTest, SelectionArgumentsAreBoundNeverSpliced) {
  InsertName("it's", 0);
  InsertName("b", 0);
  const char* hostile = "x' OR '1'='1";

  Selection match("%s = ?", "name");
  // The quote in "it's" is bound, not spliced into the SQL text, so it matches exactly the row
  // with id 1.
  match.BindString("it's");
  const char* projection[] = {"id", "n"};
  std::unique_ptr<ICursor2> cursor(db_.QueryWithSelection("T", projection, 2, &match, nullptr));
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_EQ(1, cursor->GetInt(0));
  EXPECT_FALSE(cursor->MoveToNext());
  cursor.reset();

  Selection none("%s = ?", "name");
  none.BindString(hostile);
  ContentValues values;
  values.PutInt("n", 9);
  EXPECT_EQ(0, db_.UpdateWithSelection("T", values, &none));
  EXPECT_EQ(0, db_.DeleteWithSelection("T", &none));
  EXPECT_EQ(2, Count());

  // Values and arguments together: the SET values first, then the WHERE.
  Selection by_name("%s = ? AND %s = ?", "name", "n");
  // Binding calls return the selection itself, so they chain; the two WHERE values come after the
  // SET value n = 9 and match only row "b" with n 1.
  by_name.BindString("b").BindInt(1);
  EXPECT_EQ(1, db_.UpdateWithSelection("T", values, &by_name));
  EXPECT_EQ(1, Count("n = 9 AND name = 'b'"));

  // Arguments that do not match the placeholders fail the statement.
  LogCapture log;
  Selection missing("%s = ?", "name");
  // A placeholder with no bound value fails the delete with -1; an extra value with no placeholder
  // fails the query, seen only through the cursor's error flag.
  EXPECT_EQ(-1, db_.DeleteWithSelection("T", &missing));
  Selection extra("id = 1");
  extra.BindInt(1);
  std::unique_ptr<ICursor2> failed(db_.QueryWithSelection("T", projection, 2, &extra, nullptr));
  EXPECT_FALSE(failed->MoveToNext());
  EXPECT_TRUE(failed->HasError());
  EXPECT_EQ(2, Count());
}

TEST_F(XSQLiteTest, CursorReadsValuesAndNulls) {
  ContentValues values;
  values.PutString("name", "a", false);
  // 2^33 + 1 = 8589934593 does not fit in 32 bits, so reading it back checks the full 64-bit path;
  // GetBool is true for this non-zero value.
  values.PutInt64("n", (1LL << 33) + 1);
  values.PutBlob("data", "\x01\x02", 2, false);
  ASSERT_EQ(1, db_.Insert("T", values, 0));
  ContentValues nulls;
  nulls.PutString("name", static_cast<const char*>(nullptr), false);
  ASSERT_EQ(2, db_.Insert("T", nulls, 0));

  const char* projection[] = {"name", "n", "data"};
  std::unique_ptr<ICursor2> cursor(db_.Query("T", projection, 3, nullptr));
  EXPECT_FALSE(cursor->IsAfterLast());
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_STREQ("a", cursor->GetString(0));
  EXPECT_EQ((1LL << 33) + 1, cursor->GetInt64(1));
  EXPECT_TRUE(cursor->GetBool(1));
  EXPECT_EQ(2, cursor->GetBlobSize(2));
  EXPECT_EQ(0, memcmp("\x01\x02", cursor->GetBlob(2), 2));
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_EQ(nullptr, cursor->GetString(0));
  EXPECT_EQ(0, cursor->GetBlobSize(2));
  EXPECT_FALSE(cursor->MoveToNext());
  EXPECT_TRUE(cursor->IsAfterLast());
  EXPECT_FALSE(cursor->HasError());

  LogCapture log;
  // Querying a missing table still yields a cursor object; its failure shows as a false
  // MoveToNext, the error flag and the logged SELECT text.
  std::unique_ptr<ICursor2> missing(db_.Query("Missing", projection, 1, nullptr));
  EXPECT_FALSE(missing->MoveToNext());
  EXPECT_TRUE(missing->HasError());
  EXPECT_TRUE(log.Has(kLogError, "SELECT name FROM Missing"));
}

// Refuses the transaction statement named by |refused| ("BEGIN", "COMMIT").
int RefuseTransaction(void* refused, int action, const char* operation, const char*,
                      const char*, const char*) {
  // SQLite's authorizer reports BEGIN, COMMIT and ROLLBACK as SQLITE_TRANSACTION with the verb in
  // the third argument; denying only the named verb leaves ROLLBACK allowed, so the refused commit
  // can still be rolled back.
  if (action == SQLITE_TRANSACTION && operation != nullptr &&
      strcmp(operation, static_cast<const char*>(refused)) == 0) {
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

TEST_F(XSQLiteTest, FailedBeginRunsNothingAndFailedCommitIsReported) {
  const char* sqls[] = {"INSERT INTO T (name) VALUES ('a')"};
  LogCapture log;
  char begin[] = "BEGIN";
  sqlite3_set_authorizer(db_.GetHandle(), RefuseTransaction, begin);
  EXPECT_EQ(ERR_SQLITE, db_.ExecBatch(sqls, 1));
  EXPECT_TRUE(log.Has(kLogError, "SQL : BEGIN TRANSACTION"));
  sqlite3_set_authorizer(db_.GetHandle(), nullptr, nullptr);
  EXPECT_EQ(0, Count());

  char commit[] = "COMMIT";
  sqlite3_set_authorizer(db_.GetHandle(), RefuseTransaction, commit);
  EXPECT_EQ(ERR_SQLITE, db_.ExecBatch(sqls, 1));
  EXPECT_TRUE(log.Has(kLogError, "SQL : COMMIT;"));
  sqlite3_set_authorizer(db_.GetHandle(), nullptr, nullptr);
  EXPECT_EQ(0, Count());  // rolled back
  EXPECT_EQ(ERR_SUCCESS, db_.ExecBatch(sqls, 1));
  EXPECT_EQ(1, Count());
}

TEST_F(XSQLiteTest, InnerTransactionIsASavepoint) {
  // The outer transaction is open when ExecBatch runs, so each batch nests in it as a savepoint:
  // the failing batch undoes only its own "b", while "a" and "c" commit at End.
  XSQLiteTransation outer(&db_);
  ASSERT_EQ(ERR_SUCCESS, outer.GetError());
  InsertName("a", 0);
  const char* failing[] = {"INSERT INTO T (name) VALUES ('b')", "INSERT INTO Missing VALUES (1)"};
  LogCapture log;
  EXPECT_EQ(ERR_SQLITE, db_.ExecBatch(failing, 2));
  const char* good[] = {"INSERT INTO T (name) VALUES ('c')"};
  EXPECT_EQ(ERR_SUCCESS, db_.ExecBatch(good, 1));
  EXPECT_EQ(ERR_SUCCESS, outer.End());
  EXPECT_EQ(2, Count());
  EXPECT_EQ(0, Count("name = 'b'"));
}

TEST_F(XSQLiteTest, BusyDatabaseIsRetriedWithALimitAndTheAbortFlag) {
  test::RawDatabase other(path_);
  other.Exec("BEGIN EXCLUSIVE");
  LogCapture log;

  XSQLite::SetBusyRetryLimitMs(150);
  auto start = std::chrono::steady_clock::now();
  // With a 150 ms limit the insert gives up with -1 after at least 150 ms; the 5 s bound catches a
  // retry that ignores the limit.
  EXPECT_EQ(-1, InsertName("a", 0));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(5));

  XSQLite::SetBusyRetryLimitMs(60000);
  // With a 60 s limit, only the abort flag can end the retry within 5 s; it is cleared before the
  // lock is released so the final insert is not cut short.
  AbortAll();
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, InsertName("a", 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ClearAbortFlag();

  other.Exec("COMMIT");
  EXPECT_EQ(1, InsertName("a", 0));
}

TEST_F(XSQLiteTest, CloseWithAnOpenCursorReturnsAndDeletes) {
  InsertName("a", 0);
  const char* projection[] = {"name"};
  ICursor2* cursor = db_.Query("T", projection, 1, nullptr);
  ASSERT_TRUE(cursor->MoveToNext());
  LogCapture log;
  db_.Close(true);  // must not wait for the cursor
  EXPECT_FALSE(db_.IsOpen());
  // Close(true) also removes the database file while a cursor is still alive; the cursor is
  // deleted only afterwards.
  EXPECT_FALSE(OsFileExists(path_));
  delete cursor;
}

}  // namespace
}  // namespace qn

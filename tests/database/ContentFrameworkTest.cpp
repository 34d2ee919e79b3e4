// Start and stop of the data store, the plain settings and the database
// password.
#include "kernel/database/ContentFramework.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/RawDatabase.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/database/XSQLite.h"
#include "kernel/platform/OsFileSystem.h"
#include "libevent/LogCapture.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

// Two well-formed uuids that differ only in the last digit; the tree test blocks tree B's database
// file and leaves tree A's alone.
const char kTreeA[] = "11111111-2222-4333-8444-555555555555";
const char kTreeB[] = "11111111-2222-4333-8444-555555555556";

// Returns only the permission bits (e.g. 0700) of the path, or -1 when stat fails, so a missing
// file never matches an expected mode.
int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class ContentFrameworkTest : public ::testing::Test {
 protected:
  // PlainConfig keeps process-wide state, so each test starts uninitialized; database_dir_ is the
  // Database directory that Initialize(home_) is expected to create.
  void SetUp() override {
    PlainConfig::Reset();
    home_ = dir_ / "home";
    database_dir_ = home_ + "/Database";
  }
  // Shutdown comes first so no provider still holds the files while the process-wide prefix,
  // placeholder token and busy-retry limit, which some tests change, are put back for the next
  // test.
  void TearDown() override {
    ShutdownContentFramework();
    PlainConfig::Reset();
    PlainConfig::SetDatabasePasswordPrefix(PlainConfig::kDefaultDatabasePasswordPrefix);
    PlainConfig::SetPlaceholderMachineToken(PlainConfig::kDefaultPlaceholderMachineToken);
    XSQLite::SetBusyRetryLimitMs(XSQLite::kDefaultBusyRetryLimitMs);
  }

  std::string MainPath() const { return database_dir_ + "/Mirabel.Secure.db"; }
  std::string PlainPath() const { return database_dir_ + "/Mirabel.Plain.db"; }
  // Reads the mtoken row straight from the plain file, so it shows what is on disk rather than
  // what PlainConfig has cached.
  std::string StoredToken() {
    test::RawDatabase plain(PlainPath());
    return plain.One("SELECT value FROM Misc WHERE key = 'mtoken'");
  }
  // COUNT(*) gives one row from any table that answers, so a cursor without a row is how these
  // tests observe that no provider is registered for the URI.
  bool Registered(const Uri& uri) {
    const char* projection[] = {"COUNT(*)"};
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->Query(uri, projection, 1, nullptr));
    return cursor->MoveToNext();
  }
  // The insert must return a positive row id; a status of 2 and a root that is not a uuid are used
  // below to check which trees get a database.
  void AddTree(const char* uuid, int status) {
    ContentValues values;
    values.PutString("uuid", uuid, false);
    values.PutString("root", "/r", false);
    values.PutInt("device_id", 0);
    values.PutInt("sync_id", 1);
    values.PutInt("status", status);
    values.PutInt("last_find", 0);
    ASSERT_GT(GetContentResolver()->Insert(kTreeUri, values, kConflictNone), 0);
  }

  test::TempDir dir_;
  std::string home_;
  std::string database_dir_;
  LogCapture log_;
};

TEST_F(ContentFrameworkTest, FirstStartMakesPrivateDatabasesWithTheFirstToken) {
  ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(home_));
  EXPECT_TRUE(PlainConfig::IsInitialized());
  EXPECT_EQ(0700, Mode(home_));
  EXPECT_EQ(0700, Mode(database_dir_));

  // Two machine tokens are offered; only the first is stored, and it becomes part of the database
  // password.
  ASSERT_EQ(ERR_SUCCESS, StartupContentFramework(database_dir_, {"token-a", "token-b"}));
  EXPECT_EQ(database_dir_, GetContentDirectory());
  EXPECT_EQ(0600, Mode(MainPath()));
  EXPECT_EQ(0600, Mode(PlainPath()));
  EXPECT_EQ("token-a", StoredToken());
  EXPECT_TRUE(Registered(kConfigUri));
  EXPECT_TRUE(Registered(kMiscUri));
  {
    test::RawDatabase without_key(MainPath());
    // Without a key the main file does not read as SQLite, so it is encrypted; the key is the
    // password prefix followed by the stored token.
    EXPECT_EQ(SQLITE_NOTADB, without_key.Run("SELECT COUNT(*) FROM sqlite_master"));
    const std::string password = std::string(PlainConfig::kDefaultDatabasePasswordPrefix) +
                                 "token-a";
    test::RawDatabase keyed(MainPath(), password.c_str());
    EXPECT_EQ("14", keyed.One("SELECT version FROM Version"));
  }
  // The token must not appear in the log at any of these levels.
  EXPECT_FALSE(log_.Has(kLogInfo, "token-a"));
  EXPECT_FALSE(log_.Has(kLogWarning, "token-a"));
  EXPECT_FALSE(log_.Has(kLogError, "token-a"));

  ShutdownContentFramework();
  // After shutdown the providers are gone, so the query returns no row.
  EXPECT_FALSE(Registered(kConfigUri));
  // A later start keeps the stored token whatever the machine says now.
  ASSERT_EQ(ERR_SUCCESS, StartupContentFramework(database_dir_, {"token-z"}));
  EXPECT_EQ("token-a", StoredToken());
  EXPECT_TRUE(Registered(kConfigUri));
}

TEST_F(ContentFrameworkTest, PlaceholderTokenAndPrefixAreSettings) {
  PlainConfig::SetPlaceholderMachineToken("abcdefgh");
  PlainConfig::SetDatabasePasswordPrefix("Another-17-chars!");
  ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(home_));
  ASSERT_EQ(ERR_SUCCESS, StartupContentFramework(database_dir_, {}));
  EXPECT_EQ("abcdefgh", StoredToken());
  std::string password;
  ASSERT_EQ(ERR_SUCCESS, GetDatabasePassword(&password));
  EXPECT_EQ("Another-17-chars!abcdefgh", password);
  ShutdownContentFramework();
  test::RawDatabase keyed(MainPath(), password.c_str());
  EXPECT_EQ("14", keyed.One("SELECT version FROM Version"));
}

// Startup opens one database per tree row; if any of them fails, startup must unregister every
// provider, including the main ones and the trees that opened.
TEST_F(ContentFrameworkTest, TreeDatabasesOpenAndAFailingOneLeavesNothing) {
  ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(home_));
  ASSERT_EQ(ERR_SUCCESS, StartupContentFramework(database_dir_, {"t"}));
  AddTree(kTreeA, 1);
  AddTree(kTreeB, 1);
  AddTree("11111111-2222-4333-8444-555555555557", 2);  // removed: no database
  AddTree("../../escape", 1);                            // not a uuid: skipped
  ShutdownContentFramework();

  // Something that is not a database where tree B's file belongs.
  const std::string blocked = database_dir_ + "/" + kTreeB + ".db";
  ASSERT_EQ(0, OsCreateDirectory(blocked, false));
  EXPECT_NE(ERR_SUCCESS, StartupContentFramework(database_dir_, {"t"}));
  EXPECT_FALSE(Registered(kConfigUri));
  EXPECT_FALSE(Registered(kMiscUri));
  EXPECT_FALSE(Registered(GenTreeProviderFileUri(kTreeA)));

  ASSERT_EQ(0, OsDeleteDirectory(blocked));
  ASSERT_EQ(ERR_SUCCESS, StartupContentFramework(database_dir_, {"t"}));
  EXPECT_TRUE(Registered(GenTreeProviderFileUri(kTreeA)));
  EXPECT_TRUE(Registered(GenTreeProviderFileUri(kTreeB)));
  EXPECT_FALSE(Registered(GenTreeProviderFileUri("11111111-2222-4333-8444-555555555557")));
  // The root "../../escape" would put a file outside the database directory; it is refused and
  // logged as an invalid uuid.
  EXPECT_FALSE(OsExists(dir_ / "escape.db"));
  EXPECT_TRUE(log_.Has(kLogError, "invalid uuid"));
}

TEST_F(ContentFrameworkTest, DirectoryInTheWayAndShutdownOfNothing) {
  // Shutdown before any startup must be harmless.
  ShutdownContentFramework();
  // A file where the database directory belongs is replaced by it.
  ASSERT_EQ(0, OsCreateDirectory(home_, false));
  test::WriteText(database_dir_, "x");
  // PlainConfig is set up under a different home, so startup itself must turn the file at
  // database_dir_ into a directory.
  ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(dir_ / "other"));
  EXPECT_EQ(ERR_SUCCESS, StartupContentFramework(database_dir_, {"t"}));
  EXPECT_TRUE(OsDirExists(database_dir_));
  EXPECT_EQ(0700, Mode(database_dir_));
  ShutdownContentFramework();
  // A directory that cannot be made.
  EXPECT_EQ(ERR_OS_IO, StartupContentFramework(dir_ / std::string(300, 'n'), {"t"}));
  EXPECT_TRUE(log_.Has(kLogError, "Failed to init application directory: "));
  EXPECT_FALSE(Registered(kConfigUri));
}

TEST_F(ContentFrameworkTest, UnreadableTokenIsNeverReplaced) {
  ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(home_));
  ASSERT_EQ(ERR_SUCCESS, StartupContentFramework(database_dir_, {"first"}));
  ShutdownContentFramework();

  // A new process whose read of the token fails: the plain file is locked.
  PlainConfig::Reset();
  // The exclusive transaction below makes the plain file busy; a 50 ms retry limit makes the read
  // fail quickly instead of waiting.
  XSQLite::SetBusyRetryLimitMs(50);
  {
    test::RawDatabase locker(PlainPath());
    locker.Exec("BEGIN EXCLUSIVE");
    ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(home_));
    std::string value;
    EXPECT_EQ(ERR_SQLITE, PlainConfig::GetValue("mtoken", &value));
    // An unreadable token fails startup with ERR_CONTENT instead of storing "second" as a new
    // token, which would change the password of the existing encrypted files.
    EXPECT_EQ(ERR_CONTENT, StartupContentFramework(database_dir_, {"second"}));
    EXPECT_TRUE(log_.Has(kLogError, "Failed to get sqlcipher password."));
    locker.Exec("COMMIT");
  }
  EXPECT_EQ("first", StoredToken());
  ASSERT_EQ(ERR_SUCCESS, StartupContentFramework(database_dir_, {"second"}));
  EXPECT_EQ("first", StoredToken());
}

TEST_F(ContentFrameworkTest, PlainConfigStoreAndCache) {
  std::string value;
  // Before Initialize there is no path to read from.
  EXPECT_EQ(ERR_BAD_PATH, PlainConfig::GetValue("mtoken", &value));
  ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(home_));
  // A second Initialize with another home fails and creates no file there.
  EXPECT_EQ(ERR_GENERAL, PlainConfig::Initialize(dir_ / "elsewhere"));
  EXPECT_FALSE(OsExists(dir_ / "elsewhere/Database/Mirabel.Plain.db"));

  std::string password = "stale";
  // With no token stored the password output is cleared to empty, not left as "stale".
  EXPECT_EQ(ERR_CONTENT, GetDatabasePassword(&password));
  EXPECT_EQ("", password);

  ASSERT_EQ(ERR_SUCCESS, SetDatabaseToken("t1"));
  ASSERT_EQ(ERR_SUCCESS, GetDatabasePassword(&password));
  EXPECT_EQ(std::string(PlainConfig::kDefaultDatabasePasswordPrefix) + "t1", password);

  // Someone else's row is read from the file.
  {
    test::RawDatabase plain(PlainPath());
    plain.Exec("INSERT INTO Misc VALUES ('other', 'it''s')");
  }
  EXPECT_EQ(ERR_SUCCESS, PlainConfig::GetValue("other", &value));
  EXPECT_EQ("it's", value);
  value = "untouched";
  // A key containing quotes matches no row; the call fails and leaves the output untouched.
  EXPECT_EQ(ERR_CONTENT, PlainConfig::GetValue("x' OR '1'='1", &value));
  EXPECT_EQ("untouched", value);

  // A new process loads the stored rows.
  PlainConfig::Reset();
  ASSERT_EQ(ERR_SUCCESS, PlainConfig::Initialize(home_));
  {
    test::RawDatabase plain(PlainPath());
    plain.Exec("DELETE FROM Misc");
  }
  ASSERT_EQ(ERR_SUCCESS, GetDatabasePassword(&password));  // from the cache
  EXPECT_EQ(std::string(PlainConfig::kDefaultDatabasePasswordPrefix) + "t1", password);
}

TEST_F(ContentFrameworkTest, FailedHomeDirectory) {
  // home_ is a plain file, so home_/sub cannot be created; the log and IsInitialized are checked
  // after that failure.
  test::WriteText(home_, "x");
  EXPECT_EQ(ERR_GENERAL, PlainConfig::Initialize(home_ + "/sub"));
  EXPECT_TRUE(PlainConfig::IsInitialized());
  EXPECT_TRUE(log_.Has(kLogError, "Create home_dir("));
}

}  // namespace
}  // namespace qn

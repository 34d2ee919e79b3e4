// Fresh databases against the schema, and upgrades of older files built
// here with plain SQL.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "database/RawDatabase.h"
#include "kernel/database/ContentProvider.h"
#include "kernel/database/HistoryProvider.h"
#include "kernel/database/TreeProvider.h"
#include "libevent/LogCapture.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

using Strings = std::vector<std::string>;

// Passed both to ContentProvider and to every RawDatabase opened on the main file; the wrong-key
// test shows that a different key makes OnCreate return ERR_SQLITE.
const char kKey[] = "Mirabel#Secure#DBschema-test";
// TreeProvider gets only the directory and this uuid, and TreePath expects the file it writes to
// be named after the uuid with a .db suffix inside that directory.
const char kTreeUuid[] = "6f1c2b3a-1111-4222-8333-944455556666";

// Column lists in the order a fresh create gives them; the upgrade tests compare Device and File
// as sets instead, because columns added by upgrade steps may land in a different order.
const Strings kDeviceColumns = {"id",   "uuid",    "name",    "route_port",  "data_port",
                                "status", "type",  "is_mine", "version",     "backup_root",
                                "backup_dst_root"};
const Strings kTreeColumns = {"id",     "uuid",      "root",        "device_id",  "sync_id",
                              "status", "last_find", "backup_type", "is_enabled", "root_status"};
const Strings kSyncColumns = {"id",     "uuid",      "name",       "last_sync",         "type",
                              "status", "device_id", "permission", "restore_share_perm"};
const Strings kHistoryColumns = {"id",      "modifier",   "tree_id", "backup_type", "srcpath",
                                 "dstpath", "time_stamp", "code",    "error"};
const Strings kFileColumns = {"id",           "type",         "status",    "mtime",
                              "length",       "usn",          "sha1",      "unix_attr",
                              "android_attr", "win_attr",     "local_vclock", "remote_vclock",
                              "path",         "uid",          "gid",       "alias",
                              "modifier",     "time_stamp"};

// Turns a list into a set so that comparisons ignore order; the set type also matches what
// db.Names returns, which the tests compare against directly and call count on.
std::set<std::string> Sorted(const Strings& items) { return {items.begin(), items.end()}; }

// Each test gets its own temporary directory, and OpenMain and OpenTree build a provider that is
// destroyed on return, so every call runs OnCreate's create-or-upgrade path again against whatever
// is on disk.
class SchemaTest : public ::testing::Test {
 protected:
  std::string MainPath() const { return dir_ / "Mirabel.Secure.db"; }
  std::string PlainPath() const { return dir_ / "Mirabel.Plain.db"; }
  std::string TreePath() const { return dir_ / (std::string(kTreeUuid) + ".db"); }

  err_t OpenMain() {
    ContentProvider provider;
    return provider.OnCreate(MainPath().c_str(), kKey);
  }
  // The tree file takes no key, which is why the tree tests open it with RawDatabase without one.
  err_t OpenTree() {
    TreeProvider provider(kTreeUuid);
    return provider.OnCreate(dir_.path().c_str(), nullptr);
  }

  test::TempDir dir_;
  LogCapture log_;
};

// A fresh main file must come out at version 14 with exactly these tables, no views, columns in
// this exact order and exactly this set of index names.
TEST_F(SchemaTest, NewMainDatabaseHasEveryTableAndIndex) {
  ASSERT_EQ(ERR_SUCCESS, OpenMain());
  test::RawDatabase db(MainPath(), kKey);
  EXPECT_EQ("14", db.One("SELECT version FROM Version"));
  EXPECT_EQ(Sorted({"Version", "Device", "DeviceIP", "StaticPeer", "Sync", "Tree", "Config",
                    "DHTPeer", "SyncList", "SyncMode", "ShareSync", "History", "PeerAddress"}),
            db.Names("table"));
  EXPECT_TRUE(db.Names("view").empty());
  EXPECT_EQ(Strings({"device_id", "ip"}), db.Columns("PeerAddress"));
  EXPECT_EQ(kDeviceColumns, db.Columns("Device"));
  EXPECT_EQ(Strings({"id", "device_id", "ip", "is_ipv6", "earliest_no_response_time"}),
            db.Columns("DeviceIP"));
  EXPECT_EQ(Strings({"ip", "port"}), db.Columns("StaticPeer"));
  EXPECT_EQ(kSyncColumns, db.Columns("Sync"));
  EXPECT_EQ(kTreeColumns, db.Columns("Tree"));
  EXPECT_EQ(Strings({"name", "value"}), db.Columns("Config"));
  EXPECT_EQ(Strings({"info_hash", "peer_host", "peer_port", "peer_is_lan", "peer_is_ipv6"}),
            db.Columns("DHTPeer"));
  EXPECT_EQ(Strings({"tree_id", "path"}), db.Columns("SyncList"));
  EXPECT_EQ(Strings({"id", "local_tree_id", "remote_tree_id", "sync_mode", "sync_time"}),
            db.Columns("SyncMode"));
  EXPECT_EQ(Strings({"id", "sync_id", "device_id", "sync_perm"}), db.Columns("ShareSync"));
  EXPECT_EQ(kHistoryColumns, db.Columns("History"));
  EXPECT_EQ(Sorted({"IsMineIndex", "StatusIndex", "EarliestNoRespTimeIndex", "DeviceIdIndex",
                    "IpIndex", "TypeIndex", "RestoreSharePermIndex", "SyncIdIndex", "TreeIdIndex",
                    "TimeIndex", "PeerAddressIpIndex"}),
            db.Names("index"));
  // Index names belong to the file: the first statement that uses one wins.
  EXPECT_EQ("Device(status)", db.IndexTarget("StatusIndex"));
  EXPECT_EQ("DeviceIP(device_id)", db.IndexTarget("DeviceIdIndex"));
  EXPECT_EQ("0", db.One("PRAGMA foreign_keys"));
}

TEST_F(SchemaTest, NewPlainAndTreeDatabases) {
  {
    // The inner scope destroys the history provider before the raw reader opens the same plain
    // file; it is created without a key.
    HistoryProvider plain;
    ASSERT_EQ(ERR_SUCCESS, plain.OnCreate(PlainPath().c_str(), nullptr));
  }
  ASSERT_EQ(ERR_SUCCESS, OpenTree());
  test::RawDatabase plain(PlainPath());
  EXPECT_EQ("14", plain.One("SELECT version FROM Version"));
  EXPECT_EQ(Sorted({"Version", "History", "Misc"}), plain.Names("table"));
  EXPECT_EQ(kHistoryColumns, plain.Columns("History"));
  EXPECT_EQ(Strings({"key", "value"}), plain.Columns("Misc"));
  // TimeIndex is the only index in the plain file, so the History table here gets only the time
  // index.
  EXPECT_EQ(Sorted({"TimeIndex"}), plain.Names("index"));

  test::RawDatabase tree(TreePath());
  EXPECT_EQ("14", tree.One("SELECT version FROM Version"));
  EXPECT_EQ(Sorted({"Version", "File"}), tree.Names("table"));
  EXPECT_EQ(kFileColumns, tree.Columns("File"));
  EXPECT_EQ("File(usn)", tree.IndexTarget("UsnIndex"));
}

// Reopening an up-to-date file must leave a row written between the opens in place and must not
// add a second Version row, which Column would return as a second entry.
TEST_F(SchemaTest, SecondOpenChangesNothing) {
  ASSERT_EQ(ERR_SUCCESS, OpenMain());
  {
    test::RawDatabase db(MainPath(), kKey);
    db.Exec("INSERT INTO Config VALUES ('a', 'b')");
  }
  ASSERT_EQ(ERR_SUCCESS, OpenMain());
  test::RawDatabase db(MainPath(), kKey);
  EXPECT_EQ(Strings({"14"}), db.Column("SELECT version FROM Version"));
  EXPECT_EQ("b", db.One("SELECT value FROM Config WHERE name = 'a'"));
}

// The failed open must leave the file as it was: it still reads at version 14 with the right key.
TEST_F(SchemaTest, WrongKeyOpensNothing) {
  ASSERT_EQ(ERR_SUCCESS, OpenMain());
  ContentProvider provider;
  EXPECT_EQ(ERR_SQLITE, provider.OnCreate(MainPath().c_str(), "Mirabel#Secure#DBother"));
  test::RawDatabase db(MainPath(), kKey);
  EXPECT_EQ("14", db.One("SELECT version FROM Version"));
}

// The main database as version 1 wrote it.
void BuildVersion1(test::RawDatabase* db) {
  db->Exec("CREATE TABLE Version(version int)");
  db->Exec("INSERT INTO Version VALUES (1)");
  db->Exec("CREATE TABLE Device (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid VARCHAR(40) UNIQUE "
           "NOT NULL, name TEXT NOT NULL, route_port INTEGER NOT NULL, data_port INTEGER NOT NULL, "
           "status INTEGER NOT NULL, type INTEGER NOT NULL, is_mine INTEGER NOT NULL)");
  db->Exec("CREATE TABLE DeviceIP (device_id INTEGER NOT NULL, ip TEXT NOT NULL, is_ipv6 "
           "INTEGER NOT NULL, UNIQUE(ip))");
  db->Exec("CREATE TABLE Sync (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid VARCHAR(40) UNIQUE NOT "
           "NULL, name TEXT NOT NULL, last_sync INTEGER NOT NULL, type INTEGER NOT NULL, status "
           "INTEGER NOT NULL)");
  db->Exec("CREATE TABLE Tree (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid VARCHAR(40) UNIQUE NOT "
           "NULL, root TEXT, device_id INTEGER, sync_id INTEGER NOT NULL, status INTEGER NOT "
           "NULL, last_find INTEGER NOT NULL)");
  db->Exec("CREATE TABLE Config (name TEXT PRIMARY KEY, value TEXT)");
  // BackupTarget appears only in old files; the upgrade test checks that it is gone afterwards.
  db->Exec("CREATE TABLE BackupTarget (id INTEGER PRIMARY KEY, tree_id INTEGER)");
  db->Exec("INSERT INTO Device VALUES (0, 'u0', 'me', 9527, 9526, 1, 3, 1)");
  // This peer is stored with is_mine 1; after the upgrade the test expects it to read 0.
  db->Exec("INSERT INTO Device VALUES (4, 'u4', 'peer', 9527, 9526, 2, 3, 1)");
  db->Exec("INSERT INTO DeviceIP VALUES (4, '10.0.0.4', 0)");
  // Sync types 1, 2 and 3 let the upgrade test check how each type gets its creator device_id.
  db->Exec("INSERT INTO Sync VALUES (1, 's1', 'docs', 5, 1, 1)");
  db->Exec("INSERT INTO Sync VALUES (2, 's2', 'backup', 5, 2, 1)");
  db->Exec("INSERT INTO Sync VALUES (3, 's3', 'shared', 5, 3, 1)");
  db->Exec("INSERT INTO Tree VALUES (1, 't1', '/home/a', 0, 1, 1, 0)");
  db->Exec("INSERT INTO Tree VALUES (2, 't2', '/b', 4, 1, 1, 0)");
}

TEST_F(SchemaTest, UpgradeFromVersion1KeepsRowsAndReachesTheSchema) {
  {
    test::RawDatabase db(MainPath(), kKey);
    BuildVersion1(&db);
  }
  ASSERT_EQ(ERR_SUCCESS, OpenMain());
  test::RawDatabase db(MainPath(), kKey);
  EXPECT_EQ("14", db.One("SELECT version FROM Version"));
  // Device is compared as a set since upgraded columns may be ordered differently; Tree, Sync and
  // DeviceIP must match the fresh order exactly.
  EXPECT_EQ(Sorted(kDeviceColumns), Sorted(db.Columns("Device")));
  EXPECT_EQ(kTreeColumns, db.Columns("Tree"));
  EXPECT_EQ(kSyncColumns, db.Columns("Sync"));
  EXPECT_EQ(Strings({"id", "device_id", "ip", "is_ipv6", "earliest_no_response_time"}),
            db.Columns("DeviceIP"));
  EXPECT_EQ(0u, db.Names("table").count("BackupTarget"));
  EXPECT_EQ(1u, db.Names("table").count("StaticPeer"));
  // An existing DeviceIP row gets -1 in the new earliest_no_response_time column.
  EXPECT_EQ("-1", db.One("SELECT earliest_no_response_time FROM DeviceIP WHERE ip = '10.0.0.4'"));
  // The upgrade adds a device with id -1 beside the two original rows 0 and 4.
  EXPECT_EQ(Strings({"-1", "0", "4"}), db.Column("SELECT id FROM Device ORDER BY id"));
  EXPECT_EQ("0", db.One("SELECT is_mine FROM Device WHERE id = 4"));
  // Creators: normal and shared syncs get the placeholder, the backup keeps 0.
  EXPECT_EQ(Strings({"-1", "0", "-1"}), db.Column("SELECT device_id FROM Sync ORDER BY id"));
  EXPECT_EQ(Strings({"3", "3", "3"}), db.Column("SELECT permission FROM Sync"));
  // Both existing trees read root_status 1 after the upgrade.
  EXPECT_EQ(Strings({"1", "1"}), db.Column("SELECT root_status FROM Tree"));
  EXPECT_EQ("/home/a", db.One("SELECT root FROM Tree WHERE id = 1"));
}

// A version 5 file with three trees of one sync, tree 1 a backup source.
void BuildVersion5(test::RawDatabase* db, bool with_backup_target) {
  db->Exec("CREATE TABLE Version(version int)");
  db->Exec("INSERT INTO Version VALUES (5)");
  db->Exec("CREATE TABLE Device (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid VARCHAR(40) UNIQUE "
           "NOT NULL, name TEXT NOT NULL, route_port INTEGER NOT NULL, data_port INTEGER NOT NULL, "
           "status INTEGER NOT NULL, type INTEGER NOT NULL, is_mine INTEGER NOT NULL, backup_root "
           "TEXT, backup_dst_root TEXT)");
  db->Exec("CREATE TABLE Sync (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid VARCHAR(40) UNIQUE NOT "
           "NULL, name TEXT NOT NULL, last_sync INTEGER NOT NULL, type INTEGER NOT NULL, status "
           "INTEGER NOT NULL, device_id INTEGER NOT NULL DEFAULT 0)");
  db->Exec("CREATE TABLE Tree (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid VARCHAR(40) UNIQUE NOT "
           "NULL, root TEXT, device_id INTEGER, sync_id INTEGER NOT NULL, status INTEGER NOT "
           "NULL, last_find INTEGER NOT NULL, backup_type INTEGER NOT NULL DEFAULT 0, is_enabled "
           "INTEGER NOT NULL DEFAULT 1, sync_mode INTEGER NOT NULL DEFAULT 0)");
  if (with_backup_target) db->Exec("CREATE TABLE BackupTarget (id INTEGER PRIMARY KEY)");
  db->Exec("INSERT INTO Device (id, uuid, name, route_port, data_port, status, type, is_mine) "
           "VALUES (0, 'u0', 'me', 1, 2, 1, 3, 1)");
  db->Exec("INSERT INTO Sync VALUES (7, 's7', 'b', 0, 2, 1, 0)");
  // Tree 1 has backup_type 1 on device 0; trees 2 and 3 have backup_type 2 on devices 5 and 6,
  // which have no Device rows.
  db->Exec("INSERT INTO Tree VALUES (1, 't1', '/src', 0, 7, 1, 0, 1, 1, 0)");
  db->Exec("INSERT INTO Tree VALUES (2, 't2', '/d1', 5, 7, 1, 0, 2, 1, 0)");
  db->Exec("INSERT INTO Tree VALUES (3, 't3', '/d2', 6, 7, 1, 0, 2, 1, 0)");
}

TEST_F(SchemaTest, UpgradeFromVersion5MakesSyncModesOfBackupSources) {
  for (bool with_backup_target : {true, false}) {
    SCOPED_TRACE(with_backup_target);
    // Removes the previous pass's upgraded file so that BuildVersion5 starts from an empty
    // database.
    remove(MainPath().c_str());
    {
      test::RawDatabase db(MainPath(), kKey);
      BuildVersion5(&db, with_backup_target);
    }
    ASSERT_EQ(ERR_SUCCESS, OpenMain());
    test::RawDatabase db(MainPath(), kKey);
    EXPECT_EQ("14", db.One("SELECT version FROM Version"));
    // Tree 1 is paired as local with each of trees 2 and 3 as remote, both with sync_mode 0, and
    // the sync_mode column Tree had at version 5 must be gone, since kTreeColumns is compared in
    // exact order.
    EXPECT_EQ(Strings({"1 2 0", "1 3 0"}),
              db.Column("SELECT local_tree_id || ' ' || remote_tree_id || ' ' || sync_mode "
                        "FROM SyncMode ORDER BY remote_tree_id"));
    EXPECT_EQ(kTreeColumns, db.Columns("Tree"));
    EXPECT_EQ(0u, db.Names("table").count("BackupTarget"));
  }
}

// The current main schema with Tree lacking root_status, at |version|.
void BuildBeforeRootStatus(test::RawDatabase* db, int version) {
  db->Exec("UPDATE Version SET version = " + std::to_string(version));
  db->Exec("CREATE TABLE OldTree (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid VARCHAR(40) UNIQUE "
           "NOT NULL, root TEXT, device_id INTEGER, sync_id INTEGER NOT NULL, status INTEGER NOT "
           "NULL, last_find INTEGER NOT NULL, backup_type INTEGER NOT NULL DEFAULT 0, is_enabled "
           "INTEGER NOT NULL DEFAULT 1)");
  db->Exec("DROP TABLE Tree");
  db->Exec("ALTER TABLE OldTree RENAME TO Tree");
  // The columns left out take their defaults, backup_type 0 and is_enabled 1.
  db->Exec("INSERT INTO Tree (uuid, root, device_id, sync_id, status, last_find) "
           "VALUES ('t', '/r', 0, 1, 1, 0)");
}

TEST_F(SchemaTest, UpgradeFromVersion11And12AddsRootStatusOnly) {
  for (int version : {11, 12}) {
    SCOPED_TRACE(version);
    remove(MainPath().c_str());
    ASSERT_EQ(ERR_SUCCESS, OpenMain());
    std::set<std::string> tables;
    {
      test::RawDatabase db(MainPath(), kKey);
      BuildBeforeRootStatus(&db, version);
      // Snapshot of the table names before the upgrade, so the test can prove that no table was
      // added or dropped.
      tables = db.Names("table");
    }
    // Opened twice: the first open upgrades and the second must find nothing more to do, still
    // leaving a single version row.
    ASSERT_EQ(ERR_SUCCESS, OpenMain());
    ASSERT_EQ(ERR_SUCCESS, OpenMain());  // a second open changes nothing
    test::RawDatabase db(MainPath(), kKey);
    EXPECT_EQ(Strings({"14"}), db.Column("SELECT version FROM Version"));
    EXPECT_EQ(kTreeColumns, db.Columns("Tree"));
    EXPECT_EQ("1", db.One("SELECT root_status FROM Tree"));
    EXPECT_EQ(tables, db.Names("table"));
  }
}

TEST_F(SchemaTest, UpgradeFromVersion7) {
  {
    test::RawDatabase db(MainPath(), kKey);
    BuildVersion5(&db, true);
  }
  {
    // Bring it to 7 with the steps of 5 and 6 done by hand, and a column
    // of the next step already present.
    test::RawDatabase db(MainPath(), kKey);
    db.Exec("UPDATE Version SET version = 7");
    db.Exec("DROP TABLE BackupTarget");
    db.Exec("ALTER TABLE Sync ADD COLUMN permission INTEGER NOT NULL DEFAULT 3");
    // Syncs 8 (type 1) and 9 (type 3) have device_id 0; after the upgrade they read -1, while
    // backup sync 7 (type 2) keeps 0.
    db.Exec("INSERT INTO Sync VALUES (8, 's8', 'n', 0, 1, 1, 0, 3)");
    db.Exec("INSERT INTO Sync VALUES (9, 's9', 's', 0, 3, 1, 0, 3)");
  }
  ASSERT_EQ(ERR_SUCCESS, OpenMain());
  test::RawDatabase db(MainPath(), kKey);
  EXPECT_EQ("14", db.One("SELECT version FROM Version"));
  // With || a SQL NULL makes the whole result NULL, so this match means uuid and name of device -1
  // hold the text NULL, while version reads 0.
  EXPECT_EQ("NULL NULL 0 0 1 3 1 0",
            db.One("SELECT uuid || ' ' || name || ' ' || route_port || ' ' || data_port || ' ' "
                   "|| status || ' ' || type || ' ' || is_mine || ' ' || version FROM Device "
                   "WHERE id = -1"));
  EXPECT_EQ(Strings({"0", "-1", "-1"}), db.Column("SELECT device_id FROM Sync ORDER BY id"));
  // Every Sync row gets restore_share_perm -1.
  EXPECT_EQ(Strings({"-1", "-1", "-1"}), db.Column("SELECT restore_share_perm FROM Sync"));
  EXPECT_EQ("0", db.One("SELECT version FROM Device WHERE id = 0"));
  EXPECT_EQ(1u, db.Names("table").count("StaticPeer"));
  EXPECT_EQ(1u, db.Names("index").count("RestoreSharePermIndex"));
}

TEST_F(SchemaTest, FailedStepKeepsEarlierStepsAndResumes) {
  {
    test::RawDatabase db(MainPath(), kKey);
    BuildVersion1(&db);
    // Step 4 copies Sync with SELECT *: an extra column makes it fail.
    db.Exec("ALTER TABLE Sync ADD COLUMN extra INTEGER");
  }
  // A failing step makes OnCreate return ERR_CONTENT.
  EXPECT_EQ(ERR_CONTENT, OpenMain());
  {
    test::RawDatabase db(MainPath(), kKey);
    EXPECT_EQ("4", db.One("SELECT version FROM Version"));  // steps 1 to 3 stayed
    // At version 4 Device has an is_backup column that kDeviceColumns lacks, so a later step must
    // take it out again.
    EXPECT_EQ(1, static_cast<int>(Sorted(db.Columns("Device")).count("is_backup")));
    // Rebuilds Sync without the extra column so that step 4 can succeed when the next open resumes
    // from version 4.
    db.Exec("CREATE TABLE S2 AS SELECT id, uuid, name, last_sync, type, status, device_id "
            "FROM Sync");
    db.Exec("DROP TABLE Sync");
    db.Exec("ALTER TABLE S2 RENAME TO Sync");
  }
  ASSERT_EQ(ERR_SUCCESS, OpenMain());
  test::RawDatabase db(MainPath(), kKey);
  EXPECT_EQ("14", db.One("SELECT version FROM Version"));
  // Sync ends with exactly the fresh column order although the resumed run started from the
  // hand-made copy.
  EXPECT_EQ(kSyncColumns, db.Columns("Sync"));
}

TEST_F(SchemaTest, EmptyVersionTableAndFailedCreationAreRetried) {
  {
    // A view in the way of the Device table makes the creation list fail.
    test::RawDatabase db(MainPath(), kKey);
    db.Exec("CREATE TABLE Version(version int)");
    // A view named Device blocks CREATE TABLE Device, so the creation batch fails partway.
    db.Exec("CREATE VIEW Device AS SELECT 1 AS is_mine, 1 AS status");
  }
  EXPECT_EQ(ERR_CONTENT, OpenMain());
  {
    test::RawDatabase db(MainPath(), kKey);
    EXPECT_EQ("<none>", db.One("SELECT version FROM Version"));
    EXPECT_EQ(0u, db.Names("table").count("Tree"));  // the whole batch rolled back
    db.Exec("DROP VIEW Device");
  }
  // The retry runs on a file whose Version table already exists but is empty, and must end with
  // exactly one version row.
  ASSERT_EQ(ERR_SUCCESS, OpenMain());
  test::RawDatabase db(MainPath(), kKey);
  EXPECT_EQ(Strings({"14"}), db.Column("SELECT version FROM Version"));
  EXPECT_EQ(kDeviceColumns, db.Columns("Device"));
}

TEST_F(SchemaTest, TreeDatabaseUpgrades) {
  // Versions 8 and 9 differ only in the alias column, which is added when version is 9 or more,
  // and 12 stands for a later file; each pass removes the file first.
  for (int version : {8, 9, 12}) {
    SCOPED_TRACE(version);
    remove(TreePath().c_str());
    {
      test::RawDatabase db(TreePath());
      db.Exec("CREATE TABLE Version(version int)");
      db.Exec("INSERT INTO Version VALUES (" + std::to_string(version) + ")");
      std::string columns =
          "id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER NOT NULL, status INTEGER NOT NULL, "
          "mtime BIGINT NOT NULL, length BIGINT NOT NULL, usn BIGINT NOT NULL, sha1 TEXT NOT "
          "NULL, unix_attr INTEGER NOT NULL, android_attr INTEGER NOT NULL, win_attr INTEGER "
          "NOT NULL, local_vclock INTEGER NOT NULL, remote_vclock BLOB, path TEXT UNIQUE NOT "
          "NULL, uid BIGINT, gid BIGINT, ";
      if (version >= 9) columns += "alias TEXT, ";
      db.Exec("CREATE TABLE File (" + columns + "modifier TEXT, time_stamp BIGINT)");
    }
    ASSERT_EQ(ERR_SUCCESS, OpenTree());
    test::RawDatabase db(TreePath());
    EXPECT_EQ("14", db.One("SELECT version FROM Version"));
    // Compared as a set because alias may be appended after modifier and time_stamp when the
    // upgrade adds it.
    EXPECT_EQ(Sorted(kFileColumns), Sorted(db.Columns("File")));
    // The upgrade must leave only Version and File in the tree file.
    EXPECT_EQ(Sorted({"Version", "File"}), db.Names("table"));
  }
}

// OsCreateDirectory returns 0 on success here, and a directory at the tree path makes OpenTree
// fail with some non-success code.
TEST_F(SchemaTest, TreeDatabaseThatCannotBeOpenedIsAnError) {
  // A directory where the file should be.
  ASSERT_EQ(0, OsCreateDirectory(TreePath(), false));
  EXPECT_NE(ERR_SUCCESS, OpenTree());
}

}  // namespace
}  // namespace qn

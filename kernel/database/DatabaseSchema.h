// Every statement that creates or migrates the main, plain and tree
// databases, in the order in which they run.
#ifndef QN_DATABASE_DATABASE_SCHEMA_H_
#define QN_DATABASE_DATABASE_SCHEMA_H_

namespace qn {

// The schema version of all three kinds of database.
constexpr int kDatabaseVersion = 14;

// Holds the stored schema version in its one column; IF NOT EXISTS lets the statement run again
// against a database that already has the table without failing.
inline constexpr const char kVersionTableSql[] =
    "CREATE TABLE IF NOT EXISTS Version(version int);";

// One statement of a migration step. A statement that adds a column names
// the table and the column, and is skipped when the column is already there.
struct SchemaStatement {
  // Statement text, run as it stands; in the column-adding entries it is an ALTER TABLE ... ADD
  // COLUMN, which SQLite rejects when the column already exists, hence the two names below.
  const char* sql;
  // Table looked at for add_column; null in each entry that adds no column, such as the CREATE
  // INDEX, UPDATE and table-rebuild statements.
  const char* add_column_table;
  // Column whose presence in add_column_table skips the statement; every entry below sets it
  // exactly when it sets add_column_table, e.g. {"...", "Device", "backup_root"} in step 3.
  const char* add_column;
};

inline constexpr const char* const kMainCreateSqls[] = {
    "PRAGMA foreign_keys = ON;",
    "CREATE TABLE IF NOT EXISTS Device ( id          INTEGER PRIMARY KEY AUTOINCREMENT, uuid        VARCHAR(40) UNIQUE NOT NULL, name        TEXT NOT NULL, route_port  INTEGER NOT NULL, data_port   INTEGER NOT NULL, status      INTEGER NOT NULL, type        INTEGER NOT NULL, is_mine     INTEGER NOT NULL, version     INTEGER NOT NULL DEFAULT 0, backup_root TEXT, backup_dst_root TEXT)",
    "CREATE INDEX IF NOT EXISTS IsMineIndex ON Device (is_mine)",
    "CREATE INDEX IF NOT EXISTS StatusIndex on Device (status)",
    "CREATE TABLE IF NOT EXISTS DeviceIP ( id          INTEGER PRIMARY KEY AUTOINCREMENT, device_id   INTEGER NOT NULL, ip          TEXT NOT NULL, is_ipv6     INTEGER NOT NULL, earliest_no_response_time INTEGER NOT NULL, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE, UNIQUE(ip))",
    "CREATE INDEX IF NOT EXISTS EarliestNoRespTimeIndex on DeviceIP (earliest_no_response_time)",
    "CREATE INDEX IF NOT EXISTS DeviceIdIndex on DeviceIP (device_id)",
    "CREATE TABLE IF NOT EXISTS StaticPeer (ip           TEXT NOT NULL,port         INTEGER NOT NULL,PRIMARY KEY(ip,port))",
    "CREATE INDEX IF NOT EXISTS IpIndex on StaticPeer(ip)",
    "CREATE TABLE IF NOT EXISTS Sync ( id                 INTEGER PRIMARY KEY AUTOINCREMENT, uuid               VARCHAR(40) UNIQUE NOT NULL, name               TEXT NOT NULL, last_sync          INTEGER NOT NULL, type               INTEGER NOT NULL, status             INTEGER NOT NULL, device_id          INTEGER NOT NULL DEFAULT 0, permission         INTEGER NOT NULL DEFAULT 3, restore_share_perm INTEGER NOT NULL DEFAULT -1, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS StatusIndex ON Sync (status)",
    "CREATE INDEX IF NOT EXISTS TypeIndex ON Sync (type)",
    "CREATE INDEX IF NOT EXISTS DeviceIdIndex ON Sync (device_id)",
    "CREATE INDEX IF NOT EXISTS RestoreSharePermIndex ON Sync (restore_share_perm)",
    "CREATE TABLE IF NOT EXISTS Tree ( id           INTEGER PRIMARY KEY AUTOINCREMENT, uuid         VARCHAR(40) UNIQUE NOT NULL, root         TEXT, device_id    INTEGER, sync_id      INTEGER NOT NULL, status       INTEGER NOT NULL, last_find    INTEGER NOT NULL, backup_type  INTEGER NOT NULL DEFAULT 0, is_enabled   INTEGER NOT NULL DEFAULT 1, root_status  INTEGER NOT NULL DEFAULT 1, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE,  FOREIGN KEY(sync_id)   REFERENCES Sync(id)   ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS DeviceIdIndex ON Tree (device_id)",
    "CREATE INDEX IF NOT EXISTS SyncIdIndex ON Tree (sync_id)",
    "CREATE INDEX IF NOT EXISTS StatusIndex ON Tree (status)",
    "CREATE TABLE IF NOT EXISTS Config ( name      TEXT PRIMARY KEY, value     TEXT)",
    "CREATE TABLE IF NOT EXISTS DHTPeer ( info_hash     VARCHAR(40) NOT NULL, peer_host     VARCHAR(40) NOT NULL, peer_port     INTEGER NOT NULL, peer_is_lan   INTEGER NOT NULL,  peer_is_ipv6  INTEGER NOT NULL,  PRIMARY KEY(info_hash, peer_host, peer_port, peer_is_lan))",
    "CREATE TABLE IF NOT EXISTS SyncList ( tree_id       INTEGER NOT NULL, path          TEXT NOT NULL, PRIMARY KEY(tree_id, path), FOREIGN KEY(tree_id) REFERENCES Tree(id) ON DELETE CASCADE) ",
    "CREATE INDEX IF NOT EXISTS TreeIdIndex ON SyncList (tree_id)",
    "CREATE TABLE IF NOT EXISTS SyncMode ( id             INTEGER PRIMARY KEY AUTOINCREMENT, local_tree_id  INTEGER, remote_tree_id INTEGER, sync_mode      INTEGER, sync_time  INTEGER, FOREIGN KEY(local_tree_id) REFERENCES Tree(id) ON DELETE CASCADE, FOREIGN KEY(remote_tree_id) REFERENCES Tree(id) ON DELETE CASCADE, UNIQUE(local_tree_id, remote_tree_id))",
    "CREATE TABLE IF NOT EXISTS ShareSync ( id        INTEGER PRIMARY KEY AUTOINCREMENT, sync_id   INTEGER, device_id INTEGER, sync_perm INTEGER, FOREIGN KEY(sync_id) REFERENCES Sync(id) ON DELETE CASCADE, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE, UNIQUE(sync_id, device_id))",
    "CREATE TABLE IF NOT EXISTS History(id                   INTEGER PRIMARY KEY AUTOINCREMENT,modifier             TEXT NOT NULL,tree_id              INTEGER NOT NULL,backup_type          INTEGER NOT NULL,srcpath              TEXT NOT NULL,dstpath              TEXT ,time_stamp           BIGINT NOT NULL,code                 INTEGER NOT NULL,error                INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS TimeIndex ON History (time_stamp)",
    "CREATE TABLE IF NOT EXISTS PeerAddress ( device_id INTEGER NOT NULL, ip TEXT NOT NULL, PRIMARY KEY(device_id, ip), FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS PeerAddressIpIndex ON PeerAddress (ip)",
};

// Creation list of a plain database: a History table with the same columns and time index as the
// main database's, and Misc, a text key/value table whose key is the primary key, so one value is
// kept per key.
inline constexpr const char* const kPlainCreateSqls[] = {
    "PRAGMA foreign_keys = ON;",
    "CREATE TABLE IF NOT EXISTS History(id                   INTEGER PRIMARY KEY AUTOINCREMENT,modifier             TEXT NOT NULL,tree_id              INTEGER NOT NULL,backup_type          INTEGER NOT NULL,srcpath              TEXT NOT NULL,dstpath              TEXT ,time_stamp           BIGINT NOT NULL,code                 INTEGER NOT NULL,error                INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS TimeIndex ON History (time_stamp)",
    "CREATE TABLE IF NOT EXISTS Misc(key TEXT NOT NULL PRIMARY KEY,value TEXT NOT NULL)",
};

// Creation list of a tree database: one File row per path, since path is UNIQUE. The index names
// FILE, which SQLite matches to File because table names ignore case. remote_vclock, uid, gid,
// alias, modifier and time_stamp may be NULL; every other column except id has no default and must
// be given on insert.
inline constexpr const char* const kTreeCreateSqls[] = {
    "PRAGMA foreign_keys = ON;",
    "CREATE TABLE IF NOT EXISTS File ( id            INTEGER PRIMARY KEY AUTOINCREMENT, type          INTEGER NOT NULL, status        INTEGER NOT NULL, mtime         BIGINT NOT NULL,  length        BIGINT NOT NULL,  usn           BIGINT NOT NULL,  sha1          TEXT NOT NULL,    unix_attr     INTEGER NOT NULL, android_attr  INTEGER NOT NULL, win_attr      INTEGER NOT NULL, local_vclock  INTEGER NOT NULL, remote_vclock BLOB,    path          TEXT UNIQUE NOT NULL, uid           BIGINT, gid           BIGINT, alias         TEXT, modifier      TEXT, time_stamp    BIGINT)",
    "CREATE INDEX IF NOT EXISTS UsnIndex ON FILE (usn)",
};

// Main step 1 rebuilds DeviceIP to add an id key and earliest_no_response_time with DEFAULT -1.
// The backup takes SELECT *, so the old DeviceIP must hold exactly device_id, ip and is_ipv6 in
// that order; the copy back names those three columns, so each row gets a new id and -1 as its
// time.
inline constexpr SchemaStatement kMainStep1[] = {
    {"CREATE TABLE DeviceIPBackup( device_id   INTEGER NOT NULL, ip          TEXT NOT NULL, is_ipv6     INTEGER NOT NULL, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE, UNIQUE(ip))", nullptr, nullptr},
    {"INSERT INTO DeviceIPBackup SELECT * FROM DeviceIP", nullptr, nullptr},
    {"DROP TABLE DeviceIP", nullptr, nullptr},
    {"CREATE TABLE DeviceIP ( id          INTEGER PRIMARY KEY AUTOINCREMENT, device_id   INTEGER NOT NULL, ip          TEXT NOT NULL, is_ipv6     INTEGER NOT NULL, earliest_no_response_time INTEGER NOT NULL DEFAULT -1, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE, UNIQUE(ip))", nullptr, nullptr},
    {"INSERT INTO DeviceIP (device_id, ip, is_ipv6) SELECT * FROM DeviceIPBackup", nullptr, nullptr},
    {"DROP TABLE DeviceIPBackup", nullptr, nullptr},
};

// Main step 2 copies Tree out and back under the same seven-column definition, so the table is
// recreated with exactly these columns and foreign keys. Both copies use SELECT *, which works
// only while the old Tree has those seven columns in this order; ids survive because id is copied
// too.
inline constexpr SchemaStatement kMainStep2[] = {
    {"CREATE TABLE TreeBackup( id        INTEGER PRIMARY KEY AUTOINCREMENT, uuid      VARCHAR(40) UNIQUE NOT NULL, root      TEXT, device_id INTEGER, sync_id   INTEGER NOT NULL, status    INTEGER NOT NULL, last_find INTEGER NOT NULL, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE,  FOREIGN KEY(sync_id)   REFERENCES Sync(id)   ON DELETE CASCADE)", nullptr, nullptr},
    {"INSERT INTO TreeBackup SELECT * FROM Tree", nullptr, nullptr},
    {"DROP TABLE Tree", nullptr, nullptr},
    {"CREATE TABLE Tree ( id        INTEGER PRIMARY KEY AUTOINCREMENT, uuid      VARCHAR(40) UNIQUE NOT NULL, root      TEXT, device_id INTEGER, sync_id   INTEGER NOT NULL, status    INTEGER NOT NULL, last_find INTEGER NOT NULL, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE,  FOREIGN KEY(sync_id)   REFERENCES Sync(id)   ON DELETE CASCADE)", nullptr, nullptr},
    {"INSERT INTO Tree SELECT * FROM TreeBackup", nullptr, nullptr},
    {"DROP TABLE TreeBackup", nullptr, nullptr},
};

// Main step 3 adds columns through ALTER TABLE, each guarded by its table and column so a database
// that has one already skips that entry. Sync.device_id is added without NOT NULL, so existing
// Sync rows hold NULL there until step 4. The index statements rely on IF NOT EXISTS instead of a
// guard.
inline constexpr SchemaStatement kMainStep3[] = {
    {"ALTER TABLE Device ADD COLUMN is_backup INTEGER NOT NULL DEFAULT 1", "Device", "is_backup"},
    {"ALTER TABLE Device ADD COLUMN backup_root TEXT", "Device", "backup_root"},
    {"ALTER Table Sync ADD COLUMN device_id INTEGER REFERENCES Device(id) ON DELETE CASCADE", "Sync", "device_id"},
    {"CREATE INDEX IF NOT EXISTS TypeIndex ON Sync (type)", nullptr, nullptr},
    {"CREATE INDEX IF NOT EXISTS StatusIndex ON Sync (status)", nullptr, nullptr},
    {"CREATE INDEX IF NOT EXISTS DeviceIdIndex ON Sync (device_id)", nullptr, nullptr},
};

// Main step 4 rebuilds Device from nine named columns, which leaves out the is_backup that step 3
// added. The UPDATE sets every Sync.device_id to 0 before Sync is rebuilt: the new table declares
// device_id NOT NULL, and the NULLs left by step 3 would make its INSERT fail. SyncBackup takes
// SELECT *, so Sync must hold exactly these seven columns at that point; the last three entries
// add Tree columns under guards.
inline constexpr SchemaStatement kMainStep4[] = {
    {"CREATE TABLE DeviceBackup( id          INTEGER PRIMARY KEY AUTOINCREMENT, uuid        VARCHAR(40) UNIQUE NOT NULL, name        TEXT NOT NULL, route_port  INTEGER NOT NULL, data_port   INTEGER NOT NULL, status      INTEGER NOT NULL, type        INTEGER NOT NULL, is_mine     INTEGER NOT NULL, backup_root TEXT)", nullptr, nullptr},
    {"INSERT INTO DeviceBackup SELECT id, uuid, name, route_port, data_port, status, type, is_mine, backup_root FROM Device", nullptr, nullptr},
    {"DROP TABLE Device", nullptr, nullptr},
    {"CREATE TABLE Device ( id          INTEGER PRIMARY KEY AUTOINCREMENT, uuid        VARCHAR(40) UNIQUE NOT NULL, name        TEXT NOT NULL, route_port  INTEGER NOT NULL, data_port   INTEGER NOT NULL, status      INTEGER NOT NULL, type        INTEGER NOT NULL, is_mine     INTEGER NOT NULL, backup_root TEXT)", nullptr, nullptr},
    {"INSERT INTO Device SELECT * FROM DeviceBackup", nullptr, nullptr},
    {"DROP TABLE DeviceBackup", nullptr, nullptr},
    {"ALTER TABLE Device ADD COLUMN backup_dst_root TEXT", "Device", "backup_dst_root"},
    {"UPDATE Sync SET device_id = 0", nullptr, nullptr},
    {"CREATE TABLE SyncBackup( id        INTEGER PRIMARY KEY AUTOINCREMENT, uuid      VARCHAR(40) UNIQUE NOT NULL, name      TEXT NOT NULL, last_sync INTEGER NOT NULL, type      INTEGER NOT NULL, status    INTEGER NOT NULL, device_id INTEGER NOT NULL DEFAULT 0, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE)", nullptr, nullptr},
    {"INSERT INTO SyncBackup SELECT * FROM Sync", nullptr, nullptr},
    {"DROP TABLE Sync", nullptr, nullptr},
    {"CREATE TABLE Sync( id        INTEGER PRIMARY KEY AUTOINCREMENT, uuid      VARCHAR(40) UNIQUE NOT NULL, name      TEXT NOT NULL, last_sync INTEGER NOT NULL, type      INTEGER NOT NULL, status    INTEGER NOT NULL, device_id INTEGER NOT NULL DEFAULT 0, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE)", nullptr, nullptr},
    {"INSERT INTO Sync SELECT * FROM SyncBackup", nullptr, nullptr},
    {"DROP TABLE SyncBackup", nullptr, nullptr},
    {"ALTER TABLE Tree ADD COLUMN backup_type INTEGER NOT NULL DEFAULT 0", "Tree", "backup_type"},
    {"ALTER TABLE Tree ADD COLUMN is_enabled INTEGER NOT NULL DEFAULT 1", "Tree", "is_enabled"},
    {"ALTER TABLE Tree ADD COLUMN sync_mode INTEGER NOT NULL DEFAULT 0", "Tree", "sync_mode"},
};

// Main step 5, run after kMainStep5SyncModeSql, rebuilds Tree from nine named columns, which drops
// the sync_mode column that step 4 added; from here a mode is stored per tree pair in SyncMode.
// BackupTarget is dropped with IF EXISTS, so a database that never had it passes.
inline constexpr SchemaStatement kMainStep5[] = {
    {"CREATE TABLE TreeBackup ( id           INTEGER PRIMARY KEY AUTOINCREMENT, uuid         VARCHAR(40) UNIQUE NOT NULL, root         TEXT, device_id    INTEGER, sync_id      INTEGER NOT NULL, status       INTEGER NOT NULL, last_find    INTEGER NOT NULL, backup_type  INTEGER NOT NULL DEFAULT 0, is_enabled   INTEGER NOT NULL DEFAULT 1, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE,  FOREIGN KEY(sync_id)   REFERENCES Sync(id)   ON DELETE CASCADE)", nullptr, nullptr},
    {"INSERT INTO TreeBackup SELECT id, uuid, root, device_id, sync_id, status, last_find, backup_type, is_enabled FROM Tree", nullptr, nullptr},
    {"DROP TABLE Tree", nullptr, nullptr},
    {"CREATE TABLE Tree ( id           INTEGER PRIMARY KEY AUTOINCREMENT, uuid         VARCHAR(40) UNIQUE NOT NULL, root         TEXT, device_id    INTEGER, sync_id      INTEGER NOT NULL, status       INTEGER NOT NULL, last_find    INTEGER NOT NULL, backup_type  INTEGER NOT NULL DEFAULT 0, is_enabled   INTEGER NOT NULL DEFAULT 1, FOREIGN KEY(device_id) REFERENCES Device(id) ON DELETE CASCADE,  FOREIGN KEY(sync_id)   REFERENCES Sync(id)   ON DELETE CASCADE)", nullptr, nullptr},
    {"INSERT INTO Tree SELECT * FROM TreeBackup", nullptr, nullptr},
    {"DROP TABLE TreeBackup", nullptr, nullptr},
    {"DROP TABLE IF EXISTS BackupTarget", nullptr, nullptr},
};

// Main step 7 first inserts a Device row with the fixed id -1 and no guard, so it needs a table
// without that id or uuid, as the PRIMARY KEY and UNIQUE constraints reject a duplicate. The
// restore_share_perm index comes after the ALTER that adds the column, since an index cannot name
// a missing column.
inline constexpr SchemaStatement kMainStep7[] = {
    {"INSERT INTO Device (id, uuid, name, route_port, data_port, status, type, is_mine ) VALUES (-1, 'NULL', 'NULL', 0, 0, 1, 3, 1)", nullptr, nullptr},
    {"ALTER TABLE Sync ADD COLUMN permission INTEGER NOT NULL DEFAULT 3", "Sync", "permission"},
    {"ALTER TABLE Sync ADD COLUMN restore_share_perm INTEGER NOT NULL DEFAULT -1", "Sync", "restore_share_perm"},
    {"ALTER TABLE Device ADD COLUMN version INTEGER NOT NULL DEFAULT 0", "Device", "version"},
    {"CREATE INDEX IF NOT EXISTS RestoreSharePermIndex ON Sync (restore_share_perm)", nullptr, nullptr},
};

// Step 5 begins with this statement alone.
inline constexpr const char kMainStep5SyncModeSql[] =
    "CREATE TABLE IF NOT EXISTS SyncMode ( id             INTEGER PRIMARY KEY AUTOINCREMENT, local_tree_id  INTEGER, remote_tree_id INTEGER, sync_mode      INTEGER, sync_time  INTEGER, FOREIGN KEY(local_tree_id) REFERENCES Tree(id) ON DELETE CASCADE, FOREIGN KEY(remote_tree_id) REFERENCES Tree(id) ON DELETE CASCADE, UNIQUE(local_tree_id, remote_tree_id))";

// Main step 6 clears is_mine on every Device row but the one with id 0; a device is marked again
// when a request under the account key stores its record.
inline constexpr SchemaStatement kMainStep6[] = {
    {"UPDATE Device SET is_mine = 0 WHERE id != 0", nullptr, nullptr},
};

// Main step 8 adds StaticPeer and its ip index with the same text as the creation list; IF NOT
// EXISTS makes both harmless where they already exist.
inline constexpr SchemaStatement kMainStep8[] = {
    {"CREATE TABLE IF NOT EXISTS StaticPeer (ip           TEXT NOT NULL,port         INTEGER NOT NULL,PRIMARY KEY(ip,port))", nullptr, nullptr},
    {"CREATE INDEX IF NOT EXISTS IpIndex on StaticPeer(ip)", nullptr, nullptr},
};

// Step 9 is formatted from this text with "root_status" and 1.
inline constexpr const char kMainStep9Format[] =
    "ALTER TABLE Tree ADD COLUMN %s INTEGER NOT NULL DEFAULT %d";

// Tree step 1 adds File.alias under a guard; a tree database made from kTreeCreateSqls already has
// alias, so the guard skips it there.
inline constexpr SchemaStatement kTreeStep1[] = {
    {"ALTER TABLE File Add COLUMN alias TEXT", "File", "alias"},
};

// Tables that clearing a database drops (and the creation list makes again).
inline constexpr const char* const kMainClearSqls[] = {
    "DROP TABLE IF EXISTS Device",   "DROP TABLE IF EXISTS DeviceIP", "DROP TABLE IF EXISTS Sync",
    "DROP TABLE IF EXISTS Tree",     "DROP TABLE IF EXISTS Config",   "DROP TABLE IF EXISTS DHTPeer",
    "DROP TABLE IF EXISTS SyncList", "DROP TABLE IF EXISTS SyncMode", "DROP TABLE IF EXISTS ShareSync",
    "DROP TABLE IF EXISTS StaticPeer", "DROP TABLE IF EXISTS PeerAddress",
};

// Drops both tables that kPlainCreateSqls makes, with IF EXISTS so a database missing either one
// still clears; running the creation list afterwards yields them empty.
inline constexpr const char* const kPlainClearSqls[] = {
    "DROP TABLE IF EXISTS History",
    "DROP TABLE IF EXISTS Misc",
};

}  // namespace qn

#endif  // QN_DATABASE_DATABASE_SCHEMA_H_

/*
 * Tests the config store on a fixture database: loading and the savers need the local device row,
 * ClearDatabase needs a backup root and gives the device a new identity, the loader reads only
 * known names, and each saver writes the store and then Config. The helpers read the config and
 * device tables straight through the content resolver, so checks see stored rows rather than
 * Config's in-memory copies. Three tests call ClearDatabase first to create the device rows the
 * loader and savers need.
 */
#include "kernel/database/ConfigStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Tree.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

using test::TreeStoreTest;

class ConfigStoreTest : public TreeStoreTest {
 protected:
  void PutConfig(const char* name, const std::string& value) {
    ContentValues values;
    values.PutString("name", name, false);
    values.PutString("value", value, false);
    // Fails the test at once when the insert returns no row id.
    ASSERT_GT(GetContentResolver()->Insert(kConfigUri, values, kConflictReplace), 0);
  }

  std::vector<std::string> ConfigNames() {
    std::vector<std::string> out;
    const char* projection[] = {"name"};
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kConfigUri, projection, 1, nullptr, "name"));
    while (cursor->MoveToNext()) out.push_back(cursor->GetString(0));
    return out;
  }

  std::vector<int> DeviceIds() {
    std::vector<int> out;
    const char* projection[] = {"id"};
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 1, nullptr, "id"));
    while (cursor->MoveToNext()) out.push_back(cursor->GetInt(0));
    return out;
  }

  std::string DeviceText(int id, const char* column) {
    std::string out = "<none>";
    GetContentResolver()->QueryString(kDeviceUri, column, &out, "%s = %d", "id", id);
    return out;
  }
};

// With no ClearDatabase there is no local device row: load and SaveDeviceName fail and leave the
// in-memory name as it was, while the port savers report ERR_CONTENT instead.
TEST_F(ConfigStoreTest, LoadNeedsTheLocalDevice) {
  Config::set_device_name("before");
  EXPECT_EQ(ERR_READ_CONFIG, LoadConfigFromContent());
  EXPECT_EQ("before", Config::device_name());
  EXPECT_EQ(ERR_READ_CONFIG, SaveDeviceName("name"));
  EXPECT_EQ("before", Config::device_name());
  EXPECT_EQ(ERR_CONTENT, SaveRoutePort(1234));
  EXPECT_EQ(ERR_CONTENT, SaveDataPort(1234));
}

// An empty backup root makes ClearDatabase fail before any device row is written.
TEST_F(ConfigStoreTest, ClearDatabaseWithoutBackupRootWritesNoDevice) {
  Config::set_backup_root("");
  EXPECT_EQ(ERR_READ_CONFIG, ClearDatabase());
  EXPECT_TRUE(DeviceIds().empty());
}

TEST_F(ConfigStoreTest, ClearDatabaseGivesANewIdentityAndTheStoreStartsAgain) {
  // A tree and some settings from before.
  int sync_id = NewSync("old");
  std::string root = MakeDir("Old");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));
  std::string tree_db = Config::database_dir() + "/" + tree.uuid() + ".db";
  // The tree's own database file sits in the database folder under its uuid; it is checked here so
  // that its absence later shows ClearDatabase deleted it.
  ASSERT_TRUE(OsFileExists(tree_db));
  PutConfig("report_host", "old.example");
  std::string old_uuid = Config::device_uuid();

  Config::set_backup_root(home_ + "/Backup");
  ASSERT_EQ(ERR_SUCCESS, ClearDatabase());

  EXPECT_TRUE(IsValidUuid(Config::device_uuid()));
  EXPECT_NE(old_uuid, Config::device_uuid());
  // Only the two device rows -1 and 0 remain, and of the config rows only backup_root: the
  // report_host row put above is gone.
  EXPECT_EQ((std::vector<int>{-1, 0}), DeviceIds());
  EXPECT_EQ(std::vector<std::string>{"backup_root"}, ConfigNames());
  // For a device named "desk" this is home_ + "/Backup/desk", after SafePathComponent.
  EXPECT_EQ(home_ + "/Backup/" + SafePathComponent(Config::device_name()),
            DeviceText(0, "backup_dst_root"));
  EXPECT_EQ("", DeviceText(0, "backup_root"));
  EXPECT_EQ("NULL", DeviceText(-1, "uuid"));
  EXPECT_EQ(0, GetContentResolver()->QueryInt(kTreeUri, "count(*)", -1, nullptr));
  // The fixture's watcher records each root it was told to stop watching; the old tree's root must
  // be the only one.
  EXPECT_EQ(std::vector<std::string>{root}, watcher_.removed);
  EXPECT_FALSE(OsFileExists(tree_db));

  ASSERT_EQ(ERR_SUCCESS, SaveAccount("account-token", ""));
  ASSERT_EQ(ERR_SUCCESS, SaveRoutePort(19527));
  const std::string uuid = Config::device_uuid();

  // The next start: the host may pass another machine token; the stored
  // database token still opens the encrypted database.
  StopStore();
  // Emptying these in memory makes the checks after the load show values read from the store, not
  // leftovers.
  Config::set_device_uuid("");
  Config::set_account_name("");
  StartStore({"another-machine-token"});
  ASSERT_EQ(ERR_SUCCESS, LoadConfigFromContent());
  EXPECT_EQ(uuid, Config::device_uuid());
  EXPECT_EQ("account-token", Config::account_name());
  EXPECT_EQ(19527, Config::route_port());
  EXPECT_EQ(home_ + "/Backup", Config::backup_root());
}

// Unknown names and passwd and dhtid are skipped; "not a number" loads as port 0, replacing 8848,
// and "  -42tail" loads as -42, so leading spaces are skipped and trailing text is ignored.
TEST_F(ConfigStoreTest, LoaderReadsKnownNamesOnly) {
  Config::set_backup_root(home_ + "/Backup");
  ASSERT_EQ(ERR_SUCCESS, ClearDatabase());
  Config::set_discover_port(8848);
  Config::set_account_name("kept");
  Config::set_report_host("");
  PutConfig("discover_port", "not a number");
  PutConfig("sync_interval", "  -42tail");
  PutConfig("tree_root_prefix", "/prefix");
  PutConfig("report_host", "report.example");
  PutConfig("cacert", Base64Encode("\x30\x82\x01", 3));
  PutConfig("passwd", "ignored");
  PutConfig("dhtid", "ignored");
  PutConfig("something", "ignored");

  ASSERT_EQ(ERR_SUCCESS, LoadConfigFromContent());
  EXPECT_EQ(0, Config::discover_port());
  EXPECT_EQ(-42, Config::sync_interval());
  EXPECT_EQ("/prefix", Config::tree_root_prefix());
  EXPECT_EQ("report.example", Config::report_host());
  // The cacert row is stored base64-encoded and loaded decoded, three bytes in, three bytes out.
  EXPECT_EQ(std::string("\x30\x82\x01", 3), Config::ca_cert());
  EXPECT_EQ("kept", Config::account_name());  // no username row
}

TEST_F(ConfigStoreTest, SaversStoreThenSet) {
  Config::set_backup_root(home_ + "/Backup");
  ASSERT_EQ(ERR_SUCCESS, ClearDatabase());
  int peer = InsertDevice("peer", true);
  ContentValues folder;
  folder.PutString("backup_root", "/old/peer", false);
  ASSERT_EQ(1, GetContentResolver()->Update(kDeviceUri, folder, "%s = %d", "id", peer));

  // Saving a backup root also empties backup_root on every device row, the peer's and the local
  // one alike.
  ASSERT_EQ(ERR_SUCCESS, SaveBackupRoot(home_ + "/New"));
  EXPECT_EQ(home_ + "/New", Config::backup_root());
  EXPECT_EQ("", DeviceText(peer, "backup_root"));
  EXPECT_EQ("", DeviceText(0, "backup_root"));

  ASSERT_EQ(ERR_SUCCESS, SaveDeviceName("desk"));
  EXPECT_EQ("desk", Config::device_name());
  EXPECT_EQ("desk", DeviceText(0, "name"));
  ASSERT_EQ(ERR_SUCCESS, SaveDiscoverPort(18848));
  ASSERT_EQ(ERR_SUCCESS, SaveDataPort(19526));
  ASSERT_EQ(ERR_SUCCESS, SaveTreeRootPrefix("/p"));
  ASSERT_EQ(ERR_SUCCESS, SaveCaCert(Base64Encode("der", 3)));
  EXPECT_EQ("der", Config::ca_cert());
  ASSERT_EQ(ERR_SUCCESS, SaveAccount("user", "secret"));
  std::string stored;
  // The password is stored as the SHA-1 hex of "secret", not as given.
  ASSERT_TRUE(GetContentResolver()->QueryString(kConfigUri, "value", &stored, "%s = '%s'",
                                                "name", "passwd"));
  std::string sha1;
  Sha1Hex("secret", &sha1);
  EXPECT_EQ(sha1, stored);

  // Spoiling the in-memory port first shows that the 18848 after the reload comes from the store.
  Config::set_discover_port(1);
  ASSERT_EQ(ERR_SUCCESS, LoadConfigFromContent());
  EXPECT_EQ(18848, Config::discover_port());
  EXPECT_EQ(19526, Config::data_port());
  EXPECT_EQ("/p", Config::tree_root_prefix());
}

}  // namespace
}  // namespace qn

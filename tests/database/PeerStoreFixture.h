// The store of a device's peers for the peer-persistence tests: this device
// and the NULL device in the Device table, row helpers and readers, and peer
// records to hand to the store.
#ifndef QN_TESTS_DATABASE_PEER_STORE_FIXTURE_H_
#define QN_TESTS_DATABASE_PEER_STORE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/Selection.h"
#include "kernel/database/TreeProvider.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace test {

// kSelf becomes this device's uuid in SetUp; the other constants are fixed uuids that tests use
// for peer devices, a sync and trees in records and rows.
constexpr char kSelf[] = "00000000-0000-4000-8000-0000000000aa";
constexpr char kMate[] = "11111111-0000-4000-8000-000000000001";
constexpr char kMate2[] = "22222222-0000-4000-8000-000000000002";
constexpr char kStranger[] = "33333333-0000-4000-8000-000000000003";
constexpr char kSyncUuid[] = "44444444-0000-4000-8000-000000000004";
constexpr char kTreeA[] = "55555555-0000-4000-8000-000000000005";
constexpr char kTreeB[] = "66666666-0000-4000-8000-000000000006";
constexpr char kTreeNew[] = "77777777-0000-4000-8000-000000000007";

// Builds a peer record with the same ports and Linux type that AddDevice writes to rows, so a
// stored record and a hand-made row agree on everything but what a test sets.
inline MsgDevice Record(const char* uuid, const char* name) {
  MsgDevice device;
  device.set_uuid(uuid);
  device.set_name(name);
  device.set_data_port(9526);
  device.set_route_port(9527);
  device.set_type(DT_LINUX);
  return device;
}

// Appends a normal sync named "photos" to |device| and returns it for further edits; a null
// |creator| leaves the creator field unset, while a non-null one is copied in whole.
inline MsgSync* AddSync(MsgDevice* device, const char* uuid, MsgSyncType type, const MsgDevice* creator) {
  MsgSync* sync = device->add_syncs();
  sync->set_uuid(uuid);
  sync->set_name("photos");
  sync->set_type(type);
  sync->set_is_normal(true);
  if (creator != nullptr) *sync->mutable_creator() = *creator;
  return sync;
}

// Appends one normal tree with |uuid| and |root| to |sync|.
inline void AddTreeTo(MsgSync* sync, const char* uuid, const char* root) {
  MsgTree* tree = sync->add_trees();
  tree->set_uuid(uuid);
  tree->set_root(root);
  tree->set_is_normal(true);
}

class PeerStoreTest : public test::TreeStoreTest {
 protected:
  // Base setup runs first, then the stranger bound is reset, then the Device table gets two rows:
  // this device with id 0 and the NULL device with id -1, both online and marked as this
  // account's. Tests that call TearDown() and SetUp() inside a loop rely on this to start each
  // case again.
  void SetUp() override {
    test::TreeStoreTest::SetUp();
    // Every test starts with the bound of strangers' devices afresh.
    SetStrangerDeviceLimits(kStrangerDeviceLimits);
    Config::set_device_uuid(kSelf);
    ContentValues local;
    local.PutInt("id", 0);
    local.PutString("uuid", kSelf, false);
    local.PutString("name", "self", false);
    local.PutInt("route_port", 9527);
    local.PutInt("data_port", 9526);
    local.PutInt("status", 1);
    local.PutInt("type", kPlatformLinux);
    local.PutBool("is_mine", true);
    GetContentResolver()->Insert(kDeviceUri, local, kConflictReplace);
    ContentValues null_device;
    null_device.PutInt("id", -1);
    null_device.PutString("uuid", "NULL", false);
    null_device.PutString("name", "NULL", false);
    null_device.PutInt("route_port", 0);
    null_device.PutInt("data_port", 0);
    null_device.PutInt("status", 1);
    null_device.PutInt("type", kPlatformWindows);
    null_device.PutBool("is_mine", true);
    GetContentResolver()->Insert(kDeviceUri, null_device, kConflictReplace);
  }

  // Adds a peer row without an explicit id; status 1 is online and 2 offline, as the tests later
  // read back. The EXPECT reports a failed insert but the id is still returned.
  int AddDevice(const char* uuid, const char* name, bool is_mine, bool online = true) {
    ContentValues values;
    values.PutString("uuid", uuid, false);
    values.PutString("name", name, false);
    values.PutInt("route_port", 9527);
    values.PutInt("data_port", 9526);
    values.PutInt("status", online ? 1 : 2);
    values.PutInt("type", kPlatformLinux);
    values.PutBool("is_mine", is_mine);
    int id = GetContentResolver()->Insert(kDeviceUri, values, kConflictNone);
    EXPECT_GT(id, 0);
    return id;
  }

  // An |no_response| of -1 stands for no recorded failure; the ASSERT can only end this helper,
  // not the calling test.
  void AddIp(int device_id, const char* ip, int64_t no_response) {
    ContentValues values;
    values.PutInt("device_id", device_id);
    values.PutString("ip", ip, false);
    values.PutBool("is_ipv6", false);
    values.PutInt64("earliest_no_response_time", no_response);
    ASSERT_GT(GetContentResolver()->Insert(kDeviceIPUri, values, kConflictNone), 0);
  }

  // |creator| is a Device id (0 for this device), and |perm| and |restore| are stored as given;
  // last_sync -1 and status 1 make a live sync never yet synced.
  int AddSyncRow(const char* uuid, int type, int creator, int perm, int restore) {
    ContentValues values;
    values.PutString("uuid", uuid, false);
    values.PutString("name", "photos", false);
    values.PutInt64("last_sync", -1);
    values.PutInt("type", type);
    values.PutInt("status", 1);
    values.PutInt("device_id", creator);
    values.PutInt("permission", perm);
    values.PutInt("restore_share_perm", restore);
    int id = GetContentResolver()->Insert(kSyncUri, values, kConflictNone);
    EXPECT_GT(id, 0);
    return id;
  }

  // Reads one integer column of the device with |uuid|; with no such row the result is |fallback|,
  // -99 unless given, which tests use to check that a device is absent.
  int DeviceInt(const char* uuid, const char* column, int fallback = -99) {
    Selection where("%s = ?", "uuid");
    where.BindString(uuid);
    return GetContentResolver()->QueryIntWithSelection(kDeviceUri, column, fallback, &where);
  }

  // |name| starts empty, so a missing device yields an empty string unless the query writes to it.
  std::string DeviceName(const char* uuid) {
    Selection where("%s = ?", "uuid");
    where.BindString(uuid);
    std::string name;
    GetContentResolver()->QueryStringWithSelection(kDeviceUri, "name", &name, &where);
    return name;
  }

  // The device holding |ip|, or -2.
  int IpOwner(const char* ip) {
    Selection where("%s = ?", "ip");
    where.BindString(ip);
    // -2 is used instead of -1 because -1 is the NULL device's id.
    return GetContentResolver()->QueryIntWithSelection(kDeviceIPUri, "device_id", -2, &where);
  }

  int SyncInt(const char* uuid, const char* column) {
    Selection where("%s = ?", "uuid");
    where.BindString(uuid);
    // -99 when no sync has |uuid|, as in DeviceInt.
    return GetContentResolver()->QueryIntWithSelection(kSyncUri, column, -99, &where);
  }

  std::string TreeText(const char* uuid, const char* column) {
    Selection where("%s = ?", "uuid");
    where.BindString(uuid);
    std::string text;
    // |text| starts empty and is returned as the query leaves it.
    GetContentResolver()->QueryStringWithSelection(kTreeUri, column, &text, &where);
    return text;
  }

  int TreeInt(const char* uuid, const char* column) {
    Selection where("%s = ?", "uuid");
    where.BindString(uuid);
    // -99 when no tree has |uuid|.
    return GetContentResolver()->QueryIntWithSelection(kTreeUri, column, -99, &where);
  }

  // A tree's own database, opened as the kernel opens it.
  void OpenTreeDb(const std::string& uuid) {
    // Creates the provider on the configured database directory and registers it; if OnCreate
    // fails, the ASSERT ends the helper before registration.
    TreeProvider* provider = new TreeProvider(uuid);
    ASSERT_EQ(ERR_SUCCESS, provider->OnCreate(Config::database_dir().c_str(), nullptr));
    ASSERT_TRUE(GetContentResolver()->AddProvider(provider));
  }

  // Counts every row behind |uri| with no filter; -1 is what the query falls back to.
  int Count(const Uri& uri) { return GetContentResolver()->QueryInt(uri, "COUNT(*)", -1, nullptr); }
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_DATABASE_PEER_STORE_FIXTURE_H_

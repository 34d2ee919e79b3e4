#include "kernel/libevent/DiscoverDeviceHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/DeviceInfo.h"
#include "kernel/utils/ZmqContext.h"
#include "libevent/FakeMetaPeer.h"
#include "libevent/LogCapture.h"
#include "utils/TempStore.h"

namespace qn {
namespace {

using test::FakeMetaPeer;

constexpr char kOwnUuid[] = "00000000-0000-4000-8000-000000000000";
constexpr char kMineUuid[] = "00000000-0000-4000-8000-0000000000a1";
constexpr char kOtherUuid[] = "00000000-0000-4000-8000-0000000000b2";

class DiscoverDeviceHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitGlobalContext(); }

  void SetUp() override {
    Config::set_device_uuid(kOwnUuid);
    Config::set_account_name("alice");
    Config::set_account_passwd("secret");
    Config::set_discover_port(8848);
  }

  static void AddPeerRow(const std::string& hash, int port, bool is_lan) {
    ContentValues values(5);
    values.PutString("info_hash", hash, true);
    values.PutString("peer_host", "127.0.0.1", false);
    values.PutInt("peer_port", port);
    values.PutInt("peer_is_lan", is_lan ? 1 : 0);
    values.PutInt("peer_is_ipv6", 0);
    ASSERT_GE(GetContentResolver()->Insert(kDHTPeerUri, values, 0), 0);
  }

  DiscoverDeviceHandler::Options Options(std::vector<IpPort> static_peers = {}) {
    DiscoverDeviceHandler::Options options;
    options.static_peers = [static_peers](std::vector<IpPort>* out) {
      *out = static_peers;
      return ERR_SUCCESS;
    };
    options.timeout_ms = 1500;
    return options;
  }

  // Polls the probe's list until it reports done.
  static DiscoverDeviceResult WaitDone(DiscoverDeviceHandler* handler, int probe) {
    DiscoverDeviceResult result;
    for (int i = 0; i < 500; ++i) {
      EXPECT_EQ(ERR_SUCCESS, handler->ListDiscoveredDevices(probe, &result));
      if (result.is_done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
  }

  TempStore store_;
};

TEST_F(DiscoverDeviceHandlerTest, EmptyTableEndsAtOnce) {
  DiscoverDeviceHandler handler(Options());
  int probe = -1;
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(7, &probe));
  EXPECT_EQ(0, probe);
  DiscoverDeviceResult result = WaitDone(&handler, probe);
  EXPECT_TRUE(result.is_done);
  EXPECT_TRUE(result.devices.empty());
  int sync_id = 0;
  ASSERT_EQ(ERR_SUCCESS, handler.GetSyncId(probe, &sync_id));
  EXPECT_EQ(7, sync_id);
}

TEST_F(DiscoverDeviceHandlerTest, ListsEachAnsweringDeviceOnce) {
  FakeMetaPeer mine(FakeMetaPeer::Device(kMineUuid, "laptop"), Config::token());
  FakeMetaPeer other(FakeMetaPeer::Device(kOtherUuid, "stranger"), "other-token");
  FakeMetaPeer self(FakeMetaPeer::Device(kOwnUuid, "me"), Config::token());
  FakeMetaPeer silent(FakeMetaPeer::Device(kOtherUuid, "late"), "t", true);
  // A record that names another device than the one that answers.
  FakeMetaPeer liar(FakeMetaPeer::Device("00000000-0000-4000-8000-0000000000c3", "liar"), "t",
                    false, kOtherUuid);
  // The same device found by the DHT and on the LAN: two rows.
  AddPeerRow("aa", mine.port(), false);
  AddPeerRow("aa", mine.port(), true);
  AddPeerRow("535452414e474552", other.port(), true);
  AddPeerRow("aa", self.port(), true);
  AddPeerRow("aa", silent.port(), true);
  AddPeerRow("aa", liar.port(), true);
  // The other device holds a live share of sync 7.
  int other_id = -1;
  {
    ContentValues values(7);
    values.PutString("uuid", kOtherUuid, false);
    values.PutInt("is_mine", 0);
    values.PutString("name", "stranger", false);
    values.PutInt("route_port", 9527);
    values.PutInt("data_port", 9526);
    values.PutInt("type", 2);
    values.PutInt("status", 1);
    other_id = GetContentResolver()->Insert(kDeviceUri, values, 0);
    ASSERT_GT(other_id, 0);
    ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(other_id, 7, 3));
  }

  DiscoverDeviceHandler handler(Options({{"127.0.0.1", 8850}}));
  int probe = -1;
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(7, &probe));
  DiscoverDeviceResult result = WaitDone(&handler, probe);
  ASSERT_TRUE(result.is_done);
  ASSERT_EQ(2u, result.devices.size());
  EXPECT_EQ(1, silent.requests());
  EXPECT_EQ(2, mine.requests());

  DiscoveredDevice laptop;
  DiscoveredDevice stranger;
  for (int i = 0; i < 2; ++i) {
    DiscoveredDevice device;
    ASSERT_EQ(ERR_SUCCESS, handler.GetDiscoveredDevice(probe, i, &device));
    EXPECT_EQ(i, device.id);
    (device.uuid == kMineUuid ? laptop : stranger) = device;
  }
  EXPECT_EQ("laptop", laptop.name);
  EXPECT_TRUE(laptop.is_mine);
  EXPECT_FALSE(laptop.is_shared);
  EXPECT_EQ(DeviceInfo::kTypeLinux, laptop.type);
  EXPECT_EQ(9527, laptop.route_port);
  EXPECT_EQ(9526, laptop.data_port);
  // 127.0.0.1 is the static peer's address.
  EXPECT_TRUE(laptop.is_static);
  EXPECT_EQ(8850, laptop.discover_port);
  EXPECT_EQ("stranger", stranger.name);
  EXPECT_FALSE(stranger.is_mine);
  EXPECT_TRUE(stranger.is_shared);

  DiscoveredDevice none;
  EXPECT_EQ(ERR_DEVICE_NOENT, handler.GetDiscoveredDevice(probe, 2, &none));
  EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.GetDiscoveredDevice(probe + 1, 0, &none));

  // The device whose token matched is stored with its address, but as a
  // plain record: the token travels in the clear and proves nothing.
  Selection where("%s = ?", "uuid");
  where.BindString(kMineUuid);
  EXPECT_EQ(0, GetContentResolver()->QueryIntWithSelection(kDeviceUri, "is_mine", -1, &where));
  int laptop_id = GetContentResolver()->QueryIntWithSelection(kDeviceUri, "id", -1, &where);
  ASSERT_GT(laptop_id, 0);
  Selection ip("%s = %d AND %s = ?", "device_id", laptop_id, "ip");
  ip.BindString("127.0.0.1");
  EXPECT_EQ(laptop_id, GetContentResolver()->QueryIntWithSelection(kDeviceIPUri, "device_id", -1,
                                                                     &ip));
  // The device of another account is not stored anew (its row is the one
  // the test made).
  Selection stranger_rows("%s = ?", "uuid");
  stranger_rows.BindString(kOtherUuid);
  EXPECT_EQ(other_id, GetContentResolver()->QueryIntWithSelection(kDeviceUri, "id", -1,
                                                                    &stranger_rows));
  Selection stranger_ips("%s = %d", "device_id", other_id);
  EXPECT_EQ(-1, GetContentResolver()->QueryIntWithSelection(kDeviceIPUri, "device_id", -1,
                                                              &stranger_ips));
}

TEST_F(DiscoverDeviceHandlerTest, SixtyFourSlotsAndInvalidIds) {
  DiscoverDeviceHandler handler(Options());
  for (int i = 0; i < DiscoverDeviceHandler::kSlots; ++i) {
    int probe = -1;
    ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(1, &probe));
    EXPECT_EQ(i, probe);
  }
  int probe = 0;
  EXPECT_EQ(ERR_DISCOVER_LIMIT, handler.StartupDiscoverDevice(1, &probe));
  EXPECT_EQ(-1, probe);
  // With no task loop running the slot is freed on the spot.
  ASSERT_EQ(ERR_SUCCESS, handler.ShutdownDiscoverDevice(3));
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(1, &probe));
  EXPECT_EQ(3, probe);

  DiscoverDeviceResult result;
  int sync_id = 0;
  for (int bad : {-1, 64, 1000}) {
    EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.ListDiscoveredDevices(bad, &result)) << bad;
    EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.GetSyncId(bad, &sync_id)) << bad;
    EXPECT_EQ(ERR_SUCCESS, handler.ShutdownDiscoverDevice(bad)) << bad;
  }
  handler.ResetAll();
  EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.GetSyncId(0, &sync_id));
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(1, &probe));
  EXPECT_EQ(0, probe);
}

TEST_F(DiscoverDeviceHandlerTest, EndingARunningProbeStopsItWithinASlice) {
  FakeMetaPeer silent(FakeMetaPeer::Device(kOtherUuid, "late"), "t", true);
  AddPeerRow("aa", silent.port(), true);
  DiscoverDeviceHandler::Options options = Options();
  options.timeout_ms = 60000;
  DiscoverDeviceHandler handler(options);
  int probe = -1;
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(1, &probe));
  while (silent.requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ERR_SUCCESS, handler.ShutdownDiscoverDevice(probe));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  DiscoverDeviceResult result;
  EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.ListDiscoveredDevices(probe, &result));
}

}  // namespace
}  // namespace qn

/*
 * Tests the probe handler that turns stored DHT peer rows into a list of discovered devices. Each
 * test fills the store with DHTPeer and Device rows and starts ScriptedPeer instances that answer
 * device-description requests, or stay silent. It then starts a probe for a sync id, polls
 * ListDiscoveredDevices until is_done, and reads single entries with GetDiscoveredDevice. Probes
 * live in a fixed number of numbered slots, so tests also check slot reuse after
 * ShutdownDiscoverDevice and ResetAll, and the error codes for ids out of range. SetUp sets the
 * Config values for this device before each test.
 */
#include "kernel/libevent/DiscoverDeviceHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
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
#include "libevent/DeviceMetaScript.h"
#include "libevent/LogCapture.h"
#include "utils/TempStore.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace {

using test::DeviceMetaScript;
using test::MetaDevice;
using test::ScriptedPeer;

// The uuids differ only in their last digits; kOwnUuid becomes this device's uuid in SetUp, so a
// peer answering with it is the device itself and must not be listed.
constexpr char kOwnUuid[] = "00000000-0000-4000-8000-000000000000";
constexpr char kMineUuid[] = "00000000-0000-4000-8000-0000000000a1";
constexpr char kOtherUuid[] = "00000000-0000-4000-8000-0000000000b2";
constexpr char kImpostorUuid[] = "00000000-0000-4000-8000-0000000000d4";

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

  // The callback copies the captured list into |out| on each call and always reports success; the
  // 1500 ms timeout bounds how long a probe waits for peers that never answer.
  DiscoverDeviceHandler::Options Options(std::vector<IpPort> static_peers = {}) {
    DiscoverDeviceHandler::Options options;
    options.static_peers = [static_peers](std::vector<IpPort>* out) {
      *out = static_peers;
      return ERR_SUCCESS;
    };
    options.timeout_ms = 1500;
    return options;
  }

  // The id is only checked with EXPECT_GT, so a failed insert is reported but the test goes on
  // with the id it got.
  static int AddDeviceRow(const char* uuid, const char* name, bool is_mine) {
    ContentValues values(7);
    values.PutString("uuid", uuid, false);
    values.PutInt("is_mine", is_mine ? 1 : 0);
    values.PutString("name", name, false);
    values.PutInt("route_port", 9527);
    values.PutInt("data_port", 9526);
    values.PutInt("type", 2);
    values.PutInt("status", 1);
    int id = GetContentResolver()->Insert(kDeviceUri, values, 0);
    EXPECT_GT(id, 0);
    return id;
  }

  // Polls the probe's list until it reports done.
  static DiscoverDeviceResult WaitDone(DiscoverDeviceHandler* handler, int probe) {
    DiscoverDeviceResult result;
    // At most 500 polls 10 ms apart, about 5 s; if is_done never comes, the last result is
    // returned and the callers' checks on is_done fail.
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
  // The first free slot is 0, and sync id 7 is kept with the probe and read back by GetSyncId
  // below.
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
  // Answers carry no token: a device of this account is known by its Device
  // row, which only the encrypted device-information exchange marks as mine.
  ScriptedPeer mine(DeviceMetaScript(MetaDevice(kMineUuid, "laptop"), ""));
  ScriptedPeer other(DeviceMetaScript(MetaDevice(kOtherUuid, "stranger"), "other-token"));
  // A device unknown here that sends the account token in the clear.
  ScriptedPeer impostor(DeviceMetaScript(MetaDevice(kImpostorUuid, "impostor"), Config::token()));
  ScriptedPeer self(DeviceMetaScript(MetaDevice(kOwnUuid, "me"), ""));
  ScriptedPeer silent;  // never answers
  // A record that names another device than the one that answers.
  ScriptedPeer liar(DeviceMetaScript(MetaDevice("00000000-0000-4000-8000-0000000000c3", "liar"),
                                     "t", kOtherUuid));
  // The same device found by the DHT and on the LAN: two rows.
  AddPeerRow("aa", mine.port(), false);
  AddPeerRow("aa", mine.port(), true);
  AddPeerRow("535452414e474552", other.port(), true);
  AddPeerRow("535452414e474552", impostor.port(), true);
  AddPeerRow("aa", self.port(), true);
  AddPeerRow("aa", silent.port(), true);
  AddPeerRow("aa", liar.port(), true);
  const int mine_id = AddDeviceRow(kMineUuid, "laptop", true);
  // The other device holds a live share of sync 7.
  const int other_id = AddDeviceRow(kOtherUuid, "stranger", false);
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(other_id, 7, 3));

  DiscoverDeviceHandler handler(Options({{"127.0.0.1", 8850}}));
  int probe = -1;
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(7, &probe));
  DiscoverDeviceResult result = WaitDone(&handler, probe);
  ASSERT_TRUE(result.is_done);
  // Six peers, yet three devices: mine, other and impostor. Self answers with the own uuid, silent
  // never answers, and liar's record names another device than the one that answers.
  ASSERT_EQ(3u, result.devices.size());
  EXPECT_EQ(1, silent.requests());
  // Mine is asked once for each of its two rows, yet it is listed only once.
  EXPECT_EQ(2, mine.requests());

  std::map<std::string, DiscoveredDevice> found;
  for (int i = 0; i < 3; ++i) {
    DiscoveredDevice device;
    ASSERT_EQ(ERR_SUCCESS, handler.GetDiscoveredDevice(probe, i, &device));
    // Entries are numbered by their position in the list, 0 to 2.
    EXPECT_EQ(i, device.id);
    found[device.uuid] = device;
  }
  const DiscoveredDevice& laptop = found[kMineUuid];
  EXPECT_EQ("laptop", laptop.name);
  EXPECT_TRUE(laptop.is_mine);
  EXPECT_FALSE(laptop.is_shared);
  EXPECT_EQ(DeviceInfo::kTypeLinux, laptop.type);
  EXPECT_EQ(9527, laptop.route_port);
  EXPECT_EQ(9526, laptop.data_port);
  // 127.0.0.1 is the static peer's address.
  EXPECT_TRUE(laptop.is_static);
  EXPECT_EQ(8850, laptop.discover_port);
  const DiscoveredDevice& stranger = found[kOtherUuid];
  EXPECT_EQ("stranger", stranger.name);
  EXPECT_FALSE(stranger.is_mine);
  EXPECT_TRUE(stranger.is_shared);
  EXPECT_EQ("impostor", found[kImpostorUuid].name);
  EXPECT_FALSE(found[kImpostorUuid].is_mine);

  // The list the facade hands to the windows says the same.
  for (const DeviceInfo& info : result.devices) {
    SCOPED_TRACE(info.device_name);
    EXPECT_EQ(info.device_name == "laptop", info.is_mine);
  }

  DiscoveredDevice none;
  // An index past the end of the list gives ERR_DEVICE_NOENT, while a slot that holds no probe
  // gives ERR_DISCOVER_ID_NOENT.
  EXPECT_EQ(ERR_DEVICE_NOENT, handler.GetDiscoveredDevice(probe, 3, &none));
  EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.GetDiscoveredDevice(probe + 1, 0, &none));

  // Plain answers store nothing: no device row for the impostor, no address
  // for the others.
  Selection impostor_rows("%s = ?", "uuid");
  impostor_rows.BindString(kImpostorUuid);
  // QueryIntWithSelection returns the fallback -1 when no row matches.
  EXPECT_EQ(-1, GetContentResolver()->QueryIntWithSelection(kDeviceUri, "id", -1,
                                                              &impostor_rows));
  for (int id : {mine_id, other_id}) {
    Selection ips("%s = %d", "device_id", id);
    EXPECT_EQ(-1, GetContentResolver()->QueryIntWithSelection(kDeviceIPUri, "device_id", -1, &ips))
        << id;
  }
}

TEST_F(DiscoverDeviceHandlerTest, SixtyFourSlotsAndInvalidIds) {
  DiscoverDeviceHandler handler(Options());
  // Each start takes the next slot, so the ids run from 0 to kSlots - 1.
  for (int i = 0; i < DiscoverDeviceHandler::kSlots; ++i) {
    int probe = -1;
    ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(1, &probe));
    EXPECT_EQ(i, probe);
  }
  int probe = 0;
  // With every slot taken, the start fails and writes -1 to |probe| instead of leaving the old
  // value.
  EXPECT_EQ(ERR_DISCOVER_LIMIT, handler.StartupDiscoverDevice(1, &probe));
  EXPECT_EQ(-1, probe);
  // With no task loop running the slot is freed on the spot.
  ASSERT_EQ(ERR_SUCCESS, handler.ShutdownDiscoverDevice(3));
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(1, &probe));
  EXPECT_EQ(3, probe);

  DiscoverDeviceResult result;
  int sync_id = 0;
  // For -1, 64 and 1000, listing and GetSyncId refuse the id, but shutting it down still reports
  // success.
  for (int bad : {-1, 64, 1000}) {
    EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.ListDiscoveredDevices(bad, &result)) << bad;
    EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.GetSyncId(bad, &sync_id)) << bad;
    EXPECT_EQ(ERR_SUCCESS, handler.ShutdownDiscoverDevice(bad)) << bad;
  }
  // ResetAll frees every slot, so slot 0 is handed out again and its old sync id is gone.
  handler.ResetAll();
  EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.GetSyncId(0, &sync_id));
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(1, &probe));
  EXPECT_EQ(0, probe);
}

TEST_F(DiscoverDeviceHandlerTest, EndingARunningProbeStopsItWithinASlice) {
  ScriptedPeer silent;  // never answers
  AddPeerRow("aa", silent.port(), true);
  DiscoverDeviceHandler::Options options = Options();
  // A 60 s timeout keeps the probe waiting, so the time check below shows that shutdown cuts the
  // wait short instead of letting it run out.
  options.timeout_ms = 60000;
  DiscoverDeviceHandler handler(options);
  int probe = -1;
  ASSERT_EQ(ERR_SUCCESS, handler.StartupDiscoverDevice(1, &probe));
  // Waiting for the first request makes sure the probe is already waiting on the silent peer when
  // it is shut down.
  ASSERT_TRUE(test::WaitUntil([&] { return silent.requests() > 0; }, std::chrono::seconds(10),
                              std::chrono::milliseconds(5)));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ERR_SUCCESS, handler.ShutdownDiscoverDevice(probe));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  DiscoverDeviceResult result;
  // After shutdown the slot holds no probe any more.
  EXPECT_EQ(ERR_DISCOVER_ID_NOENT, handler.ListDiscoveredDevices(probe, &result));
}

}  // namespace
}  // namespace qn

// Which addresses a peer device is bound to, and who the requests from an
// address may be taken for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/PeerStoreFixture.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/PeerAddressStore.h"

namespace qn {
namespace {

using namespace test;  // NOLINT: the fixture and its records

TEST(PeerAddressFormTest, AddressesAreComparedInOneForm) {
  const struct {
    const char* text;
    const char* normal;
  } cases[] = {
      {"10.0.0.2", "10.0.0.2"},
      {"::ffff:10.0.0.2", "10.0.0.2"},
      {"::FFFF:10.0.0.2", "10.0.0.2"},
      {"FE80::1%eth0", "fe80::1"},
      {"2001:db8:0:0::1", "2001:db8::1"},
      {"", ""},
      {"localhost", ""},
      {"10.0.0.2:9527", ""},
      {"10.0.0.2' OR '1'='1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.normal, NormalPeerAddress(c.text)) << c.text;
  EXPECT_TRUE(IsLoopbackPeerAddress("127.0.0.1"));
  EXPECT_FALSE(IsLoopbackPeerAddress("127.3.2.1"));
  EXPECT_TRUE(IsLoopbackPeerAddress("::1"));
  EXPECT_TRUE(IsLoopbackPeerAddress("::ffff:127.0.0.1"));
  EXPECT_FALSE(IsLoopbackPeerAddress("10.0.0.1"));
  EXPECT_FALSE(IsLoopbackPeerAddress(""));
}

class PeerAddressTest : public PeerStoreTest {};

// A request naming a device is that device's only from an address bound to
// it; an address a plain record or discovery reported binds nothing.
TEST_F(PeerAddressTest, ADeviceSpeaksOnlyFromItsBoundAddresses) {
  const int mate = AddDevice(kMate, "mate", true);
  const int stranger = AddDevice(kStranger, "stranger", false);
  BindPeerAddress(mate, "10.0.0.2");
  BindPeerAddress(mate, "::ffff:10.0.0.3");
  BindPeerAddress(stranger, "10.0.0.9");
  BindPeerAddress(mate, "not an address");
  BindPeerAddress(0, "10.0.0.4");  // this device binds nothing
  AddIp(mate, "10.0.0.5", -1);     // reached there, never shown to be it
  const struct {
    const char* name;
    int device;
    const char* address;
    bool speaks;
  } cases[] = {
      {"bound address", mate, "10.0.0.2", true},
      {"second bound address, mapped form", mate, "10.0.0.3", true},
      {"bound address in mapped form", mate, "::ffff:10.0.0.2", true},
      {"address of another device", mate, "10.0.0.9", false},
      {"address only reached", mate, "10.0.0.5", false},
      {"no address", mate, "", false},
      {"stranger at its own address", stranger, "10.0.0.9", true},
      {"stranger at the mate's", stranger, "10.0.0.2", false},
      {"this device on loopback", 0, "127.0.0.1", true},
      {"this device from outside", 0, "10.0.0.4", false},
      {"this device from another loopback address", 0, "127.0.0.2", false},
      {"unknown device", 4242, "10.0.0.2", false},
      {"placeholder device", -1, "10.0.0.2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.speaks, DeviceSpeaksFrom(c.device, c.address)) << c.name;
  EXPECT_TRUE(DeviceUuidSpeaksFrom(kMate, "10.0.0.2"));
  EXPECT_FALSE(DeviceUuidSpeaksFrom(kMate2, "10.0.0.2"));
  EXPECT_FALSE(DeviceUuidSpeaksFrom("not-a-uuid", "10.0.0.2"));
  EXPECT_EQ(ERR_SUCCESS, CheckSenderAddress(kMate, "10.0.0.2"));
  EXPECT_EQ(ERR_PERMISSION_DENY, CheckSenderAddress(kMate, "10.0.0.9"));
  EXPECT_EQ(std::vector<int>{mate}, DevicesBoundTo("10.0.0.2"));
  EXPECT_EQ(std::vector<int>{}, DevicesBoundTo("10.0.0.4"));
  // Two devices behind one address (a NAT) both speak from it.
  BindPeerAddress(stranger, "10.0.0.2");
  EXPECT_EQ((std::vector<int>{mate, stranger}), DevicesBoundTo("10.0.0.2"));
  EXPECT_TRUE(DeviceSpeaksFrom(mate, "10.0.0.2"));
}

// A share offer is taken from anywhere for a device new here, but for a
// device already known only from an address bound to it: whoever learnt a
// known device's uuid cannot offer a share in its name from elsewhere.
TEST_F(PeerAddressTest, AShareOfferNamingAKnownDeviceCountsOnlyFromItsAddresses) {
  constexpr char kNewcomer[] = "88888888-0000-4000-8000-000000000008";
  const int mate = AddDevice(kMate, "mate", true);
  const int stranger = AddDevice(kStranger, "stranger", false);
  AddDevice(kMate2, "never bound", false);
  BindPeerAddress(mate, "10.0.0.2");
  BindPeerAddress(stranger, "10.0.0.9");
  AddIp(stranger, "10.0.0.5", -1);  // reached there, never granted through it
  const struct {
    const char* name;
    const char* uuid;
    const char* address;
    err_t result;
  } cases[] = {
      {"new device, any address", kNewcomer, "10.0.0.66", ERR_SUCCESS},
      {"new device at a known device's address", kNewcomer, "10.0.0.9", ERR_SUCCESS},
      {"known device at its bound address", kStranger, "10.0.0.9", ERR_SUCCESS},
      {"known device, bound address in mapped form", kStranger, "::ffff:10.0.0.9", ERR_SUCCESS},
      {"known device from elsewhere", kStranger, "10.0.0.66", ERR_PERMISSION_DENY},
      {"known device at an address it was only reached at", kStranger, "10.0.0.5",
       ERR_PERMISSION_DENY},
      {"known device at another device's address", kStranger, "10.0.0.2", ERR_PERMISSION_DENY},
      {"known device bound nowhere", kMate2, "10.0.0.66", ERR_PERMISSION_DENY},
      {"known device, no address", kStranger, "", ERR_PERMISSION_DENY},
      {"this device from outside", kSelf, "10.0.0.66", ERR_PERMISSION_DENY},
      {"not a uuid", "NULL", "10.0.0.66", ERR_PERMISSION_DENY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, CheckShareOfferAddress(c.uuid, c.address)) << c.name;
  }
}

// Only a record that came under the account key binds the address it came
// from; a plain one only says where the device was reached.
TEST_F(PeerAddressTest, OnlyARecordUnderTheAccountKeyBindsItsAddress) {
  MsgDevice record;
  record.set_uuid(kMate);
  record.set_name("mate");
  record.set_type(DT_LINUX);
  record.set_route_port(9527);
  record.set_data_port(9526);
  const int plain = StoreDeviceIntoDatabase(record, kMate, "10.0.0.7", false, false, false);
  ASSERT_GT(plain, 0);
  EXPECT_FALSE(DeviceSpeaksFrom(plain, "10.0.0.7"));
  EXPECT_EQ(plain, StoreDeviceIntoDatabase(record, kMate, "10.0.0.8", true, false, false));
  EXPECT_TRUE(DeviceSpeaksFrom(plain, "10.0.0.8"));
  EXPECT_FALSE(DeviceSpeaksFrom(plain, "10.0.0.7"));
}

}  // namespace
}  // namespace qn

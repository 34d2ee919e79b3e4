// Which addresses a peer device is bound to, and who the requests from an
// address may be taken for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/PeerStoreFixture.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/TableCodes.h"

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
// device already bound to addresses only from one of them: whoever learnt a
// known device's uuid cannot offer a share in its name from elsewhere. A
// device of another account known with no bound address (heard of through
// a third device's sync) is taken as a new one, unless it holds something
// here that its address would speak for: a sync it created or a grant.
TEST_F(PeerAddressTest, AShareOfferNamingAKnownDeviceCountsOnlyFromItsAddresses) {
  constexpr char kNewcomer[] = "88888888-0000-4000-8000-000000000008";
  constexpr char kUnboundMate[] = "a0000001-0000-4000-8000-0000000000a1";
  constexpr char kCreator[] = "a0000002-0000-4000-8000-0000000000a2";
  constexpr char kFormerCreator[] = "a0000003-0000-4000-8000-0000000000a3";
  constexpr char kGrantee[] = "a0000004-0000-4000-8000-0000000000a4";
  constexpr char kCutOff[] = "a0000005-0000-4000-8000-0000000000a5";
  constexpr char kTreeHolder[] = "a0000006-0000-4000-8000-0000000000a6";
  const int mate = AddDevice(kMate, "mate", true);
  const int stranger = AddDevice(kStranger, "stranger", false);
  const int never_bound = AddDevice(kMate2, "never bound", false);
  AddDevice(kUnboundMate, "mate never bound", true);
  BindPeerAddress(mate, "10.0.0.2");
  BindPeerAddress(stranger, "10.0.0.9");
  AddIp(stranger, "10.0.0.5", -1);  // reached there, never granted through it
  AddIp(never_bound, "10.0.0.7", -1);
  // The creator of a sync that reached this device through a device of the
  // account, and one whose sync was removed here (an offer would revive it).
  AddSyncRow("b0000001-0000-4000-8000-0000000000b1", TableSync::TYPE_SHARED,
             AddDevice(kCreator, "creator", false), TableSync::PERM_RDWR,
             TableSync::PERM_TOKEN_DIFF);
  const int removed = AddSyncRow("b0000002-0000-4000-8000-0000000000b2", TableSync::TYPE_SHARED,
                                 AddDevice(kFormerCreator, "former creator", false),
                                 TableSync::PERM_RDWR, TableSync::PERM_TOKEN_DIFF);
  ContentValues status;
  status.PutInt("status", TableSync::STATUS_REMOVED);
  ASSERT_EQ(1, GetContentResolver()->Update(kSyncUri, status, "%s = %d", "id", removed));
  // Devices granted a sync of this device, one of them cut off since.
  const int own = AddSyncRow("b0000003-0000-4000-8000-0000000000b3", TableSync::TYPE_SHARED,
                             TableDevice::LOCAL_DEVICE_ID, TableSync::PERM_RDWR,
                             TableSync::PERM_TOKEN_DIFF);
  ASSERT_EQ(ERR_SUCCESS,
            SetShareSyncPerm(AddDevice(kGrantee, "grantee", false), own, TableSync::PERM_RDONLY));
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(AddDevice(kCutOff, "cut off", false), own,
                                          TableSync::PERM_DISCONNECT));
  // A tree of a sync that the stranger created: the stranger's right, not
  // the tree holder's.
  const int third = AddSyncRow("b0000004-0000-4000-8000-0000000000b4", TableSync::TYPE_SHARED,
                               stranger, TableSync::PERM_RDWR, TableSync::PERM_TOKEN_DIFF);
  ASSERT_GT(InsertTreeRow(third, AddDevice(kTreeHolder, "tree holder", false),
                          "b0000005-0000-4000-8000-0000000000b5", "/photos"),
            0);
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
      {"known device bound nowhere", kMate2, "10.0.0.66", ERR_SUCCESS},
      {"known device bound nowhere, at another device's address", kMate2, "10.0.0.9",
       ERR_SUCCESS},
      {"known device bound nowhere, holding a tree of another's sync", kTreeHolder, "10.0.0.66",
       ERR_SUCCESS},
      {"creator of a sync here, bound nowhere", kCreator, "10.0.0.66", ERR_PERMISSION_DENY},
      {"creator of a sync removed here, bound nowhere", kFormerCreator, "10.0.0.66",
       ERR_PERMISSION_DENY},
      {"granted a sync here, bound nowhere", kGrantee, "10.0.0.66", ERR_PERMISSION_DENY},
      {"cut off from a sync here, bound nowhere", kCutOff, "10.0.0.66", ERR_PERMISSION_DENY},
      {"device of the account bound nowhere", kUnboundMate, "10.0.0.66", ERR_PERMISSION_DENY},
      {"known device, no address", kStranger, "", ERR_PERMISSION_DENY},
      {"this device from outside", kSelf, "10.0.0.66", ERR_PERMISSION_DENY},
      {"not a uuid", "NULL", "10.0.0.66", ERR_PERMISSION_DENY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, CheckShareOfferAddress(c.uuid, c.address)) << c.name;
  }
  // Once its first offer bound an address, that device too offers only
  // from there.
  BindPeerAddress(never_bound, "10.0.0.66");
  EXPECT_EQ(ERR_SUCCESS, CheckShareOfferAddress(kMate2, "10.0.0.66"));
  EXPECT_EQ(ERR_PERMISSION_DENY, CheckShareOfferAddress(kMate2, "10.0.0.67"));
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

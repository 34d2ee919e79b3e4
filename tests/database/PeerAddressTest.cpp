// Which addresses a peer device is bound to, and who the requests from an
// address may be taken for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/PeerStoreFixture.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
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

// For a device of another account bound to addresses here, only those count:
// a plain record or answer naming it from elsewhere stores nothing, and it
// is reached only there. A device bound nowhere is heard from anywhere but
// reached nowhere; a device of the account is reached at every address.
TEST_F(PeerAddressTest, ADeviceOfAnotherAccountCountsOnlyAtItsBoundAddresses) {
  const int partner = AddDevice(kStranger, "partner", false);
  const int heard_of = AddDevice(kMate2, "heard of", false);
  const int mate = AddDevice(kMate, "mate", true);
  BindPeerAddress(partner, "10.0.0.2");
  const int sync = AddSyncRow(kSyncUuid, TableSync::TYPE_SHARED, partner, 3, -1);
  ASSERT_GT(sync, 0);

  EXPECT_TRUE(PlainRecordCountsFrom(partner, "10.0.0.2"));
  EXPECT_TRUE(PlainRecordCountsFrom(partner, "::ffff:10.0.0.2"));
  EXPECT_FALSE(PlainRecordCountsFrom(partner, "10.0.0.66"));
  EXPECT_FALSE(PlainRecordCountsFrom(partner, ""));
  EXPECT_TRUE(PlainRecordCountsFrom(heard_of, "10.0.0.66"));

  // An answer in the partner's name from elsewhere: no address, no ports,
  // no trees.
  MsgDevice forged = Record(kStranger, "forged");
  forged.set_route_port(4444);
  MsgDevice creator = Record(kStranger, "partner");
  AddTreeTo(AddSync(&forged, kSyncUuid, ST_SHARED, &creator), kTreeNew, "/made-up");
  EXPECT_EQ(0, StoreDeviceIntoDatabase(forged, kStranger, "10.0.0.66", false, false, false));
  EXPECT_EQ(0, StoreDeviceIntoDatabase(forged, kStranger, nullptr, false, false, false,
                                       "10.0.0.66"));
  EXPECT_EQ(-2, IpOwner("10.0.0.66"));
  EXPECT_EQ("partner", DeviceName(kStranger));
  EXPECT_EQ(9527, DeviceInt(kStranger, "route_port"));
  EXPECT_EQ(-99, TreeInt(kTreeNew, "id"));
  // The same record from its bound address is its own.
  EXPECT_EQ(partner, StoreDeviceIntoDatabase(forged, kStranger, "10.0.0.2", false, false, false));
  EXPECT_EQ(4444, DeviceInt(kStranger, "route_port"));
  EXPECT_EQ(partner, TreeInt(kTreeNew, "device_id"));

  // Where each is reached: recorded addresses, for another account's
  // devices only the bound ones.
  AddIp(partner, "10.0.0.66", -1);
  AddIp(heard_of, "10.0.0.67", -1);
  AddIp(mate, "10.0.0.3", -1);
  AddIp(mate, "10.0.0.4", -1);
  BindPeerAddress(mate, "10.0.0.3");
  EXPECT_EQ(std::vector<std::string>({"10.0.0.2"}), GetDeviceIps(partner));
  EXPECT_TRUE(GetDeviceIps(heard_of).empty());
  EXPECT_EQ(std::vector<std::string>({"10.0.0.3", "10.0.0.4"}), GetDeviceIps(mate));
}

// The user's share makes the address the device answered at its only one;
// other devices keep theirs.
TEST_F(PeerAddressTest, RebindingLeavesTheDeviceOneAddress) {
  const int partner = AddDevice(kStranger, "partner", false);
  const int other = AddDevice(kMate2, "other", false);
  BindPeerAddress(partner, "10.0.0.66");  // whoever offered first in its name
  BindPeerAddress(partner, "10.0.0.67");
  BindPeerAddress(other, "10.0.0.66");
  OperationList list;
  AppendRebindPeerAddress(&list, partner, "::ffff:10.0.0.2");
  AppendRebindPeerAddress(&list, partner, "not an address");  // queues nothing
  AppendRebindPeerAddress(&list, 0, "10.0.0.9");              // nor for this device
  ASSERT_GE(GetContentResolver()->ApplyBatch(kContentProviderAuthority, list), 0);
  EXPECT_TRUE(DeviceSpeaksFrom(partner, "10.0.0.2"));
  EXPECT_FALSE(DeviceSpeaksFrom(partner, "10.0.0.66"));
  EXPECT_FALSE(DeviceSpeaksFrom(partner, "10.0.0.67"));
  EXPECT_TRUE(DeviceSpeaksFrom(other, "10.0.0.66"));
  EXPECT_TRUE(DevicesBoundTo("10.0.0.9").empty());
}

// Which steps bind an address to a device, and which other bindings they
// leave. An address the user entered (a static peer) binds the device of
// another account that answers there in its own name, whatever it was
// bound to before, and that address only; a plain record binds nothing,
// and a plain answer never speaks for a device of this account.
TEST_F(PeerAddressTest, WhichStepsBindAnAddress) {
  ContentValues entered;
  entered.PutString("ip", "::ffff:10.0.0.50", false);
  entered.PutInt("port", 8848);
  ASSERT_GE(GetContentResolver()->Insert(kStaticPeerUri, entered, kConflictReplace), 0);
  EXPECT_TRUE(IsEnteredPeerAddress("10.0.0.50"));
  EXPECT_FALSE(IsEnteredPeerAddress("10.0.0.51"));
  EXPECT_FALSE(IsEnteredPeerAddress(""));

  enum Step { kPlainRecord, kAccountRecord, kEnteredAnswer };
  const struct {
    const char* name;
    Step step;
    bool known;       // the device has a row here before the step
    bool is_mine;     // that row is of this account
    const char* bound_before;  // "" for none
    int stored;       // 1: the device's id; 0: refused
    std::vector<std::string> bound_after;
    bool rebound;
  } cases[] = {
      {"plain record, new device", kPlainRecord, false, false, "", 1, {}, false},
      {"plain record, partner bound elsewhere", kPlainRecord, true, false, "10.0.0.2", 0,
       {"10.0.0.2"}, false},
      {"account record", kAccountRecord, true, true, "10.0.0.2", 1, {"10.0.0.2", "10.0.0.50"},
       false},
      {"entered address, new device", kEnteredAnswer, false, false, "", 1, {"10.0.0.50"}, true},
      {"entered address, partner bound elsewhere", kEnteredAnswer, true, false, "10.0.0.2", 1,
       {"10.0.0.50"}, true},
      {"entered address, partner bound there already", kEnteredAnswer, true, false, "10.0.0.50",
       1, {"10.0.0.50"}, false},
      {"entered address, device of this account", kEnteredAnswer, true, true, "10.0.0.2", 0,
       {"10.0.0.2"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GetContentResolver()->Delete(kPeerAddressUri, nullptr);
    Selection of_partner("%s = ?", "uuid");
    of_partner.BindString(kStranger);
    GetContentResolver()->DeleteWithSelection(kDeviceUri, &of_partner);
    int id = c.known ? AddDevice(kStranger, "partner", c.is_mine) : -1;
    if (c.known && *c.bound_before != '\0') BindPeerAddress(id, c.bound_before);

    MsgDevice record = Record(kStranger, "partner");
    bool rebound = !c.rebound;
    int stored = -1;
    switch (c.step) {
      case kPlainRecord:
        stored = StoreDeviceIntoDatabase(record, kStranger, "10.0.0.50", false, false, false);
        break;
      case kAccountRecord:
        stored = StoreDeviceIntoDatabase(record, kStranger, "10.0.0.50", true, false, false);
        break;
      case kEnteredAnswer:
        stored = StoreAnswerAtEnteredAddress(record, kStranger, "10.0.0.50", false, &rebound);
        break;
    }
    if (c.stored == 0) {
      EXPECT_EQ(0, stored);
    } else {
      ASSERT_GT(stored, 0);
      if (c.known) {
        EXPECT_EQ(id, stored);
      }
      id = stored;
    }
    std::vector<std::string> bound;
    for (const char* ip : {"10.0.0.2", "10.0.0.50"}) {
      if (id > 0 && DeviceSpeaksFrom(id, ip)) bound.push_back(ip);
    }
    EXPECT_EQ(c.bound_after, bound);
    if (c.step == kEnteredAnswer) {
      EXPECT_EQ(c.rebound, rebound);
    }
  }
}

}  // namespace
}  // namespace qn

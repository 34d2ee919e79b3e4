// Records against real temporary databases: clock positions by tree uuid,
// the change sequence counter and device rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/Selection.h"
#include "kernel/database/TreeVClockOrder.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/DeviceInfo.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Usn.h"
#include "utils/TempStore.h"

namespace qn {
namespace {

const char kA[] = "aaaaaaaa-0000-4000-8000-000000000001";
const char kB[] = "bbbbbbbb-0000-4000-8000-000000000002";
const char kC[] = "cccccccc-0000-4000-8000-000000000003";
const char kNew[] = "dddddddd-0000-4000-8000-000000000004";
const char kOther[] = "eeeeeeee-0000-4000-8000-000000000005";

int InsertTree(const std::string& uuid, int sync_id, int status) {
  ContentValues values;
  values.PutString("uuid", uuid, true);
  values.PutInt("sync_id", sync_id);
  values.PutInt("status", status);
  values.PutInt64("last_find", 0);
  values.PutInt("device_id", 1);
  values.PutString("root", "/r", false);
  return GetContentResolver()->Insert(kTreeUri, values, 0);
}

int TreeRows() { return GetContentResolver()->QueryInt(kTreeUri, "COUNT(*)", -1, nullptr); }

MsgRemoteMeta Meta(std::initializer_list<const char*> uuids) {
  MsgRemoteMeta meta;
  for (const char* u : uuids) meta.add_uuids(u);
  return meta;
}

class VClockOrderTest : public testing::Test {
 protected:
  void SetUp() override {
    // Sync 1: A, B (removed), C in id order; sync 2: kOther.
    ASSERT_GT(InsertTree(kA, 1, 1), 0);
    ASSERT_GT(InsertTree(kB, 1, 2), 0);
    ASSERT_GT(InsertTree(kC, 1, 1), 0);
    ASSERT_GT(InsertTree(kOther, 2, 1), 0);
  }
  TempStore store_;
};

TEST_F(VClockOrderTest, OrderOfTheSyncTrees) {
  std::vector<std::string> order;
  ASSERT_EQ(ERR_SUCCESS, QueryVClockTreeOrder(1, kC, &order));
  EXPECT_EQ((std::vector<std::string>{kC, kA, kB}), order);
  ASSERT_EQ(ERR_SUCCESS, QueryVClockTreeOrder(1, kA, &order));
  EXPECT_EQ((std::vector<std::string>{kA, kB, kC}), order);
}

TEST_F(VClockOrderTest, KnownUuidsPlacedInAnyOrder) {
  std::vector<int32_t> map;
  int count = 0;
  // The peer lists its tree C first, then A and B in its own order.
  ASSERT_EQ(ERR_SUCCESS, MapPeerVClockUuids(1, kC, Meta({kC, kB, kA}), &map, &count));
  EXPECT_EQ((std::vector<int32_t>{0, 2, 1}), map);
  EXPECT_EQ(3, count);
  EXPECT_EQ(4, TreeRows());

  // The peer's counters land by uuid.
  MsgStat stat;
  stat.set_path("/x");
  stat.set_type(FT_REG);
  stat.set_status(FS_NORMAL);
  stat.set_mtime(0);
  stat.set_length(0);
  stat.set_usn(1);
  stat.set_sha1("");
  stat.set_win_attr(0);
  stat.set_unix_attr(0644);
  stat.set_android_attr(0644);
  stat.set_modifier("m");
  stat.set_time_stamp(0);
  stat.add_vclock(7);  // C
  stat.add_vclock(8);  // B
  stat.add_vclock(9);  // A
  FileStat placed(stat, map, count);
  EXPECT_EQ((std::vector<int32_t>{7, 9, 8}), placed.vclock.ToVector());
}

TEST_F(VClockOrderTest, UnknownUuidRecordedOnce) {
  std::vector<int32_t> map;
  int count = 0;
  ASSERT_EQ(ERR_SUCCESS, MapPeerVClockUuids(1, kA, Meta({kA, kNew, kC}), &map, &count));
  EXPECT_EQ((std::vector<int32_t>{0, 3, 2}), map);
  EXPECT_EQ(4, count);
  EXPECT_EQ(5, TreeRows());
  EXPECT_EQ(3, GetContentResolver()->QueryInt(kTreeUri, "status", -1, "%s = '%s'", "uuid", kNew));
  EXPECT_EQ(1, GetContentResolver()->QueryInt(kTreeUri, "sync_id", -1, "%s = '%s'", "uuid", kNew));
  EXPECT_EQ(-1, GetContentResolver()->QueryInt64(kTreeUri, "last_find", 0, "%s = '%s'", "uuid",
                                                 kNew));
  std::string root = "unchanged";
  GetContentResolver()->QueryString(kTreeUri, "root", &root, "%s = '%s'", "uuid", kNew);
  EXPECT_EQ("unchanged", root);  // no root: the column is NULL

  // A second answer with the same uuid adds nothing and agrees on positions.
  ASSERT_EQ(ERR_SUCCESS, MapPeerVClockUuids(1, kA, Meta({kNew, kA}), &map, &count));
  EXPECT_EQ((std::vector<int32_t>{3, 0}), map);
  EXPECT_EQ(4, count);
  EXPECT_EQ(5, TreeRows());
}

TEST_F(VClockOrderTest, RefusesBadUuidLists) {
  std::vector<int32_t> map;
  int count = 0;
  const std::string upper = "DDDDDDDD-0000-4000-8000-000000000004";
  const std::string quote = "dddddddd-0000-4000-8000-00000000000'";
  for (const MsgRemoteMeta& meta :
       {Meta({kA, upper.c_str()}), Meta({kA, quote.c_str()}), Meta({kA, "x"}),
        Meta({kA, kNew, kNew}), Meta({kA, ""})}) {
    EXPECT_EQ(ERR_INVALID_UUID, MapPeerVClockUuids(1, kA, meta, &map, &count));
  }
  EXPECT_EQ(4, TreeRows());
}

TEST_F(VClockOrderTest, UuidOfAnotherSyncCannotBeRecorded) {
  std::vector<int32_t> map;
  int count = 0;
  EXPECT_EQ(ERR_CONTENT, MapPeerVClockUuids(1, kA, Meta({kA, kOther}), &map, &count));
  EXPECT_EQ(4, TreeRows());
}

void InsertFile(const std::string& tree_uuid, const std::string& path, int64_t usn) {
  ContentValues values;
  values.PutInt("type", 1);
  values.PutInt("status", 1);
  values.PutInt64("mtime", 0);
  values.PutInt64("length", 0);
  values.PutInt64("usn", usn);
  values.PutString("sha1", "", false);
  values.PutInt("unix_attr", 0644);
  values.PutInt("android_attr", 0644);
  values.PutInt("win_attr", 0);
  values.PutInt("local_vclock", 1);
  values.PutString("path", path, true);
  ASSERT_GT(GetContentResolver()->Insert(GenTreeProviderFileUri(tree_uuid), values, 0), 0);
}

TEST(UsnTest, StartsAfterTheLargestStoredNumber) {
  TempStore store;
  ASSERT_EQ(ERR_SUCCESS, InitUsn());
  EXPECT_EQ(1, NextUsn());  // no trees

  ASSERT_GT(InsertTree(kA, 1, 1), 0);
  ASSERT_GT(InsertTree(kB, 1, 1), 0);
  ASSERT_GT(InsertTree(kC, 1, 2), 0);  // removed: not read
  store.AddTree(kA);
  store.AddTree(kB);
  InsertFile(kA, "/a", 41);
  InsertFile(kA, "/b", 7);
  int64_t max = -1;
  ASSERT_EQ(ERR_SUCCESS, GetTreeMaxUsnFromContent(kB, &max));
  EXPECT_EQ(0, max);  // empty table
  ASSERT_EQ(ERR_SUCCESS, GetTreeMaxUsnFromContent(kA, &max));
  EXPECT_EQ(41, max);
  ASSERT_EQ(ERR_SUCCESS, InitUsn());
  EXPECT_EQ(42, NextUsn());
  EXPECT_EQ(43, NextUsn());

  // A later start-up that finds smaller numbers never moves the counter back.
  GetContentResolver()->Delete(GenTreeProviderFileUri(kA), nullptr);
  ASSERT_EQ(ERR_SUCCESS, InitUsn());
  EXPECT_EQ(44, NextUsn());
}

TEST(UsnTest, UnreadableTreeFailsAndLeavesTheCounter) {
  TempStore store;
  ASSERT_GT(InsertTree(kA, 1, 1), 0);  // no database for it
  int64_t max = -1;
  EXPECT_EQ(ERR_CONTENT, GetTreeMaxUsnFromContent(kA, &max));
  EXPECT_EQ(-1, max);
  int64_t before = NextUsn();
  EXPECT_EQ(ERR_CONTENT, InitUsn());
  EXPECT_EQ(before + 1, NextUsn());
}

TEST(UsnTest, ThreadsNeverShareANumber) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  std::vector<std::vector<int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(NextUsn());
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int64_t> all;
  for (const auto& v : got) {
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
}

int InsertDevice(int id, const std::string& uuid, int status, int is_mine,
                 const char* backup_dst_root) {
  ContentValues values;
  values.PutInt("id", id);
  values.PutString("uuid", uuid, true);
  values.PutString("name", "dev" + std::to_string(id), true);
  values.PutInt("route_port", 9527);
  values.PutInt("data_port", 9526);
  values.PutInt("status", status);
  values.PutInt("type", 2);
  values.PutInt("is_mine", is_mine);
  values.PutInt("version", 25);
  if (backup_dst_root != nullptr) values.PutString("backup_dst_root", backup_dst_root, false);
  return GetContentResolver()->Insert(kDeviceUri, values, 0);
}

class DeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    Config::set_device_uuid(kA);
    Config::set_device_name("this-one");
    ASSERT_GT(InsertDevice(5, kB, 1, 1, "/backups"), 0);
    ASSERT_GT(InsertDevice(6, kC, 2, 0, nullptr), 0);
  }
  TempStore store_;
};

TEST_F(DeviceTest, ThisDeviceComesFromTheSettings) {
  std::unique_ptr<Device> self = Device::GetById(0);
  ASSERT_TRUE(self);
  EXPECT_EQ(0, self->id);
  EXPECT_EQ(kA, self->uuid);
  EXPECT_EQ("this-one", self->name);
  EXPECT_EQ(kThisPlatform, self->type);
  EXPECT_EQ(Config::route_port(), self->route_port);
  EXPECT_EQ(Config::data_port(), self->data_port);
  EXPECT_EQ(Config::version(), self->version);
  EXPECT_TRUE(self->is_mine);
  EXPECT_TRUE(self->is_online);
  EXPECT_EQ("", self->backup_dst_root);
  EXPECT_TRUE(Device::GetByIdWhereStatusOnline(0));
  // IsMyDevice reads the table, also for id 0 (no row here).
  EXPECT_FALSE(IsMyDevice(0));
  EXPECT_TRUE(IsMyDevice(5));
  EXPECT_FALSE(IsMyDevice(6));
  EXPECT_FALSE(IsMyDevice(99));
}

TEST_F(DeviceTest, RowsAndStatus) {
  std::unique_ptr<Device> online = Device::GetById(5);
  ASSERT_TRUE(online);
  EXPECT_EQ(kB, online->uuid);
  EXPECT_EQ("dev5", online->name);
  EXPECT_TRUE(online->is_online);
  EXPECT_TRUE(online->is_mine);
  EXPECT_EQ("/backups", online->backup_dst_root);
  EXPECT_EQ(25, online->version);

  std::unique_ptr<Device> offline = Device::GetById(6);
  ASSERT_TRUE(offline);
  EXPECT_FALSE(offline->is_online);
  EXPECT_EQ("", offline->backup_dst_root);
  EXPECT_FALSE(Device::GetByIdWhereStatusOnline(6));
  EXPECT_TRUE(Device::GetByIdWhereStatusOnline(5));
  EXPECT_FALSE(Device::GetById(99));

  // A text value reaches the query only as a bound argument.
  Selection by_uuid("%s = ?", "uuid");
  by_uuid.BindString(std::string(kC) + "' OR '1'='1");
  EXPECT_FALSE(Device::GetBy(by_uuid));
  Selection exact("%s = ?", "uuid");
  exact.BindString(kC);
  std::unique_ptr<Device> found = Device::GetBy(exact);
  ASSERT_TRUE(found);
  EXPECT_EQ(6, found->id);
}

TEST_F(DeviceTest, ApiAndWireForms) {
  std::unique_ptr<Device> d = Device::GetById(5);
  ASSERT_TRUE(d);
  DeviceInfo info;
  info.ip = "10.0.0.1";
  info.port = 8848;
  info.is_backup = true;
  d->ToDeviceInfo(&info);
  EXPECT_EQ(5, info.device_id);
  EXPECT_EQ("dev5", info.device_name);
  EXPECT_EQ(DeviceInfo::kTypeLinux, info.device_type);
  EXPECT_TRUE(info.is_mine);
  EXPECT_TRUE(info.is_online);
  EXPECT_FALSE(info.is_backup);
  EXPECT_FALSE(info.is_shared);
  EXPECT_EQ("/backups", info.backup_dst_root);
  EXPECT_EQ(25, info.version);
  EXPECT_EQ("10.0.0.1", info.ip);  // address fields untouched
  EXPECT_EQ(8848, info.port);

  MsgDevice msg;
  d->ToMsgDevice(&msg);
  EXPECT_EQ(DT_LINUX, msg.type());
  EXPECT_EQ(kB, msg.uuid());
  EXPECT_EQ("dev5", msg.name());
  EXPECT_EQ(9527, msg.route_port());
  EXPECT_EQ(9526, msg.data_port());
  EXPECT_EQ(25, msg.version());
  EXPECT_FALSE(msg.has_backup_root());
  EXPECT_EQ(0, msg.syncs_size());
}

TEST_F(DeviceTest, DiffersFrom) {
  std::unique_ptr<Device> d = Device::GetById(5);
  ASSERT_TRUE(d);
  auto base = [&] {
    MsgDevice m;
    m.set_uuid(kB);
    m.set_name("dev5");
    m.set_type(DT_LINUX);
    m.set_route_port(9527);
    m.set_data_port(9526);
    return m;
  };
  EXPECT_FALSE(d->DiffersFrom(base()));  // no version, no backup root
  struct Case {
    const char* what;
    void (*change)(MsgDevice*);
    bool differs;
  } cases[] = {
      {"name", [](MsgDevice* m) { m->set_name("other"); }, true},
      {"type", [](MsgDevice* m) { m->set_type(DT_WINDOWS); }, true},
      {"route port", [](MsgDevice* m) { m->set_route_port(1); }, true},
      {"data port", [](MsgDevice* m) { m->set_data_port(1); }, true},
      {"same version", [](MsgDevice* m) { m->set_version(25); }, false},
      {"other version", [](MsgDevice* m) { m->set_version(24); }, true},
      {"same backup root", [](MsgDevice* m) { m->set_backup_root("/backups"); }, false},
      {"other backup root", [](MsgDevice* m) { m->set_backup_root("/b2"); }, true},
  };
  for (const Case& c : cases) {
    MsgDevice m = base();
    c.change(&m);
    EXPECT_EQ(c.differs, d->DiffersFrom(m)) << c.what;
  }
}

TEST(DeviceRootPathTest, Table) {
  struct Case {
    const char* path;
    int platform;
    bool root;
  } cases[] = {
      {"/", kThisPlatform, true},   {"", kThisPlatform, false},
      {"//", kThisPlatform, false}, {"/home", kThisPlatform, false},
      {"C:/", kThisPlatform, false}, {"C:/", kPlatformWindows, true},
      {"C:", kPlatformWindows, false}, {"C:/x", kPlatformWindows, false},
      {"/", kPlatformWindows, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.root, IsRootPath(c.path, c.platform)) << c.path << " " << c.platform;
  }
}

}  // namespace
}  // namespace qn

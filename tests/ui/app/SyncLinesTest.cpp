// The sync page's rows from the kernel's records alone: one table case per
// text and state a row can take, and the order of the two groups.
#include "ui/app/SyncLines.h"

#include <vector>

#include <gtest/gtest.h>

#include "ui/kit/CQoListSync.h"

namespace {

// This is the fixed "now" handed to SyncLines, so relative texts do not depend on the clock. Only
// offsets from it matter: kNow - 7200 gives "2 hours ago", and kNow - 90 gives "1 minutes ago".
constexpr int64_t kNow = 1700000000;
// Make compares the creator id with kThisDevice to pick the creator name. That name shows in the
// "Create by" and "Share by" statuses of rows without a local tree.
constexpr int kThisDevice = 0;
constexpr int kPhone = 7;

// A sync named "s", made by this device or by the phone, and its trees,
// shares and last sync.
class Make {
 public:
  // last_sync starts at -1 and only LastSync() changes it. Trees and shares start empty, so a bare
  // Make gives a sync with no tree on this device.
  Make(int id, int creator, bool is_share, int perm) {
    sync_.sync_id = id;
    sync_.sync_name = "s";
    sync_.sync_perm = perm;
    sync_.last_sync = -1;
    sync_.is_share = is_share;
    sync_.creator.device_id = creator;
    sync_.creator.device_name = creator == kThisDevice ? "laptop" : "phone";
  }
  // root_moved 1 marks the local folder as gone. Case 10 shows a permission error wins over it,
  // since TokenDiff with a moved root still reads "Different sync token".
  Make& Local(bool enabled, int root_moved = 0) {
    qn::TreeInfo tree;
    tree.is_local = true;
    tree.is_enabled = enabled;
    tree.is_root_moved = root_moved;
    sync_.trees.push_back(tree);
    return *this;
  }
  // Only the device's is_mine flag is set here. These trees are not local, so a sync built from
  // Remote() calls alone falls into the second group.
  Make& Remote(bool mine) {
    qn::TreeInfo tree;
    tree.device.is_mine = mine;
    sync_.trees.push_back(tree);
    return *this;
  }
  Make& Share(int perm) {
    qn::ShareDeviceInfo share;
    share.sync_perm = perm;
    sync_.share_devices.push_back(share);
    return *this;
  }
  Make& LastSync(int64_t time) {
    sync_.last_sync = time;
    return *this;
  }
  // The conversion copies the built SyncInfo. This lets a chained Make be used directly in a
  // SyncInfo table field or vector.
  operator qn::SyncInfo() const { return sync_; }

 private:
  qn::SyncInfo sync_;
};

// Syncs 20 and 22 run a sync, 21 to 23 a scan.
const std::vector<int> kSyncing = {20, 22};
// Syncs 20 and 22 run a sync, and 21 to 23 run a scan. 22 is in both lists and gets the speeds
// state, so syncing wins over scanning. 23 is scanning, but its only local tree is disabled, so it
// shows the plain "Pause" state.
const std::vector<int> kScanning = {21, 22, 23};

// Each field is the expected value of the SyncLine field of the same meaning. `count` also fixes
// the expected "%1 device" text.
struct LineCase {
  const char* what;
  qn::SyncInfo sync;
  bool local;
  const char* name;
  unsigned icon;
  int mark;
  int count;
  unsigned device_image;
  int state;
  const char* status;
  const char* action;
};

TEST(SyncLinesTest, EachRowTextAndState) {
  using qn::SyncInfo;
  const int plain = CQoListSync::kPlain;
  const int error = CQoListSync::kError;
  const int rw = SyncInfo::kPermReadWrite;
  const unsigned folder = synclines::kSyncIcon, shared = synclines::kSharedSyncIcon;
  const unsigned no_device = synclines::kNoDeviceImage, devices = synclines::kDeviceImage;
  // The first group of cases has a tree on this device and the second does not. Errors come from
  // the sync's own permission or a moved root, and each error row offers "Delete".
  const LineCase cases[] = {
      // With a tree on this device.
      {"made here, alone", Make(1, kThisDevice, false, rw).Local(true), true, "s\nCreator", folder,
       0, 0, no_device, plain, "No remote sync folders", "Share"},
      {"made here: my other trees and the shares not cut off count",
       Make(2, kThisDevice, false, rw)
           .Local(true)
           .Remote(true)
           .Remote(false)
           .Share(SyncInfo::kPermReadWrite)
           .Share(SyncInfo::kPermTokenDiff)
           .Share(SyncInfo::kPermDisconnect)
           .Share(SyncInfo::kPermReadOnly)
           .LastSync(kNow - 7200),
       true, "s\nCreator", folder, 0, 3, devices, plain, "Last sync 2 hours ago", "Share"},
      {"from my phone: every other tree counts",
       Make(3, kPhone, false, SyncInfo::kPermWriteOnly).Local(true).Remote(false).Remote(true),
       true, "s\nWrite Only", folder, 0, 2, devices, plain, "No remote sync folders", "Open"},
      {"shared with me", Make(4, kPhone, true, SyncInfo::kPermReadOnly).Local(true), true,
       "s\nRead Only", shared, 0, 0, no_device, plain, "No remote sync folders", "Open"},
      {"read and write", Make(5, kPhone, false, rw).Local(true), true, "s\nReadWrite", folder, 0, 0,
       no_device, plain, "No remote sync folders", "Open"},
      {"no permission line", Make(6, kPhone, false, 0).Local(true), true, "s", folder, 0, 0,
       no_device, plain, "No remote sync folders", "Open"},
      {"creator left the account", Make(7, kPhone, true, SyncInfo::kPermTokenDiff).Local(true),
       true, "s", shared, 0, 0, no_device, error, "Different sync token", "Delete"},
      {"creator cut it off", Make(8, kPhone, false, SyncInfo::kPermDisconnect).Local(true), true,
       "s", folder, 0, 0, no_device, error, "Deleted or cancelled by creator", "Delete"},
      {"local folder gone", Make(9, kThisDevice, false, rw).Local(true, 1), true, "s\nCreator",
       folder, 0, 0, no_device, error, "Local Folder has been deleted", "Delete"},
      {"cut off and folder gone", Make(10, kPhone, false, SyncInfo::kPermTokenDiff).Local(false, 1),
       true, "s", folder, 0, 0, no_device, error, "Different sync token", "Delete"},
      {"syncing", Make(20, kThisDevice, false, rw).Local(true).LastSync(kNow - 90), true,
       "s\nCreator", folder, 0, 0, no_device, CQoListSync::kSpeeds, "Last sync 1 minutes ago",
       "Share"},
      {"scanning", Make(21, kPhone, false, SyncInfo::kPermReadOnly).Local(true), true,
       "s\nRead Only", folder, 0, 0, no_device, CQoListSync::kToolTip, "No remote sync folders",
       "Open"},
      {"syncing and scanning", Make(22, kThisDevice, false, rw).Local(true), true, "s\nCreator",
       folder, 0, 0, no_device, CQoListSync::kSpeeds, "No remote sync folders", "Share"},
      {"paused while scanning", Make(23, kPhone, false, SyncInfo::kPermReadOnly).Local(false), true,
       "s\nRead Only", folder, 0, 0, no_device, plain, "Pause", "Open"},
      {"paused, made here", Make(24, kThisDevice, false, rw).Local(false).LastSync(kNow), true,
       "s\nCreator", folder, 0, 0, no_device, plain, "Pause", "Share"},
      // Without a tree on this device.
      {"made here, folder removed", Make(30, kThisDevice, false, rw).Remote(true), false, "s",
       folder, 0, 1, devices, plain, "Create by laptop", "Sync"},
      {"made here and shared", Make(31, kThisDevice, true, rw).Remote(true).Remote(false), false,
       "s\nReadWrite", shared, 1, 2, devices, plain, "Share by laptop", "Sync"},
      {"offered to me", Make(32, kPhone, true, SyncInfo::kPermReadOnly), false, "s\nRead Only",
       shared, 0, 0, no_device, plain, "Share by phone", "Sync"},
      {"on my phone only", Make(33, kPhone, false, SyncInfo::kPermWriteOnly).Remote(false), false,
       "s", folder, 0, 1, devices, plain, "Create by phone", "Sync"},
      {"offer withdrawn", Make(34, kPhone, true, SyncInfo::kPermDisconnect), false, "s", shared, 0,
       0, no_device, error, "Deleted or cancelled by creator", "Delete"},
      {"offer from another account", Make(35, kPhone, false, SyncInfo::kPermTokenDiff), false, "s",
       folder, 0, 0, no_device, error, "Different sync token", "Delete"},
  };
  // SCOPED_TRACE prints `what` on any failure inside the loop, so a broken row can be named.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<synclines::SyncLine> lines =
        synclines::SyncLines({c.sync}, kSyncing, kScanning, kNow);
    ASSERT_EQ(1u, lines.size());
    const synclines::SyncLine& line = lines[0];
    EXPECT_EQ(c.sync.sync_id, line.sync_id);
    EXPECT_EQ(c.local, line.has_local_tree);
    EXPECT_EQ(QString::fromUtf8(c.name), line.name);
    EXPECT_EQ(c.icon, line.icon);
    EXPECT_EQ(c.mark, line.mark);
    EXPECT_EQ(c.count, line.count);
    // The device text is built from the count with no plural form: count 3 must read "3 device".
    EXPECT_EQ(QStringLiteral("%1 device").arg(c.count), line.devices);
    EXPECT_EQ(c.device_image, line.device_image);
    EXPECT_EQ(c.state, line.state);
    EXPECT_EQ(QString::fromUtf8(c.status), line.status);
    EXPECT_EQ(QString::fromUtf8(c.action), line.action);
  }
}

// Syncs with any local tree come first, enabled or not, which is why the paused sync 4 sits before
// 1 and 3. Each group keeps the input order, and an empty input gives no rows.
TEST(SyncLinesTest, SyncsWithALocalTreeComeFirstEachGroupInTheKernelsOrder) {
  const int ro = qn::SyncInfo::kPermReadOnly;
  const std::vector<qn::SyncInfo> syncs = {
      Make(1, kPhone, true, ro),
      Make(2, kThisDevice, false, qn::SyncInfo::kPermReadWrite).Local(true),
      Make(3, kPhone, false, ro).Remote(true), Make(4, kPhone, false, ro).Local(false),
      Make(5, kPhone, false, ro).Local(true)};
  std::vector<int> ids;
  for (const synclines::SyncLine& line : synclines::SyncLines(syncs, {}, {}, kNow)) {
    ids.push_back(line.sync_id);
  }
  EXPECT_EQ((std::vector<int>{2, 4, 5, 1, 3}), ids);
  EXPECT_TRUE(synclines::SyncLines({}, {}, {}, kNow).empty());
}

}  // namespace

/*
 * Checks the conversions between stored table codes, wire (message) codes and API codes for sync
 * type, sync permission, sync mode, device type and file type and status. Each list pairs an input
 * with the result expected for it, and out-of-range inputs show which code each conversion falls
 * back to. The input is streamed into every failure, so a failing case names itself.
 */
#include "kernel/utils/TableCodes.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// One case: the code handed to a conversion and the result it must give.
struct Pair {
  int from;
  int to;
};

TEST(TableCodesTest, SyncType) {
  // Unknown stored type codes 0, 4 and -1 all map to ST_SHARED, the same as stored 3.
  for (Pair p : {Pair{1, ST_NORMAL}, Pair{2, ST_BACKUP}, Pair{3, ST_SHARED},
                 Pair{0, ST_SHARED}, Pair{4, ST_SHARED}, Pair{-1, ST_SHARED}}) {
    EXPECT_EQ(p.to, SyncTypeToMsgSyncType(p.from)) << p.from;
  }
  // The plain values 3 and -1 are not wire codes here and fall back to stored type 1.
  for (Pair p : {Pair{ST_NORMAL, 1}, Pair{ST_BACKUP, 2}, Pair{ST_SHARED, 3},
                 Pair{3, 1}, Pair{-1, 1}}) {
    EXPECT_EQ(p.to, MsgSyncTypeToSyncType(p.from)) << p.from;
  }
}

TEST(TableCodesTest, SyncPerm) {
  // Stored 5 and 6 both map to SP_DISCONNECT, and the unknown codes 0 and 7 fall back to
  // SP_CREATOR_DELETE.
  for (Pair p : {Pair{1, SP_RDONLY}, Pair{2, SP_WRONLY}, Pair{3, SP_RDWR},
                 Pair{4, SP_CREATOR_DELETE}, Pair{5, SP_DISCONNECT},
                 Pair{6, SP_DISCONNECT}, Pair{0, SP_CREATOR_DELETE},
                 Pair{7, SP_CREATOR_DELETE}}) {
    EXPECT_EQ(p.to, SyncPermToMsgSyncPerm(p.from)) << p.from;
  }
  // SP_DISCONNECT comes back as stored 6, never 5, and unknown wire values such as 0 and 9 come
  // back as stored 4.
  for (Pair p : {Pair{SP_RDONLY, 1}, Pair{SP_WRONLY, 2}, Pair{SP_RDWR, 3},
                 Pair{SP_DISCONNECT, 6}, Pair{SP_CREATOR_DELETE, 4}, Pair{0, 4},
                 Pair{9, 4}}) {
    EXPECT_EQ(p.to, MsgSyncPermToSyncPerm(p.from)) << p.from;
  }
  // Stored codes that survive a round trip, and the two that fold together.
  for (Pair p : {Pair{1, 1}, Pair{2, 2}, Pair{3, 3}, Pair{4, 4}, Pair{5, 6},
                 Pair{6, 6}}) {
    // Stored 5 returns as 6 because both share SP_DISCONNECT on the wire and the reverse
    // conversion picks 6.
    EXPECT_EQ(p.to, MsgSyncPermToSyncPerm(SyncPermToMsgSyncPerm(p.from)));
  }
  // The comparison goes by wire meaning: stored 5 and 6 both equal SP_DISCONNECT, so neither
  // counts as a change.
  EXPECT_FALSE(IsSyncPermChanged(6, SP_DISCONNECT));
  EXPECT_FALSE(IsSyncPermChanged(5, SP_DISCONNECT));
  EXPECT_TRUE(IsSyncPermChanged(5, SP_RDWR));
  EXPECT_FALSE(IsSyncPermChanged(4, SP_CREATOR_DELETE));
  EXPECT_TRUE(IsSyncPermChanged(3, SP_RDONLY));
}

// What the API shows of a stored permission: this device's hold on a sync,
// and a share device's grant.
TEST(TableCodesTest, ApiSyncPerm) {
  // The two API views of a stored code are not the same: stored 4 shows as 5 in the sync info but
  // as 4 for a share device, and stored 5 shows as 4 and 5.
  struct Row {
    int stored;
    int sync_info;
    int share_device;
  } rows[] = {
      {1, 1, 1}, {2, 2, 2}, {3, 3, 3},
      {4, 5, 4},  // deleted by its creator: disconnected for this device
      {5, 4, 5},  // the account token differs
      {6, 5, 5},  // disconnected
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.sync_info, SyncPermToApiSyncPerm(r.stored)) << r.stored;
    EXPECT_EQ(r.share_device, SharePermToApiSharePerm(r.stored)) << r.stored;
  }
}

TEST(TableCodesTest, SyncMode) {
  // The enum values are pinned because the stored modes are used as the plain numbers 0 to 2
  // below.
  EXPECT_EQ(TableSyncMode::SYNC_MODE_AUTO, 0);
  EXPECT_EQ(TableSyncMode::SYNC_MODE_MANUAL, 1);
  EXPECT_EQ(TableSyncMode::SYNC_MODE_TIMER, 2);
  // Stored modes outside 0..2 fall back to SM_MANUAL, and unknown wire values fall back to stored
  // 1.
  for (Pair p : {Pair{0, SM_AUTO}, Pair{1, SM_MANUAL}, Pair{2, SM_TIMER},
                 Pair{3, SM_MANUAL}, Pair{-1, SM_MANUAL}}) {
    EXPECT_EQ(p.to, SyncModeToMsgSyncMode(p.from)) << p.from;
  }
  for (Pair p : {Pair{SM_AUTO, 0}, Pair{SM_TIMER, 2}, Pair{SM_MANUAL, 1},
                 Pair{3, 1}, Pair{-1, 1}}) {
    EXPECT_EQ(p.to, MsgSyncModeToSyncMode(p.from)) << p.from;
  }
}

TEST(TableCodesTest, DeviceType) {
  // Each row is checked through all four conversions, so platform, wire and API codes must agree
  // in both directions.
  struct Row {
    int platform;
    int wire;
    int api;
  } rows[] = {
      {1, DT_MAC, 4}, {2, DT_LINUX, 5}, {3, DT_WINDOWS, 3},
      {4, DT_ANDROID, 1}, {5, DT_IOS, 2},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.wire, PlatformToMsgDeviceType(r.platform)) << r.platform;
    EXPECT_EQ(r.platform, MsgDeviceTypeToPlatform(r.wire)) << r.wire;
    EXPECT_EQ(r.api, MsgDeviceTypeToApiDeviceType(r.wire)) << r.wire;
    EXPECT_EQ(r.api, PlatformToApiDeviceType(r.platform)) << r.platform;
  }
  // Unknown inputs fall back to iOS: platform 0 gives API 2 and DT_IOS, and wire 0 or 6 gives
  // platform 5.
  EXPECT_EQ(2, PlatformToApiDeviceType(0));
  EXPECT_EQ(DT_IOS, PlatformToMsgDeviceType(0));
  EXPECT_EQ(DT_IOS, PlatformToMsgDeviceType(9));
  EXPECT_EQ(5, MsgDeviceTypeToPlatform(0));
  EXPECT_EQ(5, MsgDeviceTypeToPlatform(6));
  EXPECT_EQ(2, MsgDeviceTypeToApiDeviceType(0));
}

TEST(TableCodesTest, FileTypeAndStatus) {
  // Unknown stored file types fall back to FT_REG, but unknown wire types 5 and -1 fall back to
  // stored 2.
  for (Pair p : {Pair{1, FT_REG}, Pair{2, FT_DIR}, Pair{0, FT_REG}, Pair{3, FT_REG}}) {
    EXPECT_EQ(p.to, FileTypeToMsgFileType(p.from)) << p.from;
  }
  for (Pair p : {Pair{FT_REG, 1}, Pair{FT_DIR, 2}, Pair{5, 2}, Pair{-1, 2}}) {
    EXPECT_EQ(p.to, MsgFileTypeToFileType(p.from)) << p.from;
  }
  // Unknown statuses fall back to removal both ways: stored 0 or 3 gives FS_REMOVE, and wire 7
  // gives stored 2.
  for (Pair p : {Pair{1, FS_NORMAL}, Pair{2, FS_REMOVE}, Pair{0, FS_REMOVE},
                 Pair{3, FS_REMOVE}}) {
    EXPECT_EQ(p.to, FileStatusToMsgFileStatus(p.from)) << p.from;
  }
  for (Pair p : {Pair{FS_NORMAL, 1}, Pair{FS_REMOVE, 2}, Pair{7, 2}}) {
    EXPECT_EQ(p.to, MsgFileStatusToFileStatus(p.from)) << p.from;
  }
}

}  // namespace
}  // namespace qn

/*
 * Pins the table of sync masks. Every listed value must pass IsValidSyncMask, return its own macro
 * spelling from SyncFileMaskName, and make exactly the listed class through SyncFile::Create,
 * carrying the two trees' device, root and type. Every other value from -2 to 0x100 must give
 * false, null and no object. A data conflict between two normal files must pick its class from the
 * order of the trees' uuids.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "kernel/utils/Tree.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncFileConflict.h"
#include "kernel/worker/SyncFileInsert.h"
#include "kernel/worker/SyncFileUpdate.h"
#include "kernel/worker/SyncFileUpdateVclock.h"
#include "kernel/worker/SyncMask.h"
#include "libevent/LogCapture.h"
#include "worker/SyncFileFixture.h"

namespace qn {
namespace {

using test::MemoryTree;

// One valid mask: its value, the macro's spelling, and the dynamic type Create must return.
struct MaskCase {
  int mask;
  const char* name;
  std::type_index type;
};

// #mask stringizes the macro's name, so the expected name is the identifier itself, e.g.
// "SYNC_FILE_FR_INSERT_META".
#define QN_CASE(mask, cls) {mask, #mask, std::type_index(typeid(cls))}
const MaskCase kValidMasks[] = {
    QN_CASE(SYNC_FILE_FR_INSERT_META, SyncFileFrInsert),
    QN_CASE(SYNC_FILE_FN_INSERT_META, SyncFileFnInsertMeta),
    QN_CASE(SYNC_FILE_DR_INSERT_META, SyncFileDrInsert),
    QN_CASE(SYNC_FILE_DN_INSERT_META, SyncFileDnInsert),
    QN_CASE(SYNC_FILE_FR_FR_UPDATE_META, SyncFileFrFrUpdate),
    QN_CASE(SYNC_FILE_FR_FN_UPDATE_META, SyncFileFrFnUpdateMeta),
    QN_CASE(SYNC_FILE_FR_DR_UPDATE_META, SyncFileFrDrUpdate),
    QN_CASE(SYNC_FILE_FR_DN_UPDATE_META, SyncFileFrDnUpdate),
    QN_CASE(SYNC_FILE_FN_FR_UPDATE_META, SyncFileFnFrUpdate),
    QN_CASE(SYNC_FILE_FN_FN_UPDATE_META, SyncFileFnFnUpdateMeta),
    QN_CASE(SYNC_FILE_FN_DR_UPDATE_META, SyncFileFnDrUpdate),
    QN_CASE(SYNC_FILE_FN_DN_UPDATE_META, SyncFileFnDnUpdate),
    QN_CASE(SYNC_FILE_DR_FR_UPDATE_META, SyncFileDrFrUpdate),
    QN_CASE(SYNC_FILE_DR_FN_UPDATE_META, SyncFileDrFnUpdateMeta),
    QN_CASE(SYNC_FILE_DR_DR_UPDATE_META, SyncFileDrDrUpdate),
    QN_CASE(SYNC_FILE_DR_DN_UPDATE_META, SyncFileDrDnUpdate),
    QN_CASE(SYNC_FILE_DN_FR_UPDATE_META, SyncFileDnFrUpdate),
    QN_CASE(SYNC_FILE_DN_DR_UPDATE_META, SyncFileDnDrUpdate),
    QN_CASE(SYNC_FILE_DN_DN_UPDATE_META, SyncFileDnDnUpdate),
    QN_CASE(SYNC_FILE_FR_FR_CONFLICT_META, SyncFileFrFrConflict),
    QN_CASE(SYNC_FILE_FR_DR_CONFLICT_META, SyncFileFrDrConflict),
    QN_CASE(SYNC_FILE_FR_DN_CONFLICT_META, SyncFileFrDnConflict),
    QN_CASE(SYNC_FILE_FN_FR_CONFLICT_META, SyncFileFnFrConflict),
    QN_CASE(SYNC_FILE_FN_FN_CONFLICT_META, SyncFileFnFnConflictMeta),
    QN_CASE(SYNC_FILE_FN_DR_CONFLICT_META, SyncFileFnDrConflict),
    QN_CASE(SYNC_FILE_FN_DN_CONFLICT_META, SyncFileFnDnConflict),
    QN_CASE(SYNC_FILE_DR_FR_CONFLICT_META, SyncFileDrFrConflict),
    QN_CASE(SYNC_FILE_DR_DR_CONFLICT_META, SyncFileDrDrConflict),
    QN_CASE(SYNC_FILE_DR_DN_CONFLICT_META, SyncFileDrDnConflict),
    QN_CASE(SYNC_FILE_DN_FR_CONFLICT_META, SyncFileDnFrConflict),
    QN_CASE(SYNC_FILE_DN_DR_CONFLICT_META, SyncFileDnDrConflict),
    QN_CASE(SYNC_FILE_DN_DN_CONFLICT_META, SyncFileDnDnConflict),
    QN_CASE(SYNC_FILE_FN_INSERT_DATA, SyncFileFnInsertData),
    QN_CASE(SYNC_FILE_FR_FN_UPDATE_DATA, SyncFileFrFnUpdateData),
    QN_CASE(SYNC_FILE_FN_FN_UPDATE_DATA, SyncFileFnFnUpdateData),
    QN_CASE(SYNC_FILE_DR_FN_UPDATE_DATA, SyncFileDrFnUpdateData),
    QN_CASE(SYNC_FILE_DN_FN_UPDATE_DATA, SyncFileDnFnUpdate),
    QN_CASE(SYNC_FILE_FR_FN_CONFLICT_DATA, SyncFileFrFnConflict),
    // The local tree's uuid below is the smaller one.
    QN_CASE(SYNC_FILE_FN_FN_CONFLICT_DATA, SyncFileFnFnConflictDataMvLocal),
    QN_CASE(SYNC_FILE_DR_FN_CONFLICT_DATA, SyncFileDrFnConflict),
    QN_CASE(SYNC_FILE_DN_FN_CONFLICT_DATA, SyncFileDnFnConflict),
};
#undef QN_CASE

TEST(SyncMaskTest, EveryValidMaskMakesItsClassAndName) {
  // The device id, root and tree types differ between the two trees, so a field copied from the
  // wrong tree would show.
  MemoryTree local("aaaa", "/home/me/Work", 0, 2);
  MemoryTree remote("bbbb", "/peer/Work", 7, 1);
  // The count pins the table: adding or removing a mask must update this number.
  ASSERT_EQ(41u, sizeof(kValidMasks) / sizeof(kValidMasks[0]));
  for (const MaskCase& c : kValidMasks) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsValidSyncMask(c.mask));
    ASSERT_NE(nullptr, SyncFileMaskName(c.mask));
    EXPECT_STREQ(c.name, SyncFileMaskName(c.mask));
    std::unique_ptr<SyncFile> change = SyncFile::Create(local, remote, c.mask);
    ASSERT_TRUE(change);
    // typeid of the dereferenced pointer gives the dynamic class, since SyncFile is polymorphic.
    EXPECT_EQ(c.type, std::type_index(typeid(*change)));
    EXPECT_EQ(c.mask, change->mask());
    EXPECT_EQ(7, change->remote_device_id());
    EXPECT_EQ("/peer/Work", change->remote_root());
    EXPECT_EQ(2, change->local_tree_type());
    EXPECT_EQ(1, change->remote_tree_type());
    EXPECT_FALSE(change->quiet());
  }
}

TEST(SyncMaskTest, EveryOtherValueIsRefused) {
  MemoryTree local("aaaa", "/a", 0, 0);
  MemoryTree remote("bbbb", "/b", 3, 0);
  LogCapture log;
  // The sweep covers negatives, every byte value and 0x100, skipping only the listed masks.
  for (int mask = -2; mask <= 0x100; ++mask) {
    bool valid = false;
    for (const MaskCase& c : kValidMasks) valid = valid || c.mask == mask;
    if (valid) continue;
    SCOPED_TRACE(mask);
    EXPECT_FALSE(IsValidSyncMask(mask));
    EXPECT_EQ(nullptr, SyncFileMaskName(mask));
    EXPECT_EQ(nullptr, SyncFile::Create(local, remote, mask));
  }
  // The four values that a normal source file over a removed or directory
  // target never forms, and the rename pair's own mask.
  EXPECT_TRUE(log.Has(kLogError, "Invalid SyncMask(1d)"));
  EXPECT_TRUE(log.Has(kLogError, "Invalid SyncMask(21)"));
  EXPECT_TRUE(log.Has(kLogError, "Invalid SyncMask(30)"));
  // 0x6d must never be reported with the "Invalid mask :" wording, while 0x2d must be.
  EXPECT_FALSE(log.Has(kLogError, "Invalid mask : 6d"));
  EXPECT_TRUE(log.Has(kLogError, "Invalid mask : 2d"));
}

TEST(SyncMaskTest, DataConflictKeepsTheLargerUuidsVersionAtThePath) {
  struct Case {
    const char* local;
    const char* remote;
    // True when the local tree's version is expected to move aside, i.e. when its uuid compares
    // smaller.
    bool moves_local;
  } cases[] = {
      {"ab", "abc", true},    // a prefix is the smaller
      {"abc", "ab", false},
      {"ab", "ab", false},    // not smaller
      {"a\xff", "b", true},   // bytes compare unsigned
      {"\xff", "a", false},
  };
  // Traced: "ab" vs "abc" is smaller as a prefix, so local moves; equal uuids are not smaller, so
  // remote moves. "\xff" vs "a" compares 0xff against 0x61 unsigned, so local does not move,
  // though signed char would make it -1 and smaller.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " vs " + c.remote);
    MemoryTree local(c.local, "/l", 0, 0);
    MemoryTree remote(c.remote, "/r", 1, 0);
    std::unique_ptr<SyncFile> change =
        SyncFile::Create(local, remote, SYNC_FILE_FN_FN_CONFLICT_DATA);
    ASSERT_TRUE(change);
    if (c.moves_local) {
      // dynamic_cast gives non-null only when the object is of that conflict class or derives from
      // it.
      EXPECT_NE(nullptr, dynamic_cast<SyncFileFnFnConflictDataMvLocal*>(change.get()));
    } else {
      EXPECT_NE(nullptr, dynamic_cast<SyncFileFnFnConflictDataMvRemote*>(change.get()));
    }
  }
}

}  // namespace
}  // namespace qn

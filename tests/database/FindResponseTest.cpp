// A peer's file list, stored into the tree database of the peer's tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/PeerStoreFixture.h"
#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/DeviceRecord.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/FindResponseStore.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/database/TreeProvider.h"
#include "kernel/utils/Sync.h"

namespace qn {
namespace {

using namespace test;  // NOLINT: the fixture and its records

// Appends one regular-file entry with fixed metadata; only the path, usn and vector-clock counters
// vary between calls.
MsgStat* AddStat(MsgRemoteMeta* meta, const std::string& path, int64_t usn,
                 std::vector<int32_t> clock) {
  MsgStat* stat = meta->add_stats();
  stat->set_path(path);
  stat->set_type(FT_REG);
  stat->set_status(FS_NORMAL);
  stat->set_mtime(1000);
  stat->set_length(3);
  stat->set_usn(usn);
  stat->set_sha1("");
  stat->set_win_attr(0);
  stat->set_unix_attr(0644);
  stat->set_android_attr(0);
  for (int32_t c : clock) stat->add_vclock(c);
  stat->set_modifier("m");
  stat->set_time_stamp(1);
  return stat;
}

class FindResponseTest : public PeerStoreTest {
 protected:
  // The sync holds local tree A (device 0) and tree B of the peer device; answers are stored into
  // tree B's database, whose File table file_uri_ names.
  void SetUp() override {
    PeerStoreTest::SetUp();
    peer_ = AddDevice(kMate, "mate", true);
    sync_id_ = AddSyncRow(kSyncUuid, 1, 0, 3, -1);
    InsertTreeRow(sync_id_, 0, kTreeA, home_);       // position 1 seen from B
    InsertTreeRow(sync_id_, peer_, kTreeB, "/peer");  // the remote tree
    OpenTreeDb(kTreeB);
    file_uri_.reset(new Uri(GenTreeProviderFileUri(kTreeB)));
  }

  // The -1 sits where RowInt passes -99, which the tests show comes back when no row matches; -99
  // marks a missing path.
  int64_t MaxUsn() {
    return GetContentResolver()->QueryInt64(*file_uri_, "MAX(usn)", -1, nullptr);
  }

  int64_t RowInt(const std::string& path, const char* column) {
    Selection where("%s = ?", "path");
    where.BindString(path);
    return GetContentResolver()->QueryInt64WithSelection(*file_uri_, column, -99, &where);
  }

  int peer_ = 0;
  int sync_id_ = 0;
  std::unique_ptr<Uri> file_uri_;
};

TEST_F(FindResponseTest, UnknownTreeRecordedOnceAfterTheKnownTrees) {
  MsgRemoteMeta meta;
  meta.add_uuids(kTreeB);
  meta.add_uuids(kTreeNew);
  meta.add_uuids(kTreeA);
  AddStat(&meta, "/a", 1, {5, 7, 9});
  ASSERT_EQ(ERR_SUCCESS, StoreFindResponse(sync_id_, kTreeB, meta));
  // A tree uuid the database has not seen gets a tree row in this sync with status 3.
  EXPECT_EQ(3, TreeInt(kTreeNew, "status"));
  EXPECT_EQ(sync_id_, TreeInt(kTreeNew, "sync_id"));
  int trees = Count(kTreeUri);
  // Seen from B: B, A, then the new tree. The clock [B 5, new 7, A 9] is
  // stored as local 5 and remote [A 9, new 7].
  EXPECT_EQ(5, RowInt("/a", "local_vclock"));
  const char* projection[] = {"remote_vclock"};
  Selection where("%s = ?", "path");
  where.BindString("/a");
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(*file_uri_, projection, 1, &where, nullptr));
  ASSERT_TRUE(cursor->MoveToNext());
  // Two remote counters of 4 bytes each: A's 9 followed by the new tree's 7.
  ASSERT_EQ(8, cursor->GetBlobSize(0));
  const int32_t* remote = static_cast<const int32_t*>(cursor->GetBlob(0));
  EXPECT_EQ(9, remote[0]);
  EXPECT_EQ(7, remote[1]);
  cursor.reset();

  // Known now: no further row.
  ASSERT_EQ(ERR_SUCCESS, StoreFindResponse(sync_id_, kTreeB, meta));
  EXPECT_EQ(trees, Count(kTreeUri));
}

TEST_F(FindResponseTest, RowsBeyondOneBatchAreAllStoredInPlace) {
  // Two rows more than one batch holds, so the store must run over a batch boundary.
  const int kRows = kFindResponseBatchSize + 2;
  MsgRemoteMeta first;
  first.add_uuids(kTreeB);
  AddStat(&first, "/keep", 1, {1});
  ASSERT_EQ(ERR_SUCCESS, StoreFindResponse(sync_id_, kTreeB, first));
  int64_t keep_id = RowInt("/keep", "id");

  MsgRemoteMeta meta;
  meta.add_uuids(kTreeB);
  AddStat(&meta, "/keep", 2, {2});
  for (int i = 0; i < kRows - 1; ++i) AddStat(&meta, "/f" + std::to_string(i), 3 + i, {1});
  ASSERT_EQ(ERR_SUCCESS, StoreFindResponse(sync_id_, kTreeB, meta));
  EXPECT_EQ(kRows, Count(*file_uri_));
  // An entry whose path already exists updates its row in place, keeping the row id.
  EXPECT_EQ(keep_id, RowInt("/keep", "id"));
  EXPECT_EQ(2, RowInt("/keep", "usn"));
  // The last /f entry has usn 3 + (kRows - 2) = kRows + 1, the largest usn in the answer.
  EXPECT_EQ(kRows + 1, MaxUsn());
}

TEST_F(FindResponseTest, UnwrittenRowStopsTheWatermark) {
  MsgRemoteMeta first;
  first.add_uuids(kTreeB);
  AddStat(&first, "/x", 5, {1});
  ASSERT_EQ(ERR_SUCCESS, StoreFindResponse(sync_id_, kTreeB, first));

  // The second entry for /x was read with usn 5 but finds 10 when its
  // update runs: it is not written, and neither is anything after it.
  MsgRemoteMeta meta;
  meta.add_uuids(kTreeB);
  AddStat(&meta, "/x", 10, {2});
  AddStat(&meta, "/x", 11, {3});
  AddStat(&meta, "/y", 12, {1});
  // Storing stops at the first entry it cannot write and returns ERR_CONTENT; nothing after that
  // entry is stored.
  EXPECT_EQ(ERR_CONTENT, StoreFindResponse(sync_id_, kTreeB, meta));
  EXPECT_EQ(10, RowInt("/x", "usn"));
  EXPECT_EQ(-99, RowInt("/y", "usn"));
  // The usn watermark stays at the last row written, so no entry that was skipped is lost.
  EXPECT_EQ(10, MaxUsn());  // the next find asks from 10 and gets /x and /y again
}

TEST_F(FindResponseTest, BadInputRecordsNothing) {
  int trees = Count(kTreeUri);
  MsgRemoteMeta bad_uuid;
  bad_uuid.add_uuids(kTreeB);
  // One uuid that is not a uuid refuses the whole answer: no tree row and no file row.
  bad_uuid.add_uuids("../../etc");
  AddStat(&bad_uuid, "/a", 1, {1});
  EXPECT_NE(ERR_SUCCESS, StoreFindResponse(sync_id_, kTreeB, bad_uuid));
  EXPECT_EQ(trees, Count(kTreeUri));
  EXPECT_EQ(0, Count(*file_uri_));

  MsgRemoteMeta too_many;
  too_many.add_uuids(kTreeB);
  // kMaxPlaceholderTreesPerSync + 1 unknown uuids, one more than a sync may record, so the answer
  // is refused and adds no tree.
  for (int i = 0; i <= kMaxPlaceholderTreesPerSync; ++i) {
    // Each uuid is made distinct by the loop index, zero-padded to the final 12 digits.
    too_many.add_uuids(StringPrintf("99999999-0000-4000-8000-%012d", i));
  }
  EXPECT_EQ(ERR_CONTENT, StoreFindResponse(sync_id_, kTreeB, too_many));
  EXPECT_EQ(trees, Count(kTreeUri));

  MsgRemoteMeta bad_path;
  bad_path.add_uuids(kTreeB);
  // An entry whose path climbs out with ".." is skipped alone; the other entries are stored and
  // the call still succeeds.
  AddStat(&bad_path, "/../escape", 1, {1});
  AddStat(&bad_path, "/ok", 2, {1});
  EXPECT_EQ(ERR_SUCCESS, StoreFindResponse(sync_id_, kTreeB, bad_path));
  EXPECT_EQ(1, Count(*file_uri_));
  EXPECT_EQ(2, RowInt("/ok", "usn"));

  // A clock with more counters than the answer names trees is refused.
  MsgRemoteMeta long_clock;
  long_clock.add_uuids(kTreeB);
  AddStat(&long_clock, "/long", 3, {1, 2});
  AddStat(&long_clock, "/fits", 4, {1});
  EXPECT_EQ(ERR_SUCCESS, StoreFindResponse(sync_id_, kTreeB, long_clock));
  EXPECT_EQ(-99, RowInt("/long", "usn"));
  EXPECT_EQ(4, RowInt("/fits", "usn"));
}

}  // namespace
}  // namespace qn

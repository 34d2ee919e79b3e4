/*
 * Tests HistoryDataSource against a temporary store. Appends are written in batches, with one
 * observer notification per batch. The table is trimmed to its newest ids once it grows past its
 * threshold. Queries return rows newest time stamp first, filtered by a kind mask. Each fixture
 * test installs a capturing logger so purge messages can be checked, initialises the source and
 * cleans it up in teardown; a separate test runs with no store at all.
 */
#include "kernel/history/HistoryDataSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "utils/TempStore.h"
#include "kernel/utils/Log.h"

namespace qn {
namespace {

// Keeps the text of every log line so a test can search it with Has; level, file, line, time and
// thread are ignored.
class CaptureLogger : public ILogger {
 public:
  void Log(int /*level*/, const char* /*file*/, int /*line*/, const char* /*time_text*/,
           int /*thread_id*/, const char* text, int length) override {
    lines.emplace_back(text, length);
  }
  bool Has(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;
};

// Counts change notifications on the history table; the first test shows one notification per
// written batch.
class CountingObserver : public ContentObserver {
 public:
  void* GetChangeContext() override { return nullptr; }
  void OnHandleChange(void*) override { ++changes; }
  int changes = 0;
};

// Builds an added record whose source path and time stamp both come from |time_stamp|, so 42 gives
// "/f42"; the kind defaults to 0 and the destination to empty.
std::shared_ptr<HistoryInfo> Record(int64_t time_stamp, int backup_type = 0,
                                    const std::string& dst = "") {
  auto info = std::make_shared<HistoryInfo>();
  info->modifier = "laptop";
  info->tree_id = 3;
  info->backup_type = backup_type;
  info->srcpath = "/f" + std::to_string(time_stamp);
  info->dstpath = dst;
  info->time_stamp = time_stamp;
  info->code = HistoryInfo::kCodeAdded;
  return info;
}

// Counts table rows straight through the content resolver, independent of the count the source
// keeps in memory.
int64_t RowCount() {
  return GetContentResolver()->QueryInt64(kHistoryUri, "COUNT(*)", -1, nullptr);
}

class HistoryDataSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    SetLogger(&logger_);
    ASSERT_EQ(ERR_SUCCESS, source_.Initialize(nullptr));
  }
  // CleanUp runs before the logger is removed, so anything it logs is still captured.
  void TearDown() override {
    EXPECT_EQ(ERR_SUCCESS, source_.CleanUp());
    SetLogger(nullptr);
  }

  // Appends |n| records with time stamps first, first+1, ...
  void AppendRange(int64_t first, int n, int backup_type = 0) {
    std::vector<std::shared_ptr<HistoryInfo>> records;
    for (int i = 0; i < n; ++i) records.push_back(Record(first + i, backup_type));
    ASSERT_EQ(ERR_SUCCESS, source_.AppendHistories(records));
  }

  // Declared first, so the store is constructed before the source and destroyed after it, members
  // being destroyed in reverse order.
  TempStore store_;
  CaptureLogger logger_;
  HistoryDataSource source_;
};

TEST_F(HistoryDataSourceTest, BatchesOfFiveHundredAndNewestHeld) {
  CountingObserver counter;
  ASSERT_TRUE(GetContentResolver()->RegisterContentObserver(kHistoryUri, false, &counter));
  // Time stamps run backwards: the in-memory order follows them, not ids.
  std::vector<std::shared_ptr<HistoryInfo>> records;
  for (int i = 0; i < 1200; ++i) records.push_back(Record(5000 - i));
  EXPECT_EQ(ERR_SUCCESS, source_.AppendHistories(records));
  EXPECT_EQ(3, counter.changes);  // 500, 500, 200; no trim
  EXPECT_TRUE(GetContentResolver()->UnregisterContentObserver(kHistoryUri, &counter));
  EXPECT_EQ(1200, RowCount());
  // The in-memory count is capped at kReloadLimit although all 1200 rows are stored; the rows read
  // back are the newest stamps, 5000 down to 4001.
  ASSERT_EQ(HistoryDataSource::kReloadLimit, source_.GetCount());
  std::vector<HistoryInfo> out;
  EXPECT_EQ(ERR_SUCCESS, source_.QueryHistory(&out, 0, -1, 7));
  ASSERT_EQ(1000u, out.size());
  EXPECT_EQ(5000, out.front().time_stamp);
  EXPECT_EQ(4001, out.back().time_stamp);
}

TEST_F(HistoryDataSourceTest, TrimThresholds) {
  AppendRange(1, 1999);
  EXPECT_EQ(1999, RowCount());
  AppendRange(10000, 1);  // exactly 2000: no trim
  EXPECT_EQ(2000, RowCount());
  EXPECT_FALSE(logger_.Has("history items purged"));
  AppendRange(20000, 5);  // 2005 rows: the newest 1000 ids stay
  EXPECT_EQ(1000, RowCount());
  // 2005 rows minus the 1000 kept gives 1005 purged; the lowest kept id is 2005 - 1000 + 1 = 1006.
  EXPECT_TRUE(logger_.Has("1005 history items purged."));
  int64_t lowest = GetContentResolver()->QueryInt64(kHistoryUri, "MIN(id)", -1, nullptr);
  int64_t highest = GetContentResolver()->QueryInt64(kHistoryUri, "MAX(id)", -1, nullptr);
  EXPECT_EQ(2005, highest);
  EXPECT_EQ(1006, lowest);
  EXPECT_EQ(1000, source_.GetCount());
}

TEST_F(HistoryDataSourceTest, PurgeCountFromNineteenNinetyNine) {
  AppendRange(1, 1999);
  // Clearing the captured lines makes sure the purge message checked below comes from this append
  // alone.
  logger_.lines.clear();
  AppendRange(5000, 5);
  // 1999 + 5 = 2004 rows, so 1004 are purged.
  EXPECT_TRUE(logger_.Has("1004 history items purged."));
  EXPECT_EQ(1000, RowCount());
}

TEST_F(HistoryDataSourceTest, DestinationPathsAndKindBits) {
  std::vector<std::shared_ptr<HistoryInfo>> records = {
      Record(1, 0), Record(2, 1, "/moved"), Record(3, 2), Record(4, 7)};
  ASSERT_EQ(ERR_SUCCESS, source_.AppendHistories(records));
  // An empty destination is stored as an empty text, not NULL.
  EXPECT_EQ(0, GetContentResolver()->QueryInt(kHistoryUri, "COUNT(*)", -1,
                                             "%s IS NULL", "dstpath"));
  // A NULL destination in the table reads back as empty.
  ContentValues values;
  values.PutString("modifier", "m", false);
  values.PutInt("tree_id", 1);
  values.PutInt("backup_type", 0);
  values.PutString("srcpath", "/n", false);
  values.PutInt64("time_stamp", 5);
  values.PutInt("code", 2);
  values.PutInt("error", 0);
  // Inserted directly rather than through AppendHistories, so dstpath stays NULL; with stamp 5 it
  // is the newest row and comes first.
  ASSERT_GT(GetContentResolver()->Insert(kHistoryUri, values, 0), 0);

  std::vector<HistoryInfo> out;
  EXPECT_EQ(ERR_SUCCESS, source_.QueryHistory(&out, 0, -1, 7));
  ASSERT_EQ(5u, out.size());
  EXPECT_EQ(5, out[0].time_stamp);
  EXPECT_EQ("", out[0].dstpath);
  EXPECT_EQ("/moved", out[3].dstpath);
  // Kind bits: 0 -> 1, 1 -> 2, 2 and anything else -> 4.
  EXPECT_EQ(1, out[0].backup_type);
  EXPECT_EQ(4, out[1].backup_type);
  EXPECT_EQ(4, out[2].backup_type);
  EXPECT_EQ(2, out[3].backup_type);
  EXPECT_EQ(1, out[4].backup_type);
  EXPECT_EQ("laptop", out[4].modifier);
  EXPECT_EQ(3, out[4].tree_id);
  EXPECT_EQ("/f1", out[4].srcpath);
  EXPECT_EQ(HistoryInfo::kCodeAdded, out[4].code);
}

TEST_F(HistoryDataSourceTest, QueryOffsetLimitAndMask) {
  // Interleave sync-tree records (even stamps) with backup ones (odd).
  std::vector<std::shared_ptr<HistoryInfo>> records;
  for (int i = 1; i <= 100; ++i) records.push_back(Record(i, i % 2 == 0 ? 0 : 1));
  ASSERT_EQ(ERR_SUCCESS, source_.AppendHistories(records));

  std::vector<HistoryInfo> out;
  EXPECT_EQ(ERR_SUCCESS, source_.QueryHistory(&out, 10, 20, 1));
  ASSERT_EQ(20u, out.size());
  // Sync records newest first: 100, 98, ...; skip ten, take 80 down to 42.
  EXPECT_EQ(80, out.front().time_stamp);
  EXPECT_EQ(42, out.back().time_stamp);
  for (const HistoryInfo& info : out) EXPECT_EQ(1, info.backup_type);

  // Mask 2 takes the 50 odd-stamp backup rows and mask 3 takes both kinds. Limit 0 returns
  // nothing, and offset -1 returns everything here. Mask 4 matches nothing, since no record here
  // has kind 2.
  EXPECT_EQ(ERR_SUCCESS, source_.QueryHistory(&out, 0, -1, 2));
  EXPECT_EQ(50u, out.size());
  EXPECT_EQ(ERR_SUCCESS, source_.QueryHistory(&out, -1, -1, 3));
  EXPECT_EQ(100u, out.size());
  EXPECT_EQ(ERR_SUCCESS, source_.QueryHistory(&out, 0, 0, 3));
  EXPECT_EQ(0u, out.size());
  EXPECT_EQ(ERR_SUCCESS, source_.QueryHistory(&out, 0, -1, 4));
  EXPECT_EQ(0u, out.size());
}

TEST(HistoryDataSourceNoStoreTest, FailsCleanlyWithoutDatabase) {
  HistoryDataSource source;
  // With no TempStore, Initialize, AppendHistories and CleanUp each return ERR_GENERAL, and the
  // count stays 0.
  EXPECT_EQ(ERR_GENERAL, source.Initialize(nullptr));
  EXPECT_EQ(0, source.GetCount());
  EXPECT_EQ(ERR_GENERAL, source.AppendHistories({Record(1)}));
  EXPECT_EQ(ERR_GENERAL, source.CleanUp());
}

}  // namespace
}  // namespace qn

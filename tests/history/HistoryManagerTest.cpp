/*
 * Drives HistoryManager through a LibEventBase loop, first against a fake data source that records
 * each written batch and when it arrived, then against the real HistoryDataSource in a temporary
 * store. The fixture registers the manager with the loop, but each test starts the loop itself.
 * Appends are refused before Startup and after Shutdown. Records of one delay period are written
 * together, no sooner than kDelayMs after the first one, and Shutdown writes whatever is still
 * pending.
 */
#include "kernel/libevent/HistoryManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/history/HistoryDataSource.h"
#include "kernel/libevent/LibEventBase.h"
#include "utils/TempStore.h"

namespace qn {
namespace {

using Clock = std::chrono::steady_clock;

// Remembers every batch and when it arrived.
class FakeDataSource : public IHistoryDataSource {
 public:
  // Owned by the fixture, while the fake source only points at it; batches and times grow in step,
  // one entry per AppendHistories call, guarded by mutex.
  struct Shared {
    std::mutex mutex;
    std::vector<std::vector<HistoryInfo>> batches;
    std::vector<Clock::time_point> times;
    int initialized = 0;
    int cleaned = 0;
  };
  explicit FakeDataSource(Shared* shared) : shared_(shared) {}

  err_t QueryHistory(std::vector<HistoryInfo>* out, int, int, int) override {
    out->clear();
    return ERR_SUCCESS;
  }
  err_t AppendHistories(const std::vector<std::shared_ptr<HistoryInfo>>& records) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::vector<HistoryInfo> batch;
    // Copies each record's value, so the stored batch does not depend on the shared pointers the
    // manager passed in.
    for (const auto& record : records) batch.push_back(*record);
    shared_->batches.push_back(batch);
    shared_->times.push_back(Clock::now());
    return ERR_SUCCESS;
  }
  err_t Initialize(ILibEventBase*) override {
    ++shared_->initialized;
    return ERR_SUCCESS;
  }
  err_t CleanUp() override {
    ++shared_->cleaned;
    return ERR_SUCCESS;
  }

 private:
  Shared* shared_;
};

// The manager's write delay in milliseconds; the timing check below allows 20 ms of slack beneath
// it.
constexpr int kDelayMs = 300;

class HistoryManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(ERR_SUCCESS, manager_.SetDataSource(std::make_unique<FakeDataSource>(&shared_)));
    loop_.RegisterVirtualServer(&manager_);
  }
  void TearDown() override { loop_.Shutdown(); }

  size_t BatchCount() {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    return shared_.batches.size();
  }

  // Declared before manager_, so it is destroyed after the manager whose fake source points here;
  // loop_ is destroyed first of the three.
  FakeDataSource::Shared shared_;
  HistoryManager manager_{kDelayMs};
  LibEventBase loop_;
};

TEST_F(HistoryManagerTest, AppendBeforeStartAnswers39AndStoresNothing) {
  EXPECT_EQ(ERR_LIBEVENT, manager_.AppendHistory("pc", 1, 0, 5, "/a", 0, 1, nullptr, false));
  std::vector<HistoryInfo> out;
  EXPECT_EQ(ERR_LIBEVENT, manager_.QueryHistory(&out, 0, -1, 7));
  // Startup calls the source's Initialize once, even though both earlier calls were refused; the
  // shutdown with nothing queued then writes no batch.
  ASSERT_EQ(ERR_SUCCESS, loop_.Startup());
  loop_.Shutdown();
  EXPECT_EQ(0u, BatchCount());
  EXPECT_EQ(1, shared_.initialized);
}

TEST_F(HistoryManagerTest, RecordsOfOnePeriodGoOutInOneDelayedBatch) {
  ASSERT_EQ(ERR_SUCCESS, loop_.Startup());
  Clock::time_point first = Clock::now();
  // code, is_dir -> stored code
  EXPECT_EQ(ERR_SUCCESS, manager_.AppendHistory("pc", 1, 0, 10, "/dir", 0, 1, nullptr, true));
  EXPECT_EQ(ERR_SUCCESS, manager_.AppendHistory("pc", 1, 1, 11, "/f", 0, 1, nullptr, false));
  EXPECT_EQ(ERR_SUCCESS, manager_.AppendHistory("pc", 2, 2, 12, "/old", 3, 4, "/new", true));
  EXPECT_EQ(0u, BatchCount());

  // Polls at most 100 times at 20 ms, about 2 s, for the delayed write.
  for (int i = 0; i < 100 && BatchCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(1u, BatchCount());
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(shared_.times[0] - first);
  // With kDelayMs at 300, the batch must arrive no earlier than 280 ms after the first append.
  EXPECT_GE(waited.count(), kDelayMs - 20);

  const std::vector<HistoryInfo>& batch = shared_.batches[0];
  ASSERT_EQ(3u, batch.size());
  EXPECT_EQ(5, batch[0].code);
  // A null destination path comes back as an empty string.
  EXPECT_EQ("", batch[0].dstpath);
  EXPECT_EQ(1, batch[1].code);
  EXPECT_EQ(1, batch[1].backup_type);
  EXPECT_EQ(4, batch[2].code);  // is_dir changes only a create
  EXPECT_EQ("/new", batch[2].dstpath);
  EXPECT_EQ(3, batch[2].error);
  EXPECT_EQ(2, batch[2].tree_id);
  EXPECT_EQ(12, batch[2].time_stamp);

  // The first record after a write schedules the next one.
  EXPECT_EQ(ERR_SUCCESS, manager_.AppendHistory("pc", 1, 0, 13, "/g", 0, 2, nullptr, false));
  for (int i = 0; i < 100 && BatchCount() == 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(2u, BatchCount());
  EXPECT_EQ("/g", shared_.batches[1][0].srcpath);
}

TEST_F(HistoryManagerTest, PendingRecordsAreWrittenWhenTheLoopStops) {
  ASSERT_EQ(ERR_SUCCESS, loop_.Startup());
  EXPECT_EQ(ERR_SUCCESS, manager_.AppendHistory("pc", 1, 0, 10, "/a", 0, 2, nullptr, false));
  EXPECT_EQ(ERR_SUCCESS, manager_.AppendHistory("pc", 1, 0, 11, "/b", 0, 3, nullptr, false));
  // Shutdown writes both pending records at once as a single batch instead of waiting out the
  // delay.
  loop_.Shutdown();
  ASSERT_EQ(1u, BatchCount());
  EXPECT_EQ(2u, shared_.batches[0].size());
  // After the stop nothing is queued any more.
  EXPECT_EQ(ERR_LIBEVENT, manager_.AppendHistory("pc", 1, 0, 12, "/c", 0, 2, nullptr, false));
  // The manager's CleanUp reaches the source's CleanUp exactly once.
  EXPECT_EQ(ERR_SUCCESS, manager_.CleanUp());
  EXPECT_EQ(1, shared_.cleaned);
}

TEST(HistoryManagerStoreTest, QueryShowsARecordOnlyAfterItsFlush) {
  TempStore store;
  HistoryManager manager(kDelayMs);
  // The real source stores into the TempStore; QueryHistory reads what has been stored, so a
  // queued record is invisible until its delayed write.
  EXPECT_EQ(ERR_SUCCESS, manager.SetDataSource(std::make_unique<HistoryDataSource>()));
  LibEventBase loop;
  loop.RegisterVirtualServer(&manager);
  ASSERT_EQ(ERR_SUCCESS, loop.Startup());

  // The backup_type argument 1 is expected back as HistoryInfo::kKindBackupSrc.
  ASSERT_EQ(ERR_SUCCESS, manager.AppendHistory("pc", 4, 1, 1000, "/x", 0, 1, nullptr, false));
  std::vector<HistoryInfo> out;
  ASSERT_EQ(ERR_SUCCESS, manager.QueryHistory(&out, 0, -1, 7));
  EXPECT_TRUE(out.empty());

  // Re-queries every 20 ms, for at most about 2 s, until the flush has stored the record.
  for (int i = 0; i < 100 && out.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ERR_SUCCESS, manager.QueryHistory(&out, 0, -1, 7));
  }
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("/x", out[0].srcpath);
  EXPECT_EQ(HistoryInfo::kKindBackupSrc, out[0].backup_type);
  // The kind mask is handed through.
  ASSERT_EQ(ERR_SUCCESS, manager.QueryHistory(&out, 0, -1, HistoryInfo::kKindSync));
  EXPECT_TRUE(out.empty());

  loop.Shutdown();
  EXPECT_EQ(ERR_SUCCESS, manager.CleanUp());
}

}  // namespace
}  // namespace qn

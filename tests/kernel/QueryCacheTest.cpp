#include "kernel/QueryCache.h"

#include <zmq.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/utils/Backup.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace test {
namespace {

class ListListener : public IEventListener {
 public:
  void OnSyncListChanged() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++syncs_;
    changed_.notify_all();
  }
  void OnBackupListChanged() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++backups_;
    changed_.notify_all();
  }
  // Waits (at most 5 s) for |count| events of each list; the sync-list
  // count then.
  int WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5),
                      [&] { return syncs_ >= count && backups_ >= count; });
    return syncs_;
  }
  int syncs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return syncs_;
  }
  int backups() {
    std::lock_guard<std::mutex> lock(mutex_);
    return backups_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int syncs_ = 0;
  int backups_ = 0;
};

class QueryCacheTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    InitGlobalContext();
    exit_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PUB, 0));
    ASSERT_EQ(ERR_SUCCESS, exit_->Bind(kExitUri));
    GetEventNotifier()->SetListener(&listener_);
    cache_.reset(new QueryCache);
    cache_->set_clock([this] { return now_.load(); });
  }
  void TearDown() override {
    zmq_send(exit_->handle(), "", 0, 0);
    cache_->Shutdown();
    cache_.reset();
    exit_.reset();
    GetEventNotifier()->SetListener(nullptr);
    CleanupGlobalContext();
    TreeStoreTest::TearDown();
  }

  std::vector<int> SyncIds() {
    std::vector<SyncInfo> infos;
    EXPECT_EQ(ERR_SUCCESS, cache_->QuerySyncInfo(&infos));
    std::vector<int> ids;
    for (const SyncInfo& info : infos) ids.push_back(info.sync_id);
    return ids;
  }

  std::atomic<int64_t> now_{1000000};
  ListListener listener_;
  std::unique_ptr<ZmqSocket> exit_;
  std::unique_ptr<QueryCache> cache_;
};

// The start rebuilds and tells the listener once; a burst of table changes
// within 500 ms is put off and then makes one rebuild, which the listener
// hears of; a clock that goes back does not hold the cache back.
TEST_F(QueryCacheTest, BurstOfChangesIsOneRebuildAndTheListenerIsTold) {
  int first = NewSync("before");
  std::string root = MakeDir("before");
  SyncTree first_tree;
  ASSERT_EQ(ERR_SUCCESS, first_tree.Create(first, root));
  ASSERT_EQ(ERR_SUCCESS, cache_->Startup());
  EXPECT_EQ(std::vector<int>{first}, SyncIds());  // built on the starting thread
  ASSERT_EQ(1, listener_.WaitFor(1));
  EXPECT_EQ(1, listener_.backups());

  // A burst of syncs and trees, all within the interval: nothing yet.
  std::vector<int> expected = {first};
  for (int i = 0; i < 5; ++i) {
    int sync_id = NewSync("s" + std::to_string(i));
    SyncTree tree;
    ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, MakeDir("t" + std::to_string(i))));
    expected.push_back(sync_id);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1, listener_.syncs());
  EXPECT_EQ(std::vector<int>{first}, SyncIds());

  // Once 500 ms have passed on the cache's clock: one rebuild for them all.
  now_ += 501;
  ASSERT_EQ(2, listener_.WaitFor(2));
  EXPECT_EQ(expected, SyncIds());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(2, listener_.syncs());
  EXPECT_EQ(2, listener_.backups());

  // The clock set back an hour: the next change still rebuilds at once.
  now_ -= 3600 * 1000;
  QueryCache::RequestUpdate();
  EXPECT_EQ(3, listener_.WaitFor(3));
}

TEST_F(QueryCacheTest, BackupsAndSyncsAreKeptApart) {
  int sync_id = NewSync("plain");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, MakeDir("plain")));
  Backup backup;
  ASSERT_EQ(ERR_SUCCESS, backup.Create("backup", MakeDir("source")));
  int bare = NewSync("without trees");
  ASSERT_EQ(ERR_SUCCESS, cache_->Startup());

  EXPECT_EQ(std::vector<int>{sync_id}, SyncIds());  // the sync without trees is left out
  SyncInfo info;
  EXPECT_EQ(ERR_SYNC_NOENT, cache_->QuerySyncInfo(backup.id(), &info));
  EXPECT_EQ(ERR_SYNC_NOENT, cache_->QuerySyncInfo(bare, &info));
  ASSERT_EQ(ERR_SUCCESS, cache_->QuerySyncInfo(sync_id, &info));
  EXPECT_EQ("plain", info.sync_name);
  BackupInfo backup_info;
  ASSERT_EQ(ERR_SUCCESS, cache_->QueryBackupInfo(backup.id(), &backup_info));
  EXPECT_EQ(backup.id(), backup_info.backup_id);
  EXPECT_EQ(ERR_SYNC_NOENT, cache_->QueryBackupInfo(sync_id, &backup_info));
  std::vector<BackupInfo> backups;
  ASSERT_EQ(ERR_SUCCESS, cache_->QueryBackupInfo(&backups));
  EXPECT_EQ(1u, backups.size());
}

}  // namespace
}  // namespace test
}  // namespace qn

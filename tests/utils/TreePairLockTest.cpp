// The tree-pair lock set and the sync requests kept while a lock is held:
// the set's bookkeeping, the process-wide set issuing what it kept, and
// requests racing the holder that lets the lock go.
#include "kernel/utils/TreePairLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qn {
namespace {

using Kept = std::vector<KeptSync>;

TEST(TreePairLockSetTest, LocksAreOrderedPairsAndNotReentrant) {
  TreePairLockSet set;
  EXPECT_TRUE(set.TryLock(3, 7));
  EXPECT_FALSE(set.TryLock(3, 7));  // also for the holder itself
  EXPECT_TRUE(set.TryLock(7, 3));
  EXPECT_TRUE(set.TryLock(3, 3));  // the tree's writer lock is its own
  EXPECT_TRUE(set.Unlock(3, 7).empty());
  EXPECT_TRUE(set.TryLock(3, 7));
  EXPECT_TRUE(set.Unlock(5, 5).empty());  // never locked: nothing changes
  EXPECT_FALSE(set.TryLock(3, 3));
}

TEST(TreePairLockSetTest, ARequestThatFindsTheLockHeldIsKeptOncePerPairUntilItGoes) {
  TreePairLockSet set;
  // A free lock is taken and keeps nothing.
  EXPECT_TRUE(set.TryLockOrKeep(1, 2, KeptSync{1, 2, false}));
  // Held: kept, and a second request of the pair only adds its manual flag.
  EXPECT_FALSE(set.TryLockOrKeep(1, 2, KeptSync{1, 2, false}));
  EXPECT_FALSE(set.TryLockOrKeep(1, 2, KeptSync{1, 2, true}));
  EXPECT_FALSE(set.TryLockOrKeep(1, 2, KeptSync{1, 2, false}));
  // Another lock keeps its own requests.
  EXPECT_TRUE(set.TryLock(1, 1));
  EXPECT_TRUE(set.Keep(1, 1, KeptSync{1, 4, false}));
  EXPECT_TRUE(set.Keep(1, 1, KeptSync{1, 3, false}));
  // Keeping on a free lock keeps nothing: the caller issues at once.
  EXPECT_FALSE(set.Keep(9, 9, KeptSync{9, 2, false}));

  EXPECT_EQ((Kept{{1, 2, true}}), set.Unlock(1, 2));
  EXPECT_EQ((Kept{{1, 3, false}, {1, 4, false}}), set.Unlock(1, 1));
  // Handed back once: the next holder starts with nothing kept.
  EXPECT_TRUE(set.TryLock(1, 2));
  EXPECT_TRUE(set.Unlock(1, 2).empty());
  EXPECT_TRUE(set.Unlock(1, 2).empty());
  EXPECT_TRUE(set.Unlock(9, 9).empty());
}

// The process-wide set with a recording issuer in place of the router.
class TreePairLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetKeptSyncIssuer([this](const KeptSync& sync) {
      std::lock_guard<std::mutex> lock(mutex_);
      issued_.push_back(sync);
    });
  }
  void TearDown() override { SetKeptSyncIssuer(nullptr); }

  Kept Issued() {
    std::lock_guard<std::mutex> lock(mutex_);
    Kept issued;
    issued.swap(issued_);
    return issued;
  }

  std::mutex mutex_;
  Kept issued_;
};

TEST_F(TreePairLockTest, KeptRequestsAreIssuedWhenTheLockGoes) {
  ASSERT_TRUE(TryLock(11, 12));  // a transfer of the peer holds the pair
  EXPECT_FALSE(TryLockOrKeepSync(11, 12, false));
  EXPECT_FALSE(TryLockOrKeepSync(11, 12, false));
  EXPECT_TRUE(Issued().empty());
  Unlock(11, 12);
  EXPECT_EQ((Kept{{11, 12, false}}), Issued());
  // The pair is free: the next request takes it and nothing is kept.
  ASSERT_TRUE(TryLockOrKeepSync(11, 12, true));
  Unlock(11, 12);
  EXPECT_TRUE(Issued().empty());

  // Kept with the tree's writer lock, issued when the writer lets it go;
  // kept with a free lock, issued at once.
  ASSERT_TRUE(TryLock(11, 11));
  KeepSync(11, 11, 11, 12, true);
  EXPECT_TRUE(Issued().empty());
  Unlock(11, 11);
  EXPECT_EQ((Kept{{11, 12, true}}), Issued());
  KeepSync(11, 11, 11, 13, false);
  EXPECT_EQ((Kept{{11, 13, false}}), Issued());

  // Without an issuer (the kernel not started) a kept request is dropped.
  SetKeptSyncIssuer(nullptr);
  ASSERT_TRUE(TryLock(11, 12));
  EXPECT_FALSE(TryLockOrKeepSync(11, 12, false));
  Unlock(11, 12);
  EXPECT_TRUE(TryLock(11, 12));
  Unlock(11, 12);
  EXPECT_TRUE(Issued().empty());
}

// A request that meets the lock just as its holder lets it go either takes
// the lock or is issued: none is lost between the two.
TEST_F(TreePairLockTest, NoRequestIsLostWhileTheHolderLetsGo) {
  constexpr int kRounds = 2000;
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::thread holder([&] {
    while (!stop.load()) {
      if (TryLock(21, 22)) Unlock(21, 22);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    if (TryLockOrKeepSync(21, 22, false)) {
      ++taken;
      Unlock(21, 22);
    } else {
      // Each kept request is issued before the next one can be kept, since
      // the holder lets go of the lock between any two of its rounds.
      while (!TryLock(21, 22)) std::this_thread::yield();
      Unlock(21, 22);
    }
  }
  stop = true;
  holder.join();
  EXPECT_EQ(kRounds, taken.load() + static_cast<int>(Issued().size()));
}

}  // namespace
}  // namespace qn

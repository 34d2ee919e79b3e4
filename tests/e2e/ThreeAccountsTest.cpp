// Three devices of three accounts, each a kernel_driver process in a network
// namespace of its own on one private LAN. Two of them hear of each other
// through a sync that the third shared with both, then share with each
// other directly.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/ThreeAccountsTest.h"

namespace qn {
namespace {

// A shares a sync with B and with C. B hears of C through it (a plain
// record, which binds no address of C on B and of which B keeps no tree of
// the sync); then C shares a sync of its
// own with B, as a user would: B takes the offer, and C's file reaches B.
TEST_F(ThreeAccountsTest, DevicesThatMetThroughAThirdsSyncShareWithEachOther) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(device_[i]->Start()) << Logs();
  }
  const std::string docs = device_[kA]->Command("create docs " + Base(kA) + "/docs");
  ASSERT_EQ(0u, docs.rfind("OK create sync=1", 0)) << docs << Logs();
  std::string answer = Share(kA, 1, kB, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();
  answer = Share(kA, 1, kC, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();

  // C joins the shared sync; B learns of C through it, and keeps no tree of
  // C: only A, the creator, knows whom it granted the sync.
  const int docs_on_b = device_[kB]->SyncId(Field(docs, "uuid"));
  const int docs_on_c = device_[kC]->SyncId(Field(docs, "uuid"));
  ASSERT_NE(0, docs_on_b) << Logs();
  ASSERT_NE(0, docs_on_c) << Logs();
  const std::string tree_c = Join(kC, docs_on_c, Base(kC) + "/docs");
  ASSERT_NE("", tree_c) << Logs();
  ASSERT_TRUE(HearsOfThroughShare(kB, kC, Field(docs, "uuid"))) << Logs();
  EXPECT_FALSE(ListsOtherTree(kB, docs_on_b, tree_c)) << Logs();

  // C shares its own sync with B.
  const std::string photos = device_[kC]->Command("create photos " + Base(kC) + "/photos");
  ASSERT_EQ(0u, photos.rfind("OK create sync=", 0)) << photos << Logs();
  const int photos_on_c = std::stoi(Field(photos, "sync"));
  answer = Share(kC, photos_on_c, kB, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();

  const int photos_on_b = device_[kB]->SyncId(Field(photos, "uuid"));
  ASSERT_NE(0, photos_on_b) << Logs();
  ASSERT_NE("", Join(kB, photos_on_b, Base(kB) + "/photos")) << Logs();
  EXPECT_TRUE(Arrives(kC, photos_on_c, kB, photos_on_b, "photos/from-carol.txt", "carol's photo\n"))
      << Logs();
}

}  // namespace
}  // namespace qn

// Three devices of three accounts, each a kernel_driver process in a network
// namespace of its own on one private LAN. Two of them hear of each other
// through a sync that the third shared with both, then share with each
// other directly; and the two members of a shared sync, one removed by its
// creator and one gone by itself, are invited again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// C created T and shared it with B, and received S from A. C moves to a new
// address while files are written on every side, and what it sends from
// there is refused. B's user enters C's new address in the address dialog,
// and A's user shares S with C again at its new address: each time the
// files of the cut move both ways at once, with no pass asked for (the
// periodic one comes every 600 s).
TEST_F(ThreeAccountsTest, APartnerWhoMovedIsTakenBackByAnEnteredAddressOrAShare) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(device_[i]->Start()) << Logs();
  }
  const std::string photos = device_[kC]->Command("create photos " + Base(kC) + "/photos");
  ASSERT_EQ(0u, photos.rfind("OK create sync=", 0)) << photos << Logs();
  const int t_on_c = std::stoi(Field(photos, "sync"));
  std::string answer = Share(kC, t_on_c, kB, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();
  const int t_on_b = device_[kB]->SyncId(Field(photos, "uuid"));
  ASSERT_NE(0, t_on_b) << Logs();
  ASSERT_NE("", Join(kB, t_on_b, Base(kB) + "/photos")) << Logs();

  const std::string docs = device_[kA]->Command("create docs " + Base(kA) + "/docs");
  ASSERT_EQ(0u, docs.rfind("OK create sync=", 0)) << docs << Logs();
  const int s_on_a = std::stoi(Field(docs, "sync"));
  answer = Share(kA, s_on_a, kC, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();
  const int s_on_c = device_[kC]->SyncId(Field(docs, "uuid"));
  ASSERT_NE(0, s_on_c) << Logs();
  ASSERT_NE("", Join(kC, s_on_c, Base(kC) + "/docs")) << Logs();
  ASSERT_TRUE(Arrives(kC, t_on_c, kB, t_on_b, "photos/before.txt", "before the move\n")) << Logs();
  ASSERT_TRUE(Arrives(kA, s_on_a, kC, s_on_c, "docs/before.txt", "before the move\n")) << Logs();

  // C is away and comes back at another address; every side wrote meanwhile.
  ASSERT_TRUE(device_[kC]->Stop()) << Logs();
  WriteFile(Base(kB) + "/photos/from-b.txt", "written on B while C was away\n");
  WriteFile(Base(kA) + "/docs/from-a.txt", "written on A while C was away\n");
  WriteFile(Base(kC) + "/photos/from-c.txt", "written on C while it was away\n");
  WriteFile(Base(kC) + "/docs/from-c.txt", "written on C while it was away\n");
  ASSERT_TRUE(lan_->Readdress(kC, 50)) << Logs();
  moved_to_[kC] = "10.77.0.50";
  ASSERT_TRUE(device_[kC]->Start()) << Logs();
  const std::string info = device_[kC]->Command("info");
  const std::string discover_port = Field(info, "discover");
  ASSERT_NE("", discover_port) << info;

  // Files move by themselves from here: nobody asks for a pass.
  auto holds = [&](int i, const std::string& path, const std::string& content) {
    return WaitUntil([&] { return ReadWhole(Base(i) + "/" + path) == content; },
                     kDeviceWaitLimit, kDevicePoll);
  };

  // C created T: B's user takes it back by its address.
  answer = device_[kB]->Command("peers " + Ip(kC) + " " + discover_port);
  ASSERT_EQ("OK peers", answer) << answer << Logs();
  EXPECT_TRUE(holds(kB, "photos/from-c.txt", "written on C while it was away\n")) << Logs();
  EXPECT_TRUE(holds(kC, "photos/from-b.txt", "written on B while C was away\n")) << Logs();

  // C received S: A's user shares it with C again where C is now.
  answer = Share(kA, s_on_a, kC, 3);
  ASSERT_EQ("OK share", answer) << answer << Logs();
  EXPECT_TRUE(holds(kA, "docs/from-c.txt", "written on C while it was away\n")) << Logs();
  EXPECT_TRUE(holds(kC, "docs/from-a.txt", "written on A while C was away\n")) << Logs();
}

// A shares a sync with B and C, and both give it a folder. A ends B's
// share, and C leaves the sync; A writes a file meanwhile and then shares
// the sync with both again. Each sees it offered anew, with A's tree, gives
// it a new folder, and every file arrives there, the one written while it
// was away too.
TEST_F(ThreeAccountsTest, MembersRemovedOrGoneAndInvitedAgainGetEveryFile) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(device_[i]->Start()) << Logs();
  }
  const int kMembers[] = {kB, kC};
  WriteFile(Base(kA) + "/docs/before.txt", "written first\n");
  const std::string docs = device_[kA]->Command("create docs " + Base(kA) + "/docs");
  ASSERT_EQ(0u, docs.rfind("OK create sync=1", 0)) << docs << Logs();
  const std::string uuid = Field(docs, "uuid");
  std::string tree_of[3];
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::vector<std::string>& words : TreeLines(kA, 1)) {
      if (words[4] == "local=1") tree_of[kA] = words[3];
    }
    return !tree_of[kA].empty();
  }, kDeviceWaitLimit, kDevicePoll))
      << Logs();
  int docs_on[3] = {1, 0, 0};
  for (int m : kMembers) {
    std::string answer = Share(kA, 1, m, 3);
    ASSERT_EQ("OK share", answer) << answer << Logs();
    docs_on[m] = device_[m]->SyncId(uuid);
    ASSERT_NE(0, docs_on[m]) << Logs();
    tree_of[m] = Join(m, docs_on[m], Base(m) + "/docs");
    ASSERT_NE("", tree_of[m]) << Logs();
  }
  for (int m : kMembers) {
    ASSERT_TRUE(Holds(m, docs_on[m], "docs/before.txt", "written first\n", kA, 1)) << Logs();
  }

  // A ends B's share; C leaves the sync. A drops their trees, B keeps the
  // sync as disconnected, C no longer lists it.
  const int b_on_a = DeviceOfTree(kA, 1, tree_of[kB]);
  ASSERT_NE(0, b_on_a) << Logs();
  std::string answer = device_[kA]->Command("unshare " + std::to_string(b_on_a) + " 1");
  ASSERT_EQ("OK unshare", answer) << answer << Logs();
  answer = device_[kC]->Command("destroy " + std::to_string(docs_on[kC]));
  ASSERT_EQ("OK destroy", answer) << answer << Logs();
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> on_b = SyncLine(kB, uuid);
    return !ListsOtherTree(kA, 1, tree_of[kB]) && !ListsOtherTree(kA, 1, tree_of[kC]) &&
           on_b.size() > 4 && on_b[4] == "perm=5" && SyncLine(kC, uuid).empty();
  }, kDeviceWaitLimit, kDevicePoll))
      << Logs();
  WriteFile(Base(kA) + "/docs/while-away.txt", "written while they were away\n");

  // Invited again, each sees the sync offered with A's tree and joins it.
  for (int m : kMembers) {
    answer = Share(kA, 1, m, 3);
    ASSERT_EQ("OK share", answer) << answer << Logs();
  }
  bool offered[3] = {true, false, false};
  for (int m : kMembers) {
    SCOPED_TRACE(m == kB ? "B, removed by A" : "C, gone by itself");
    offered[m] = WaitUntil([&] {
      const std::vector<std::string> line = SyncLine(m, uuid);
      if (line.size() < 5 || line[4] != "perm=3") return false;
      docs_on[m] = std::stoi(line[1]);
      return ListsOtherTree(m, docs_on[m], tree_of[kA]);
    }, kDeviceWaitLimit, kDevicePoll);
    EXPECT_TRUE(offered[m]) << Logs();
  }
  ASSERT_TRUE(offered[kB] && offered[kC]);
  for (int m : kMembers) {
    SCOPED_TRACE(m == kB ? "B, removed by A" : "C, gone by itself");
    std::filesystem::create_directories(Base(m) + "/again");
    ASSERT_NE("", Join(m, docs_on[m], Base(m) + "/again")) << Logs();
  }
  for (int m : kMembers) {
    SCOPED_TRACE(m == kB ? "B, removed by A" : "C, gone by itself");
    EXPECT_TRUE(Holds(m, docs_on[m], "again/before.txt", "written first\n", kA, 1)) << Logs();
    EXPECT_TRUE(Holds(m, docs_on[m], "again/while-away.txt", "written while they were away\n",
                      kA, 1))
        << Logs();
  }
}

}  // namespace
}  // namespace qn

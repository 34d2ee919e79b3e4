// The remote preview: a peer's tree fetched page by page from a stand-in
// peer on 127.0.0.1, then one folder listed from the stored copy and this
// device's own tree.
#include "kernel/RemoteListing.h"

#include <gtest/gtest.h>
#include <zmq.h>

#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "database/PeerStoreFixture.h"
#include "kernel/utils/ErrorResponse.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "utils/FakeFindPeer.h"

namespace qn {
namespace test {
namespace {

class RemoteListingTest : public PeerStoreTest {
 protected:
  void SetUp() override {
    PeerStoreTest::SetUp();
    InitGlobalContext();
    mate_ = AddDevice(kMate, "mate", true);
    sync_id_ = AddSyncRow(kSyncUuid, 1, mate_, 3, -1);
    remote_ = InsertTreeRow(sync_id_, mate_, kTreeB, "/mate");
    OpenTreeDb(kTreeB);
  }
  void TearDown() override {
    CleanupGlobalContext();
    PeerStoreTest::TearDown();
  }

  void SetRoutePort(int port) {
    ContentValues values;
    values.PutInt("route_port", port);
    GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", mate_);
  }

  void AddLocalRow(const std::string& path, int type, int64_t length) {
    InsertFileRowOf(kTreeA, path, 1, type, length);
  }

  // name -> (type, length)
  std::map<std::string, std::pair<int, int64_t>> List(const std::string& path,
                                                      err_t expected = ERR_SUCCESS) {
    std::vector<FileMeta> files;
    EXPECT_EQ(expected, ListSync(sync_id_, path, &files)) << path;
    std::map<std::string, std::pair<int, int64_t>> out;
    for (const FileMeta& meta : files) {
      EXPECT_TRUE(out.emplace(meta.name, std::make_pair(meta.type, meta.length)).second)
          << "listed twice: " << meta.name;
    }
    return out;
  }

  int mate_ = 0;
  int sync_id_ = 0;
  int remote_ = 0;
};

typedef std::map<std::string, std::pair<int, int64_t>> Listing;

TEST_F(RemoteListingTest, ListsOneFolderFromBothSidesAfterPagingThePeer) {
  std::vector<Row> rows = {
      {"/a.txt", 1, 1, 3},      {"/b", 2, 2, 0},         {"/b/c.txt", 3, 1, 4},
      {"/d.txt", 4, 1, 9},      {"/it's", 5, 2, 0},      {"/it's/q", 6, 1, 1},
      {"/a_", 7, 2, 0},         {"/ab", 8, 2, 0},        {"/ab/no", 9, 1, 1},
      {"/A_", 10, 2, 0},        {"/A_/no", 11, 1, 1},    {"/a_/yes", 12, 1, 2},
      {"/b0", 13, 1, 1},        {"/b/deep/no", 14, 1, 1},
  };
  FakeFindPeer peer("127.0.0.1", 0, rows, 5);
  ASSERT_TRUE(peer.bound());
  SetRoutePort(peer.port());
  AddIp(mate_, "127.0.0.1", -1);
  // This device's own tree of the sync.
  InsertTreeRow(sync_id_, 0, kTreeA, MakeDir("mine"));
  OpenTreeDb(kTreeA);
  AddLocalRow("/d.txt", 1, 1);
  AddLocalRow("/e.txt", 1, 2);
  AddLocalRow("/b/local.txt", 1, 7);

  EXPECT_EQ((Listing{{"a.txt", {0, 3}}, {"b", {1, 0}}, {"d.txt", {0, 9}}, {"e.txt", {0, 2}},
                     {"it's", {1, 0}}, {"a_", {1, 0}}, {"ab", {1, 0}}, {"A_", {1, 0}},
                     {"b0", {0, 1}}}),
            List("/"));
  // Pages of five, then the empty page; the copy is stamped.
  EXPECT_EQ((std::vector<int64_t>{0, 5, 10, 14}), peer.sinces());
  EXPECT_NE(-1, TreeInt(kTreeB, "last_find"));
  // Folders are exact byte ranges: no pattern characters, no case folding.
  // Only entries with a row of their own directly inside the folder.
  EXPECT_EQ((Listing{{"c.txt", {0, 4}}, {"local.txt", {0, 7}}}), List("/b"));
  EXPECT_EQ((Listing{{"q", {0, 1}}}), List("/it's"));
  EXPECT_EQ((Listing{{"yes", {0, 2}}}), List("/a_"));
  // Each later listing costs one exchange with an empty page.
  EXPECT_EQ(14, peer.sinces().back());
}

TEST_F(RemoteListingTest, RefusalsAndUnreachablePeers) {
  std::vector<FileMeta> files;
  int own = AddSyncRow(kTreeNew, 1, 0, 3, -1);
  EXPECT_EQ(ERR_SYNC_NOENT, ListSync(own, "/", &files));
  EXPECT_EQ(ERR_SYNC_NOENT, ListSync(own + 100, "/", &files));
  EXPECT_EQ(ERR_INVALID_PATH, ListSync(sync_id_, "/../x", &files));
  // No address: the stored copy (never fetched) lists nothing.
  EXPECT_TRUE(List("/").empty());
}

// One address answers with an error, the other with rows: the rows count.
// A peer that sends the same page again is not asked for ever.
TEST_F(RemoteListingTest, ErrorAnswersArePassedOverAndRepeatedPagesEnd) {
  FakeFindPeer good("127.0.0.1", 0, {{"/x", 1, 1, 1}, {"/y", 2, 1, 1}}, 10, ERR_SUCCESS, true);
  ASSERT_TRUE(good.bound());
  FakeFindPeer bad("127.0.0.2", good.port(), {}, 10, ERR_TREE_NOENT);
  ASSERT_TRUE(bad.bound());
  SetRoutePort(good.port());
  AddIp(mate_, "127.0.0.2", -1);
  AddIp(mate_, "127.0.0.1", -1);
  EXPECT_EQ((Listing{{"x", {0, 1}}, {"y", {0, 1}}}), List("/"));
  EXPECT_EQ((std::vector<int64_t>{0, 2}), good.sinces());
  EXPECT_EQ(1u, bad.sinces().size());
}

}  // namespace
}  // namespace test
}  // namespace qn

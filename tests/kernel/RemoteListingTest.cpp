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
#include "kernel/database/TreeProvider.h"
#include "kernel/utils/ErrorResponse.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "utils/MessagingTestUtil.h"

namespace qn {
namespace test {
namespace {

struct Row {
  std::string path;
  int64_t usn;
  int type;  // 1 file, 2 folder
  int64_t length;
};

// Answers find requests on one address from a fixed table of rows, |page|
// rows at a time, or always with |error|; records the since of each request.
class FakeFindPeer {
 public:
  FakeFindPeer(const std::string& host, int port, std::vector<Row> rows, size_t page,
               err_t error = ERR_SUCCESS, bool repeat = false)
      : rows_(std::move(rows)), page_(page), error_(error), repeat_(repeat) {
    socket_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_REP, 0));
    std::string uri = "tcp://" + host + ":" + (port == 0 ? "*" : std::to_string(port));
    bound_ = socket_->Bind(uri.c_str()) == ERR_SUCCESS;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeFindPeer() {
    stop_ = true;
    thread_.join();
  }
  bool bound() const { return bound_; }
  int port() const {
    std::string endpoint = testing_util::LastEndpoint(*socket_);
    return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
  }
  std::vector<int64_t> sinces() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sinces_;
  }

 private:
  void Serve() {
    while (!stop_) {
      if (!testing_util::Readable(*socket_, 20)) continue;
      FindRequest request;
      if (Response::RecvFrom(request, *socket_) != ERR_SUCCESS) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sinces_.push_back(request.body.since());
      }
      if (error_ != ERR_SUCCESS) {
        (void)ErrorResponse(error_).SendTo(*socket_);
        continue;
      }
      FindResponse answer;
      MsgRemoteMeta* meta = answer.body.mutable_remote_meta();
      meta->add_uuids(request.body.remote_tree_uuid());
      int64_t since = repeat_ ? 0 : request.body.since();
      for (const Row& row : rows_) {
        if (row.usn <= since || static_cast<size_t>(meta->stats_size()) >= page_) continue;
        MsgStat* stat = meta->add_stats();
        stat->set_path(row.path);
        stat->set_type(row.type == 2 ? FT_DIR : FT_REG);
        stat->set_status(FS_NORMAL);
        stat->set_mtime(1000 + row.usn);
        stat->set_length(row.length);
        stat->set_usn(row.usn);
        stat->set_sha1("");
        stat->set_win_attr(0);
        stat->set_unix_attr(0644);
        stat->set_android_attr(0);
        stat->add_vclock(1);
        stat->set_modifier("");
        stat->set_time_stamp(0);
      }
      (void)Request::SendTo(answer, *socket_);
    }
  }
  std::vector<Row> rows_;
  size_t page_;
  err_t error_;
  bool repeat_;
  std::unique_ptr<ZmqSocket> socket_;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int64_t> sinces_;
  std::thread thread_;
};

class RemoteListingTest : public PeerStoreTest {
 protected:
  void SetUp() override {
    PeerStoreTest::SetUp();
    InitGlobalContext();
    mate_ = AddDevice(kMate, "mate", true);
    sync_id_ = AddSyncRow(kSyncUuid, 1, mate_, 3, -1);
    remote_ = InsertTreeRow(sync_id_, mate_, kTreeB, "/mate");
    OpenTree(kTreeB);
  }
  void TearDown() override {
    CleanupGlobalContext();
    PeerStoreTest::TearDown();
  }

  void OpenTree(const char* uuid) {
    TreeProvider* provider = new TreeProvider(uuid);
    ASSERT_EQ(ERR_SUCCESS, provider->OnCreate(Config::database_dir().c_str(), nullptr));
    ASSERT_TRUE(GetContentResolver()->AddProvider(provider));
  }

  void SetRoutePort(int port) {
    ContentValues values;
    values.PutInt("route_port", port);
    GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", mate_);
  }

  void AddLocalRow(const std::string& path, int type, int64_t length) {
    ContentValues row;
    row.PutInt("type", type);
    row.PutInt("status", 1);
    row.PutInt64("mtime", 5);
    row.PutInt64("length", length);
    row.PutInt64("usn", 1);
    row.PutString("sha1", "", false);
    row.PutInt("unix_attr", 0644);
    row.PutInt("android_attr", 0644);
    row.PutInt("win_attr", 0);
    row.PutInt("local_vclock", 1);
    row.PutString("path", path, true);
    ASSERT_GT(GetContentResolver()->Insert(GenTreeProviderFileUri(kTreeA), row, kConflictNone), 0);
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
  OpenTree(kTreeA);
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

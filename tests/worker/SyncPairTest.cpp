// Two trees of one sync on this machine, each with its folder and its File
// table, synced through a transfer server on 127.0.0.1: the updater plans,
// the task pulls and pushes, and the receivers write the other tree.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <string.h>
#include <unistd.h>
#include <zmq.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/SyncTreeAgent.h"
#include "kernel/TreeManager.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/monitor/FsVisitor.h"
#include "kernel/monitor/ReadFsTask.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/transfer/IndexMonitor.h"
#include "kernel/utils/Backup.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/ErrorResponse.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "kernel/worker/FilterPushSyncMetaMessages.h"
#include "transfer.pb.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/TreePairLock.h"
#include "kernel/worker/SyncFileTask.h"
#include "kernel/worker/SyncUpdater.h"
#include "utils/WaitUntil.h"
#include "worker/SyncFileFixture.h"

namespace qn {
namespace {

using test::RecordingHistory;

// A full scan of a tree as the refresh worker runs it.
class ScanTask : public ReadFsTask {
 public:
  using ReadFsTask::ReadFsTask;
  err_t Run() override {
    FsVisitor visitor(root(), tree_id());
    OsFsTraverser(root(), &visitor).Traverse();
    visitor.SortByPath();
    IndexMonitor index(tree_id(), static_cast<int>(visitor.stats().size()), &manager);
    return MergeWithTable(&visitor, &index);
  }
  TreeManager manager;
};

// The peer's answer to the push filter: every state, or a refusal.
class TestPushFilter : public IPushMetaFilter {
 public:
  err_t Filter(const MsgFilterPushSyncMetaRequest& request,
               MsgFilterPushSyncMetaResponse* response) override {
    ++calls;
    if (refuse != ERR_SUCCESS) return refuse;
    for (const MsgStat& stat : request.stats()) {
      if (stat.path() != drop) *response->add_stats() = stat;
    }
    return ERR_SUCCESS;
  }
  err_t refuse = ERR_SUCCESS;
  std::string drop;
  int calls = 0;
};

struct Row {
  int type;
  int status;
  std::string sha1;
  bool operator==(const Row& o) const {
    return type == o.type && status == o.status && sha1 == o.sha1;
  }
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : "<none>";
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sends |request|, ends the sending side and reads the answer to its end.
std::string Exchange(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return "";
  }
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[65536];
  ssize_t got;
  while ((got = recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, got);
  close(fd);
  return answer;
}

// A listening socket on a free port of 127.0.0.1.
int Listen(int32_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

class SyncPairTest : public test::TreeStoreTest {
 protected:
  void SetUp() override {
    test::TreeStoreTest::SetUp();
    Config::set_device_name("this-device");
    sync_id_ = NewSync("pair");
    root_a_ = MakeDir("a");
    root_b_ = MakeDir("b");
    a_ = NewTree("aaaaaaaa-0000-0000-0000-000000000001", root_a_);
    b_ = NewTree("bbbbbbbb-0000-0000-0000-000000000002", root_b_);
    ASSERT_TRUE(AbortInit());
    SetSyncFileHistorySink(&history_);

    server_.Initialize(0, GetSyncTreeAgent());
    loop_.RegisterVirtualServer(&server_);
    ASSERT_EQ(ERR_SUCCESS, loop_.Startup());
    device_.route_port = 1;
    device_.data_port = server_.data_port();
  }

  void TearDown() override {
    loop_.Shutdown();
    loop_.UnregisterVirtualServer(&server_);
    SetSyncFileHistorySink(nullptr);
    test::TreeStoreTest::TearDown();
  }

  std::unique_ptr<Tree> NewTree(const std::string& uuid, const std::string& root) {
    std::unique_ptr<Tree> tree;
    SyncTree created;
    created.set_uuid(uuid);
    EXPECT_EQ(ERR_SUCCESS, created.Create(sync_id_, root));
    EXPECT_EQ(ERR_SUCCESS, AddSyncListPath(created.id(), "/"));
    tree.reset(Tree::GetById(created.id()));
    return tree;
  }

  void Scan(const Tree& tree) {
    ScanTask task(tree.uuid(), tree.root(), tree.id(), ReadFsTask::GetType(tree));
    task.set_history_manager(&history_);
    ASSERT_EQ(ERR_SUCCESS, task.Run());
  }

  // The plan of |local| with |remote| through this test's push filter and
  // transfer server, as the sync worker makes it; null when the pair is not
  // valid.
  std::unique_ptr<SyncUpdater> Plan(const Tree& local, const Tree& remote) {
    std::unique_ptr<SyncUpdater> updater(new SyncUpdater(local.id(), remote.id()));
    if (!updater->Initialize()) return nullptr;
    updater->SetPushFilter(&filter_);
    updater->SetTransferServer(&server_);
    updater->Update(&device_, "127.0.0.1");
    return updater;
  }

  // One sync of |local| with |remote| as the sync worker runs it; waits
  // until the receiving side has let go of the tree it wrote.
  err_t SyncPair(const Tree& local, const Tree& remote) {
    std::unique_ptr<SyncUpdater> updater = Plan(local, remote);
    if (updater == nullptr) return ERR_GENERAL;
    err_t result = updater->task()->Run();
    WaitFree(remote.id());
    updater->Update(nullptr, nullptr);
    return result;
  }

  // A file for each tree to send to the other.
  void OneFileEach() {
    Write(root_a_ + "/from-a.txt", "a");
    Scan(*a_);
    Write(root_b_ + "/from-b.txt", "b");
    Scan(*b_);
  }

  static void WaitFree(int tree_id) {
    const bool freed = test::WaitUntil(
        [&] {
          if (!TryLock(tree_id, tree_id)) return false;
          Unlock(tree_id, tree_id);
          return true;
        },
        std::chrono::seconds(3));
    if (!freed) ADD_FAILURE() << "tree " << tree_id << " still locked";
  }

  std::map<std::string, Row> Rows(const Tree& tree) {
    std::map<std::string, Row> rows;
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
        GenTreeProviderFileUri(tree.uuid()), kFileStatFullProjection,
        kFileStatFullProjectionCount, nullptr, "path"));
    while (cursor->MoveToNext()) {
      FileStat row(cursor.get(), true);
      rows[row.path] = {row.type, row.status, row.sha1};
    }
    return rows;
  }

  int64_t LastSync() { return test::SyncLastSyncTime(sync_id_); }

  void SetPermission(int permission) { test::SetSyncPermission(sync_id_, permission); }

  // Names in |root| that start with |prefix|.
  static int CountEntries(const std::string& root, const std::string& prefix) {
    int count = 0;
    if (DIR* dir = opendir(root.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0) ++count;
      }
      closedir(dir);
    }
    return count;
  }

  int sync_id_ = -1;
  std::string root_a_;
  std::string root_b_;
  std::unique_ptr<Tree> a_;
  std::unique_ptr<Tree> b_;
  RecordingHistory history_;
  TestPushFilter filter_;
  LibEventBase loop_;
  TransferServer2 server_;
  Device device_;
};

TEST_F(SyncPairTest, PushThenPullLeaveBothTablesEqual) {
  ASSERT_EQ(0, OsCreateDirectory(root_a_ + "/docs", false));
  Write(root_a_ + "/docs/a.txt", "alpha");
  Write(root_a_ + "/top.bin", std::string(70000, 'x'));
  Scan(*a_);
  Write(root_b_ + "/from-b.txt", "beta");
  Scan(*b_);

  // A pushes its files and pulls B's.
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  EXPECT_EQ("alpha", ReadText(root_b_ + "/docs/a.txt"));
  EXPECT_EQ(std::string(70000, 'x'), ReadText(root_b_ + "/top.bin"));
  EXPECT_EQ("beta", ReadText(root_a_ + "/from-b.txt"));
  EXPECT_EQ(Rows(*a_), Rows(*b_));
  EXPECT_EQ(4u, Rows(*a_).size());
  EXPECT_GT(LastSync(), 0);
  // No temporary folder is left in either tree, and nothing but the files.
  EXPECT_EQ(0, CountEntries(root_a_, ".q"));
  EXPECT_EQ(0, CountEntries(root_b_, ".q"));

  // A second sync finds nothing to do and counts everything consistent.
  SyncUpdater updater(a_->id(), b_->id());
  ASSERT_TRUE(updater.Initialize());
  updater.Update(nullptr, nullptr);
  EXPECT_EQ(0, updater.task()->push_file_count());
  EXPECT_EQ(0, updater.task()->pull_file_count());
  EXPECT_EQ(3, updater.task()->consistent_files());
  EXPECT_EQ(70000 + 5 + 4, updater.task()->consistent_bytes());
}

TEST_F(SyncPairTest, AMoveIsPushedAsMetadataOnly) {
  Write(root_a_ + "/old.txt", std::string(5000, 'm'));
  Scan(*a_);
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  ASSERT_EQ(std::string(5000, 'm'), ReadText(root_b_ + "/old.txt"));

  ASSERT_EQ(0, rename((root_a_ + "/old.txt").c_str(), (root_a_ + "/new.txt").c_str()));
  Scan(*a_);
  SyncUpdater updater(a_->id(), b_->id());
  ASSERT_TRUE(updater.Initialize());
  updater.SetPushFilter(&filter_);
  updater.SetTransferServer(&server_);
  updater.Update(&device_, "127.0.0.1");
  // Both halves go as metadata: no file data is sent.
  EXPECT_EQ(0, updater.task()->push_file_count());
  EXPECT_EQ(0, updater.task()->push_byte_count());
  history_.entries.clear();
  ASSERT_EQ(ERR_SUCCESS, updater.task()->Run());
  WaitFree(b_->id());
  EXPECT_EQ("<none>", ReadText(root_b_ + "/old.txt"));
  EXPECT_EQ(std::string(5000, 'm'), ReadText(root_b_ + "/new.txt"));
  EXPECT_EQ(Rows(*a_), Rows(*b_));
  int renames = 0;
  for (const auto& entry : history_.entries) renames += entry.code == 4;
  EXPECT_EQ(1, renames);
}

TEST_F(SyncPairTest, AConflictKeepsBothVersions) {
  Write(root_a_ + "/c.txt", "base");
  Scan(*a_);
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  Write(root_a_ + "/c.txt", "edited on a, longer");
  Scan(*a_);
  Write(root_b_ + "/c.txt", "edited on b");
  Scan(*b_);

  // Each side pulls the other's version: the larger uuid's keeps the path.
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*b_, *a_));
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  EXPECT_EQ("edited on b", ReadText(root_a_ + "/c.txt"));
  EXPECT_EQ("edited on b", ReadText(root_b_ + "/c.txt"));
  EXPECT_EQ("edited on a, longer", ReadText(root_a_ + "/c.conflict.txt"));
  EXPECT_EQ("edited on a, longer", ReadText(root_b_ + "/c.conflict.txt"));
  EXPECT_EQ(Rows(*a_), Rows(*b_));
}

TEST_F(SyncPairTest, AWriteOnlyCopyRefusesAPushAndKeepsItsLastSyncTime) {
  Write(root_a_ + "/secret.txt", "data");
  Scan(*a_);
  Write(root_b_ + "/mine.txt", "keep");
  Scan(*b_);
  // This device's copy of the sync takes no changes from others.
  SetPermission(TableSync::PERM_WRONLY);
  EXPECT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  EXPECT_EQ("<none>", ReadText(root_b_ + "/secret.txt"));
  EXPECT_EQ("<none>", ReadText(root_a_ + "/mine.txt"));
  EXPECT_EQ(1u, Rows(*b_).size());
  EXPECT_EQ(-1, LastSync());
  EXPECT_EQ(0, CountEntries(root_b_, ".q"));

  // A peer that refuses in its filter gets nothing pushed.
  SetPermission(TableSync::PERM_RDWR);
  filter_.refuse = ERR_PERMISSION_DENY;
  SyncUpdater updater(a_->id(), b_->id());
  ASSERT_TRUE(updater.Initialize());
  updater.SetPushFilter(&filter_);
  updater.Update(&device_, "127.0.0.1");
  EXPECT_EQ(0, updater.task()->push_file_count());
  EXPECT_EQ(ERR_SUCCESS, updater.task()->result());
}

TEST_F(SyncPairTest, ThePeerFilterDropsOnePathAndTheRestIsPushed) {
  for (const char* name : {"/1", "/2", "/3"}) Write(root_a_ + name, name);
  Scan(*a_);
  filter_.drop = "/2";
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  EXPECT_EQ("/1", ReadText(root_b_ + "/1"));
  EXPECT_EQ("<none>", ReadText(root_b_ + "/2"));
  EXPECT_EQ("/3", ReadText(root_b_ + "/3"));
}

TEST_F(SyncPairTest, ClocksOfThePeerAreLaidOutInTheLocalOrder) {
  // Trees in table order (a, b, c): with the local tree c and the remote
  // tree a, a's counter goes to 1, b's to 2 and c's own to 0.
  std::unique_ptr<Tree> c = NewTree("cccccccc-0000-0000-0000-000000000003", MakeDir("c"));
  SyncUpdater from_c(c->id(), a_->id());
  ASSERT_TRUE(from_c.Initialize());
  from_c.Update(nullptr, nullptr);
  EXPECT_EQ((std::vector<std::string>{c->uuid(), a_->uuid(), b_->uuid()}), from_c.uuids());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 0}), from_c.index_map());
  SyncUpdater from_a(a_->id(), c->id());
  ASSERT_TRUE(from_a.Initialize());
  from_a.Update(nullptr, nullptr);
  EXPECT_EQ((std::vector<int32_t>{2, 0, 1}), from_a.index_map());

  // Pairs that cannot be synced.
  EXPECT_FALSE(SyncUpdater(a_->id(), a_->id()).Initialize());
  SetPermission(TableSync::PERM_DISCONNECT);
  EXPECT_FALSE(SyncUpdater(a_->id(), b_->id()).Initialize());
}

TEST_F(SyncPairTest, APathOutsideTheSelectiveListIsNeitherMovedNorCounted) {
  ASSERT_EQ(ERR_SUCCESS, DelSyncListPath(a_->id(), "/"));
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(a_->id(), "/in"));
  ASSERT_EQ(0, OsCreateDirectory(root_a_ + "/in", false));
  ASSERT_EQ(0, OsCreateDirectory(root_b_ + "/out", false));
  Write(root_a_ + "/in/x.txt", "x");
  Write(root_b_ + "/out/y.txt", "y");
  Scan(*a_);
  Scan(*b_);
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  EXPECT_EQ("x", ReadText(root_b_ + "/in/x.txt"));
  EXPECT_EQ("<none>", ReadText(root_a_ + "/out/y.txt"));
  SyncUpdater updater(a_->id(), b_->id());
  ASSERT_TRUE(updater.Initialize());
  updater.Update(nullptr, nullptr);
  EXPECT_EQ(0, updater.task()->pull_file_count());
  EXPECT_EQ(0, updater.task()->push_file_count());
  EXPECT_EQ(1, updater.task()->consistent_files());
}

// The push filter asked on the peer's route port: a peer that answers
// with the states it takes, and one that refuses every push.
TEST_F(SyncPairTest, ThePushFilterIsAskedOnThePeersRoutePort) {
  for (const char* name : {"/1", "/2"}) Write(root_a_ + name, name);
  Scan(*a_);
  InitGlobalContext();
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "answered");
    ZmqSocket peer(*GetGlobalContext(), ZMQ_REP, 0);
    ASSERT_EQ(ERR_SUCCESS, peer.Bind("tcp://127.0.0.1:*"));
    char endpoint[256];
    size_t length = sizeof(endpoint);
    ASSERT_EQ(0, zmq_getsockopt(peer.handle(), ZMQ_LAST_ENDPOINT, endpoint, &length));
    device_.route_port = atoi(strrchr(endpoint, ':') + 1);
    std::thread answer([&] {
      FilterPushSyncMetaRequest request;
      if (Response::RecvFromWithTimeout(request, peer, 5000, nullptr) != ERR_SUCCESS) return;
      if (refuse) {
        EXPECT_EQ(ERR_SUCCESS, ErrorResponse(ERR_PERMISSION_DENY).SendTo(peer));
        return;
      }
      EXPECT_EQ(b_->uuid(), request.body.local_tree_uuid());
      FilterPushSyncMetaResponse response;
      *response.body.add_stats() = request.body.stats(1);
      EXPECT_EQ(ERR_SUCCESS, Request::SendTo(response, peer));
    });
    SyncUpdater updater(a_->id(), b_->id());
    ASSERT_TRUE(updater.Initialize());
    updater.Update(&device_, "127.0.0.1");
    answer.join();
    EXPECT_EQ(refuse ? 0 : 1, updater.task()->push_file_count());
    EXPECT_EQ(ERR_SUCCESS, updater.task()->result());
    EXPECT_EQ(StringPrintf("tcp://127.0.0.1:%d", device_.route_port), updater.task()->route_uri());
  }
}

TEST_F(SyncPairTest, TheMetaFileOfAPushNeverTouchesTheTree) {
  // A file of the user's own that bears the meta file's name.
  Write(root_a_ + "/.quorel.meta", "the user's notes");
  Write(root_a_ + "/f.txt", "f");
  Scan(*a_);
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*a_, *b_));
  EXPECT_EQ("f", ReadText(root_b_ + "/f.txt"));
  EXPECT_EQ("the user's notes", ReadText(root_a_ + "/.quorel.meta"));
  EXPECT_EQ("<none>", ReadText(root_b_ + "/.quorel.meta"));
  // The kernel's temporary area holds nothing once the push is over.
  EXPECT_EQ(0, CountEntries(home_ + "/Temp", "push"));
}

TEST_F(SyncPairTest, ABackupDestinationIsRestoredFromItsSource) {
  Backup backup;
  std::string source_root = MakeDir("source");
  std::string dest_root = MakeDir("dest");
  ASSERT_EQ(ERR_SUCCESS, backup.Create("backup", source_root));
  BackupDstTree dest;
  ASSERT_EQ(ERR_SUCCESS, dest.Create(0, backup.id(), dest_root));
  std::vector<Tree*> trees;
  Tree::QueryBySyncId(backup.id(), &trees);
  std::unique_ptr<Tree> src;
  std::unique_ptr<Tree> dst;
  for (Tree* tree : trees) {
    if (tree->backup_type() == TableTree::BACKUP_TYPE_SRC) {
      src.reset(tree);
    } else {
      dst.reset(tree);
    }
  }
  ASSERT_TRUE(src && dst);
  ASSERT_TRUE(AbortInit());
  Write(source_root + "/photo.jpg", "pixels");
  Write(source_root + "/doc.txt", "words");
  Scan(*src);
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*src, *dst));
  EXPECT_EQ("pixels", ReadText(dest_root + "/photo.jpg"));

  // The copy loses a file; the next sync brings it back, and the source
  // keeps its own.
  ASSERT_EQ(0, unlink((dest_root + "/photo.jpg").c_str()));
  Scan(*dst);
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*dst, *src));
  EXPECT_EQ("pixels", ReadText(source_root + "/photo.jpg"));
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*src, *dst));
  EXPECT_EQ("pixels", ReadText(dest_root + "/photo.jpg"));
  EXPECT_EQ(Rows(*src), Rows(*dst));

  // A file removed at the source stays in the backup.
  ASSERT_EQ(0, unlink((source_root + "/doc.txt").c_str()));
  Scan(*src);
  ASSERT_EQ(ERR_SUCCESS, SyncPair(*src, *dst));
  EXPECT_EQ("words", ReadText(dest_root + "/doc.txt"));
}

TEST_F(SyncPairTest, APullCutInTheMiddleLeavesTheTargetAsItWas) {
  Write(root_b_ + "/big.bin", std::string(1 << 20, 'b'));
  Scan(*b_);
  Write(root_a_ + "/big.bin", "older copy on a");
  Scan(*a_);
  // A's row is older than B's: its counter goes back to 0.
  ContentValues values;
  values.PutInt("local_vclock", 0);
  ASSERT_EQ(1, GetContentResolver()->Update(GenTreeProviderFileUri(a_->uuid()), values,
                                            "%s = '%s'", "path", "/big.bin"));

  // The whole answer of the real server, then a peer that sends only half
  // of it and closes.
  TarGetFileList list;
  list.add_relative_paths("/big.bin");
  std::string request = "GET tar HTTP/1.1\r\nQuorel-Remote-Tree-Uuid:" + b_->uuid() +
                        "\r\nQuorel-Local-Tree-Uuid:" + a_->uuid() +
                        "\r\nQuorel-Total-Size:0\r\nQuorel-Total-Files:1\r\n\r\n" +
                        list.SerializeAsString();
  std::string answer = Exchange(server_.data_port(), request);
  ASSERT_GT(answer.size(), size_t{1} << 20);
  WaitFree(b_->id());
  int listener = Listen(&device_.data_port);
  ASSERT_GE(listener, 0);
  std::thread peer([&] {
    int fd = accept(listener, nullptr, nullptr);
    char buffer[4096];
    while (recv(fd, buffer, sizeof(buffer), 0) > 0) {
    }
    send(fd, answer.data(), answer.size() / 2, MSG_NOSIGNAL);
    close(fd);
  });

  SyncUpdater updater(a_->id(), b_->id());
  ASSERT_TRUE(updater.Initialize());
  updater.SetPushFilter(&filter_);
  updater.SetTransferServer(&server_);
  updater.Update(&device_, "127.0.0.1");
  ASSERT_EQ(1, updater.task()->pull_file_count());
  EXPECT_NE(ERR_SUCCESS, updater.task()->Run());
  peer.join();
  close(listener);
  EXPECT_EQ("older copy on a", ReadText(root_a_ + "/big.bin"));
  EXPECT_EQ(0, CountEntries(root_a_, ".qntm"));
}

// The peer's side of the pair is busy (its own pass of the pair holds it):
// the pull is refused, the task says so and asks nothing more; a transfer
// that fails otherwise is not a refusal.
TEST_F(SyncPairTest, APeerWhoseSideOfThePairIsBusyRefusesAndTheTaskSaysSo) {
  OneFileEach();
  // The receiving side's key: the addressed tree, then the requester's.
  ASSERT_TRUE(TryLock(b_->id(), a_->id()));
  std::unique_ptr<SyncUpdater> refused = Plan(*a_, *b_);
  ASSERT_EQ(1, refused->task()->push_file_count());
  ASSERT_EQ(1, refused->task()->pull_file_count());
  EXPECT_EQ(ERR_GENERAL, refused->task()->Run());
  EXPECT_TRUE(refused->task()->peer_refused());
  EXPECT_FALSE(refused->task()->peer_silent());
  Unlock(b_->id(), a_->id());
  EXPECT_EQ("<none>", ReadText(root_b_ + "/from-a.txt"));
  EXPECT_EQ("<none>", ReadText(root_a_ + "/from-b.txt"));

  // Nobody listens on the data port: a failure, not a refusal.
  int32_t closed_port = 0;
  close(Listen(&closed_port));
  device_.data_port = closed_port;
  std::unique_ptr<SyncUpdater> failed = Plan(*a_, *b_);
  EXPECT_NE(ERR_SUCCESS, failed->task()->Run());
  EXPECT_FALSE(failed->task()->peer_refused());
}

// A peer that stopped answering is asked nothing more in the pass: not
// after the push filter timed out, and not after a transfer timed out.
TEST_F(SyncPairTest, NoTransferFollowsAnExchangeThePeerLeftUnanswered) {
  OneFileEach();
  filter_.refuse = ERR_TIMEOUT;
  std::unique_ptr<SyncUpdater> unfiltered = Plan(*a_, *b_);
  filter_.refuse = ERR_SUCCESS;
  ASSERT_EQ(1, unfiltered->task()->pull_file_count());
  EXPECT_EQ(ERR_GENERAL, unfiltered->task()->Run());
  EXPECT_TRUE(unfiltered->task()->peer_silent());
  EXPECT_FALSE(unfiltered->task()->peer_refused());
  EXPECT_EQ("<none>", ReadText(root_a_ + "/from-b.txt"));

  // A peer that takes connections and never answers: the pull times out,
  // and the push does not connect again.
  int listener = Listen(&device_.data_port);
  ASSERT_GE(listener, 0);
  std::atomic<int> connections{0};
  std::atomic<bool> done{false};
  std::thread peer([&] {
    std::vector<int> open;
    while (!done) {
      pollfd wait = {listener, POLLIN, 0};
      if (poll(&wait, 1, 20) == 1) {
        open.push_back(accept(listener, nullptr, nullptr));
        ++connections;
      }
    }
    for (int fd : open) close(fd);
  });
  server_.SetIdleTimeout(300);
  std::unique_ptr<SyncUpdater> silent = Plan(*a_, *b_);
  ASSERT_EQ(1, silent->task()->pull_file_count());
  ASSERT_EQ(1, silent->task()->push_file_count());
  EXPECT_EQ(ERR_GENERAL, silent->task()->Run());
  EXPECT_TRUE(silent->task()->peer_silent());
  done = true;
  peer.join();
  close(listener);
  EXPECT_EQ(1, connections);
}

}  // namespace
}  // namespace qn

/*
 * Runs TransferServer2 end to end over loopback. Its client tasks (get, put, upload, download)
 * talk either to the same server, which serves the fixture's local tree and knows the peer's
 * trees, or to silent and scripted peers. Raw exchanges built with Head, GetBody and TarEntry
 * check each answer byte for byte. The checks cover file contents and digests, what the monitors
 * and receivers on both sides recorded, refusals by address and grant, cancellation, timeouts and
 * the exact request heads. Most tests end by waiting until the pair and tree locks are free, since
 * the server lets go of them only after its connection ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/TableCodes.h"
#include "libevent/TransferServerFixture.h"

namespace qn {
namespace {

using namespace test;  // NOLINT: the fixture and its fakes

TEST_F(TransferServerTest, GetBringsSeveralFilesWithTheirDigests) {
  // 3 << 20 = 3,145,728 bytes, so this body takes many reads and writes rather than one.
  const std::string big = Pattern(3 << 20, 1);
  WriteFile(root_ + "/a.txt", "alpha");
  WriteFile(root_ + "/dir/b.bin", big);
  WriteFile(root_ + "/dir/sub/empty", "");
  std::string pull = MakeDir("pull");

  auto monitor_log = std::make_shared<MonitorLog>();
  RecordingMonitor monitor(monitor_log);
  RecordingGetHandler handler;
  // The arguments are the monitor, the requesting tree's id, the transfer kind, the uuid of the
  // tree addressed and the server's address; the server lists its own tree as the remote one.
  std::unique_ptr<IGetTask> task(
      server_->CreateGetTask(&monitor, peer_id_, "tar", kLocalUuid, address_));
  task->SetHandler(&handler);
  // Each declared size adds to the head's Quorel-Total-Size, and each call adds one to
  // Quorel-Total-Files.
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/a.txt", 5));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/dir/b.bin", static_cast<int64_t>(big.size())));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/dir/sub/empty", 0));
  ASSERT_EQ(ERR_SUCCESS, task->Execute(pull));

  EXPECT_EQ("alpha", ReadFile(pull + "/a.txt"));
  EXPECT_TRUE(ReadFile(pull + "/dir/b.bin") == big);
  EXPECT_EQ("", ReadFile(pull + "/dir/sub/empty"));
  // The handler is called once per received file with "path|sha1", in the order the files were
  // appended; the empty file's line is not inspected.
  ASSERT_EQ(3u, handler.files.size());
  EXPECT_EQ("/a.txt|" + Sha1Of(root_ + "/a.txt"), handler.files[0]);
  EXPECT_EQ("/dir/b.bin|" + Sha1Of(root_ + "/dir/b.bin"), handler.files[1]);
  // The empty file counts as transferred but adds no bytes: 3,145,728 + 5 + 0 = 3,145,733.
  EXPECT_EQ(3, monitor_log->transferred);
  EXPECT_EQ(static_cast<int64_t>(big.size() + 5), monitor_log->bytes);

  // The serving side announced the files and counted them as sent, with the
  // totals of the request head.
  auto served = agent_.LastMonitor();
  ASSERT_NE(nullptr, served);
  // Type 0 marks the serving side of a pull; the receiving side of a push records type 1.
  EXPECT_EQ(0, served->type);
  EXPECT_EQ(kLocalUuid, served->tree_uuid);
  EXPECT_EQ(kPeerUuid, served->peer_tree_uuid);
  // Both totals come from the request head, so the serving side knows them before any file is
  // read.
  EXPECT_EQ(3, served->total_files);
  EXPECT_EQ(static_cast<int64_t>(big.size() + 5), served->total_bytes);
  ASSERT_EQ(3u, served->appended.size());
  // Each entry is "local|remote|relative|size"; the remote path joins the peer tree's stored root
  // "/peer/root" with the relative path.
  EXPECT_EQ(root_ + "/a.txt|/peer/root/a.txt|/a.txt|5", served->appended[0]);
  EXPECT_EQ(3, served->transferred);
  // The pair is free again once the connection has ended.
  EXPECT_TRUE(WaitUntil([&] { return IsFree(local_id_, peer_id_); }, kWaitLimit));
}

// A requester that goes away without reading its answer ends only its own
// connection: writing into the broken connection neither ends the process
// nor stops the server from serving the next request.
TEST_F(TransferServerTest, ARequesterThatLeavesUnreadEndsOnlyItsConnection) {
  // Sixteen files of 256 KiB make a 4 MiB answer, large enough that the server is still writing it
  // when the client closes.
  std::vector<std::string> paths;
  for (int i = 0; i < 16; ++i) {
    paths.push_back("/big" + std::to_string(i));
    WriteFile(root_ + paths.back(), Pattern(256 << 10, static_cast<unsigned>(i)));
  }
  WriteFile(root_ + "/small", "small");
  const std::string request = Head("GET tar HTTP/1.1", kLocalUuid, kPeerUuid) + GetBody(paths);
  // The first run closes with an ordinary FIN; the second sets a zero linger so that close sends a
  // reset, which makes the server's later writes fail at once.
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(request.size()),
              send(fd, request.data(), request.size(), MSG_NOSIGNAL));
    shutdown(fd, SHUT_WR);
    // The answer has begun and holds the pair; nothing of it is read.
    pollfd poller = {fd, POLLIN, 0};
    // A readable socket means the answer has begun, so the server has already taken the pair lock.
    ASSERT_EQ(1, poll(&poller, 1, 2000));
    if (reset) {
      // l_onoff = 1 with l_linger = 0 makes close discard the unsent data and abort the
      // connection.
      linger abort_on_close = {1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
    }
    close(fd);
    // The connection has ended once it lets go of the pair.
    EXPECT_TRUE(WaitUntil([&] { return IsFree(local_id_, peer_id_); }, kWaitLimit));
  }
  // A later request must still be served in full, so the broken connections killed neither the
  // process nor the listener.
  const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
  std::string answer =
      Exchange(port_, Head("GET tar HTTP/1.1", kLocalUuid, kPeerUuid) + GetBody({"/small"}));
  // The answer is the 19-byte status head, one tar header and the 5 data bytes, with nothing after
  // the data.
  ASSERT_EQ(ok.size() + kTarBlockSize + 5, answer.size()) << answer;
  EXPECT_EQ(ok, answer.substr(0, ok.size()));
  EXPECT_EQ("small", answer.substr(answer.size() - 5));
}

// The meta file counts toward the served total_files (3) but not toward total_bytes: 10 + 20 = 30,
// not 130.
TEST_F(TransferServerTest, GetTotalsLeaveTheMetaFileOutOfTheSize) {
  std::unique_ptr<IGetTask> task(
      server_->CreateGetTask(nullptr, peer_id_, "tar", kLocalUuid, address_));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/.quorel.meta", 100));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/x", 10));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/y", 20));
  // None of them exists: the answer holds no entry.
  EXPECT_EQ(ERR_SUCCESS, task->Execute(MakeDir("pull")));
  auto served = agent_.LastMonitor();
  ASSERT_NE(nullptr, served);
  EXPECT_EQ(3, served->total_files);
  EXPECT_EQ(30, served->total_bytes);
  EXPECT_EQ(3, served->skipped);
}

// Only "/real/f" is a regular file reachable inside the root without a link; the links, the two
// ".." paths and the directory "/real" must all be skipped.
TEST_F(TransferServerTest, GetServesNothingOutsideTheRootOrThroughALink) {
  std::string outside = MakeDir("outside");
  WriteFile(outside + "/secret", "secret");
  WriteFile(root_ + "/real/f", "fine");
  ASSERT_EQ(0, symlink(outside.c_str(), (root_ + "/linkdir").c_str()));
  ASSERT_EQ(0, symlink((outside + "/secret").c_str(), (root_ + "/linkfile").c_str()));
  std::string pull = MakeDir("pull");

  auto monitor_log = std::make_shared<MonitorLog>();
  RecordingMonitor monitor(monitor_log);
  std::unique_ptr<IGetTask> task(
      server_->CreateGetTask(&monitor, peer_id_, "tar", kLocalUuid, address_));
  for (const char* path : {"/linkdir/secret", "/linkfile", "/../outside/secret",
                           "/real/../../outside/secret", "/real", "/real/f"}) {
    // Every path declares 6 bytes; the declared sizes only feed the head's totals.
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile(path, 6));
  }
  ASSERT_EQ(ERR_SUCCESS, task->Execute(pull));
  EXPECT_EQ("fine", ReadFile(pull + "/real/f"));
  EXPECT_FALSE(OsExists(pull + "/linkdir"));
  EXPECT_FALSE(OsExists(pull + "/linkfile"));
  EXPECT_FALSE(OsExists(MakeDir("pullparent") + "/../outside/secret.x"));
  EXPECT_EQ(1, monitor_log->transferred);
  auto served = agent_.LastMonitor();
  ASSERT_NE(nullptr, served);
  // Announced: what can be stat'ed inside the tree without a link.
  EXPECT_EQ((std::vector<std::string>{root_ + "/real|/peer/root/real|/real|0",
                                      root_ + "/real/f|/peer/root/real/f|/real/f|4"}),
            served->appended);
  EXPECT_EQ(1, served->transferred);
  EXPECT_EQ(5, served->skipped);
}

// The pull folder already holds a link "lnk" that points outside; a received "/lnk/f" must not be
// written through it.
TEST_F(TransferServerTest, GetWritesNothingThroughALinkInThePullFolder) {
  WriteFile(root_ + "/lnk/f", "pulled");
  std::string outside = MakeDir("outside");
  std::string pull = MakeDir("pull");
  ASSERT_EQ(0, symlink(outside.c_str(), (pull + "/lnk").c_str()));
  std::unique_ptr<IGetTask> task(
      server_->CreateGetTask(nullptr, peer_id_, "tar", kLocalUuid, address_));
  ASSERT_EQ(ERR_SUCCESS, task->AppendFile("/lnk/f", 6));
  ASSERT_EQ(ERR_SUCCESS, task->Execute(pull));
  // The file ends up under the pull folder and nothing reaches the link's target.
  EXPECT_EQ("pulled", ReadFile(pull + "/lnk/f"));
  EXPECT_TRUE(OsDirExists(pull + "/lnk"));
  EXPECT_FALSE(OsExists(outside + "/f"));
}

// The push sends the meta file first and then two files; the server hands each entry to the
// RecordingPutHandler that TestAgent creates, while it holds both the pair lock and the tree lock.
TEST_F(TransferServerTest, PutHandsEveryEntryToTheReceiverUnderBothLocks) {
  std::string source = MakeDir("source");
  WriteFile(source + "/one", "first file");
  WriteFile(source + "/two/deep", Pattern(200000, 2));
  // The meta lists three stats; "/gone" is marked FS_REMOVE, so the receiving side announces only
  // the two normal entries.
  MsgPushSyncMeta meta;
  meta.set_local_tree_uuid(kLocalUuid);
  meta.set_remote_tree_uuid(kPeerUuid);
  meta.mutable_remote_meta()->add_uuids(kPeerUuid);
  for (const char* path : {"/one", "/two/deep", "/gone"}) {
    MsgStat* stat = meta.mutable_remote_meta()->add_stats();
    stat->set_path(path);
    stat->set_type(FT_REG);
    stat->set_status(std::string(path) == "/gone" ? FS_REMOVE : FS_NORMAL);
    stat->set_mtime(0);
    // "/one" is 10 bytes; every other stat, "/gone" included, claims 200000.
    stat->set_length(std::string(path) == "/one" ? 10 : 200000);
    stat->set_usn(1);
    stat->set_sha1("");
    stat->set_win_attr(0);
    stat->set_unix_attr(0644);
    stat->set_android_attr(0644);
    stat->set_modifier("");
    stat->set_time_stamp(0);
  }
  std::string meta_data = meta.SerializeAsString();
  WriteFile(source + "/.quorel.meta", meta_data);

  auto monitor_log = std::make_shared<MonitorLog>();
  RecordingMonitor monitor(monitor_log);
  std::unique_ptr<IPutTask> task(
      server_->CreatePutTask(&monitor, peer_id_, "tar", kLocalUuid, address_));
  // The arguments are the local source, the tar path, a sha1 (left empty here) and the size.
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/.quorel.meta", "/.quorel.meta", "",
                                          static_cast<int64_t>(meta_data.size())));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/one", "/one", "", 10));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/two/deep", "/two/deep", "", 200000));
  ASSERT_EQ(ERR_SUCCESS, task->Execute());

  // The entries are read only after the receiver is destroyed, because its destructor is what
  // records whether the tree was still locked.
  ASSERT_TRUE(WaitUntil([&] { return PutsDestroyed(1); }, kWaitLimit));
  {
    std::lock_guard<std::mutex> lock(agent_.puts.mutex);
    ASSERT_EQ(3u, agent_.puts.entries.size());
    EXPECT_EQ("/.quorel.meta", agent_.puts.entries[0].tar_path);
    EXPECT_TRUE(agent_.puts.entries[0].data == meta_data);
    EXPECT_EQ("/one", agent_.puts.entries[1].tar_path);
    EXPECT_EQ("first file", agent_.puts.entries[1].data);
    // The sender passed an empty sha1, yet the receiver is handed the source file's digest.
    EXPECT_EQ(Sha1Of(source + "/one"), agent_.puts.entries[1].sha1);
    EXPECT_EQ(Sha1Of(source + "/two/deep"), agent_.puts.entries[2].sha1);
    // The temporary folder lay in the tree, and the receiver finished while
    // the tree was still locked.
    ASSERT_EQ(1u, agent_.puts.tmp_dirs.size());
    // find returning 0 means the temporary folder's path starts with root_ + "/.qntm", which
    // places it inside the tree.
    EXPECT_EQ(0u, agent_.puts.tmp_dirs[0].find(root_ + "/.qntm"));
    // The destructor found TryLock(tree, tree) failing, so the tree lock was still held when the
    // receiver ended.
    EXPECT_TRUE(agent_.puts.tree_locked_at_end);
  }
  // The sender counted the two files and their bytes, never the meta file.
  EXPECT_EQ(2, monitor_log->transferred);
  // 10 + 200000 = 200010; the meta file counts neither as a file nor as bytes on the sending side.
  EXPECT_EQ(200010, monitor_log->bytes);
  EXPECT_EQ((std::vector<std::string>{"/one", "/two/deep"}), monitor_log->will_transfer);
  // The receiving side got the head's totals and the meta file's normal
  // entries.
  auto received = agent_.LastMonitor();
  ASSERT_NE(nullptr, received);
  EXPECT_EQ(1, received->type);
  EXPECT_EQ(2, received->total_files);
  // The push head's total size includes the meta file's bytes while its file count does not, the
  // reverse of a pull's totals.
  EXPECT_EQ(static_cast<int64_t>(200010 + meta_data.size()), received->total_bytes);
  EXPECT_EQ((std::vector<std::string>{root_ + "/one|/peer/root/one|/one|10",
                                      root_ + "/two/deep|/peer/root/two/deep|/two/deep|200000"}),
            received->appended);
  EXPECT_EQ(2, received->transferred);
  // The locks are let go after the connection ends, and the receiver's destructor removed the
  // .qntm folder.
  EXPECT_TRUE(WaitUntil([&] { return TreesFree(); }, kWaitLimit));
  EXPECT_FALSE(HasTempFolder(root_));
}

// A missing source is skipped with its declared 7 bytes, and the task still returns success.
TEST_F(TransferServerTest, PutSkipsAFileThatIsGoneAndStillSucceeds) {
  std::string source = MakeDir("source");
  WriteFile(source + "/kept", "kept");
  auto monitor_log = std::make_shared<MonitorLog>();
  RecordingMonitor monitor(monitor_log);
  std::unique_ptr<IPutTask> task(
      server_->CreatePutTask(&monitor, peer_id_, "tar", kLocalUuid, address_));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/missing", "/missing", "", 7));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/kept", "/kept", "", 4));
  EXPECT_EQ(ERR_SUCCESS, task->Execute());
  EXPECT_EQ(1, monitor_log->skipped);
  EXPECT_EQ(7, monitor_log->bytes_skipped);
  EXPECT_EQ(1, monitor_log->transferred);
}

// With -1 as the local tree, the server builds the receiver through CreateUploadHandler, whose
// MovingUploadHandler renames each file into the root and refuses any existing target.
TEST_F(TransferServerTest, UploadPlacesANewFileAndNeverReplacesOne) {
  std::string source = MakeDir("source");
  WriteFile(source + "/up.txt", "uploaded");
  {
    std::unique_ptr<IUploadTask> task(
        server_->CreateUploadTask(nullptr, -1, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/up.txt", "/in/up.txt", 8));
    EXPECT_EQ(ERR_SUCCESS, task->Execute());
  }
  // The file is polled for, so the check does not depend on when the move completes relative to
  // the answer.
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(root_ + "/in/up.txt") == "uploaded"; }, kWaitLimit));

  // Onto the existing file: refused by the receiver, so the answer is not
  // 200 and the uploader learns it.
  WriteFile(source + "/up.txt", "second version");
  {
    std::unique_ptr<IUploadTask> task(
        server_->CreateUploadTask(nullptr, -1, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/up.txt", "/in/up.txt", 14));
    // The receiver returned false for the existing target, so the server answers with a non-200
    // status and the task returns ERR_HTTP.
    EXPECT_EQ(ERR_HTTP, task->Execute());
  }
  EXPECT_EQ("uploaded", ReadFile(root_ + "/in/up.txt"));

  // A file that cannot be read is not reported as uploaded.
  {
    std::unique_ptr<IUploadTask> task(
        server_->CreateUploadTask(nullptr, -1, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/nothing", "/in/nothing", 3));
    // Unlike a push, which skips a missing source and succeeds, an upload whose only file cannot
    // be read fails with ERR_FILE_NOENT.
    EXPECT_EQ(ERR_FILE_NOENT, task->Execute());
  }
  // No temporary folder is left in the tree.
  EXPECT_TRUE(WaitUntil([&] { return !HasTempFolder(root_); }, kWaitLimit));
}

// AppendFile takes the remote path, the local target and the size; a file the server lacks makes
// the download fail with ERR_FILE_NOENT.
TEST_F(TransferServerTest, DownloadWritesTheTargetOrFailsWithoutAFile) {
  WriteFile(root_ + "/doc.txt", "document");
  std::string target = MakeDir("cache") + "/doc.copy";
  {
    std::unique_ptr<IDownloadTask> task(
        server_->CreateDownloadTask(nullptr, -1, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/doc.txt", target, 8));
    EXPECT_EQ(ERR_SUCCESS, task->Execute());
  }
  EXPECT_EQ("document", ReadFile(target));
  {
    std::unique_ptr<IDownloadTask> task(
        server_->CreateDownloadTask(nullptr, -1, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/absent.txt", target + "2", 8));
    EXPECT_EQ(ERR_FILE_NOENT, task->Execute());
  }
}

// Each case opens a fresh connection and compares the whole answer, status line included.
TEST_F(TransferServerTest, RefusalsAreAnsweredExactly) {
  WriteFile(root_ + "/f", "data");
  struct Case {
    const char* name;
    std::string request;
    bool end_request;
    std::string answer;
  };
  const std::string get_f = GetBody({"/f"});
  // "unknown tree" and "tree of another device" address a tree this device does not hold, and
  // "requester of another sync" names a tree outside this sync. The two cases with end_request
  // false leave the write side open, so they are answered before the server sees the end of the
  // body.
  const Case cases[] = {
      {"other method", Head("DELETE tar HTTP/1.1", kLocalUuid, kPeerUuid), true, kRefused},
      {"other put path", Head("PUT tar/other HTTP/1.1", kLocalUuid, kPeerUuid), true, kRefused},
      {"other get path", Head("GET other HTTP/1.1", kLocalUuid, kPeerUuid) + get_f, true, kRefused},
      {"unknown tree", Head("GET tar HTTP/1.1", kUnknownUuid, "") + get_f, true, kRefused},
      {"tree of another device", Head("GET tar HTTP/1.1", kPeerUuid, "") + get_f, true, kRefused},
      {"requester of another sync", Head("GET tar HTTP/1.1", kLocalUuid, kOtherSyncUuid) + get_f,
       true, kRefused},
      {"uuid with query text", Head("GET tar HTTP/1.1", "x' OR '1'='1", "") + get_f, true,
       kRefused},
      {"half a head", "GET tar HTTP/1.1\r\nQuorel-Remote-Tree-Uu", true, kRefused},
      {"malformed request line", "GET\r\n\r\n", true, kRefused},
      {"list that does not parse", Head("GET tar HTTP/1.1", kLocalUuid, "") + "\xff\xff\xff", true,
       kRefused},
      {"empty list", Head("GET tar HTTP/1.1", kLocalUuid, ""), true, "HTTP/1.1 200 OK\r\n\r\n"},
      // A body that fails while it is read gets the status of its error.
      {"tar header that does not check",
       Head("PUT tar HTTP/1.1", kLocalUuid, kPeerUuid) + std::string(512, 'x'), false,
       "HTTP/1.1 500 Internal Server Error\r\n\r\n"},
      {"refused while still sending",
       Head("PUT tar/other HTTP/1.1", kLocalUuid, "") + std::string(100000, 'x'), false, kRefused},
  };
  for (const Case& c : cases) {
    // 2000 ms bounds each read, so a server that never answers fails the comparison instead of
    // hanging the test.
    EXPECT_EQ(c.answer, Exchange(port_, c.request, c.end_request, 2000)) << c.name;
  }
  // A peer tree that asked for nothing holds no lock afterwards.
  EXPECT_TRUE(WaitUntil([&] { return TreesFree(); }, kWaitLimit));
}

// Tree uuids travel in the clear: a request is taken only from an address
// bound to the device whose tree it names, or, naming none, to a device that
// holds the right it needs. Anything else is refused before a lock is taken
// or a byte of the body is stored.
TEST_F(TransferServerTest, RequestsFromWhereNoEntitledDeviceIsAreRefused) {
  WriteFile(root_ + "/f", "data");
  const std::string get_f = GetBody({"/f"});
  const std::string upload = TarEntry("/new.txt", "from a stranger");
  const std::string push = TarEntry("/.quorel.meta", "meta") + TarEntry("/pushed.txt", "x");
  constexpr char kHere[] = "127.0.0.1";      // the peer's bound address
  constexpr char kHostile[] = "127.0.0.2";  // bound to nobody
  constexpr char kGuest[] = "127.0.0.3";    // another account's device
  const int guest = InsertDevice("guest", true);
  // Clearing is_mine makes the guest a device of another account; it gains rights only through the
  // grants given below.
  GetContentResolver()->Update(kDeviceUri, [] {
    ContentValues v;
    v.PutBool("is_mine", false);
    return v;
  }(), "%s = %d", "id", guest);
  BindPeerAddress(guest, kGuest);
  constexpr char kOk[] = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    const char* from;
    std::string request;
    bool served;
  };
  // Only the last two cases come from the peer's bound address with a get, so only they are
  // served.
  const Case cases[] = {
      {"get naming no tree, stranger", kHostile, Head("GET tar HTTP/1.1", kLocalUuid, "") + get_f,
       false},
      {"get naming an unknown tree, stranger", kHostile,
       Head("GET tar HTTP/1.1", kLocalUuid, kUnknownUuid) + get_f, false},
      {"get naming the peer's tree from elsewhere", kHostile,
       Head("GET tar HTTP/1.1", kLocalUuid, kPeerUuid) + get_f, false},
      {"upload from a stranger", kHostile, Head("PUT tar/upload HTTP/1.1", kLocalUuid, "") + upload,
       false},
      {"upload naming the peer's tree from elsewhere", kHostile,
       Head("PUT tar/upload HTTP/1.1", kLocalUuid, kPeerUuid) + upload, false},
      {"push naming the peer's tree from elsewhere", kHostile,
       Head("PUT tar HTTP/1.1", kLocalUuid, kPeerUuid) + push, false},
      {"push naming no tree, from the peer", kHere, Head("PUT tar HTTP/1.1", kLocalUuid, "") + push,
       false},
      {"get naming no tree, guest without a grant", kGuest,
       Head("GET tar HTTP/1.1", kLocalUuid, "") + get_f, false},
      {"get naming no tree, from the peer", kHere, Head("GET tar HTTP/1.1", kLocalUuid, "") + get_f,
       true},
      {"get naming the peer's tree, from the peer", kHere,
       Head("GET tar HTTP/1.1", kLocalUuid, kPeerUuid) + get_f, true},
  };
  for (const Case& c : cases) {
    std::string answer = Exchange(port_, c.request, true, 2000, c.from);
    if (c.served) {
      EXPECT_EQ(0u, answer.find(kOk)) << c.name << ": " << answer.substr(0, 40);
    } else {
      // A refusal is exactly kRefused, with no body.
      EXPECT_EQ(kRefused, answer) << c.name;
    }
  }
  // Besides the status, the checks confirm that no refused push or upload left a file, a receiver
  // entry or a temporary folder.
  EXPECT_FALSE(OsExists(root_ + "/new.txt"));
  EXPECT_FALSE(OsExists(root_ + "/pushed.txt"));
  {
    std::lock_guard<std::mutex> lock(agent_.puts.mutex);
    EXPECT_TRUE(agent_.puts.entries.empty());
  }
  EXPECT_FALSE(HasTempFolder(root_));

  // A read grant lets the guest read without a tree; writing needs a write
  // grant.
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(guest, sync_id_, TableSync::PERM_RDONLY));
  EXPECT_EQ(0u, Exchange(port_, Head("GET tar HTTP/1.1", kLocalUuid, "") + get_f, true, 2000,
                         kGuest)
                    .find(kOk));
  EXPECT_EQ(kRefused, Exchange(port_, Head("PUT tar/upload HTTP/1.1", kLocalUuid, "") + upload,
                               true, 2000, kGuest));
  EXPECT_FALSE(OsExists(root_ + "/new.txt"));
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(guest, sync_id_, TableSync::PERM_RDWR));
  EXPECT_EQ(0u, Exchange(port_, Head("PUT tar/upload HTTP/1.1", kLocalUuid, "") + upload, true,
                         2000, kGuest)
                    .find(kOk));
  EXPECT_EQ("from a stranger", ReadFile(root_ + "/new.txt"));
  EXPECT_TRUE(WaitUntil([&] { return TreesFree(); }, kWaitLimit));
}

// The test holds the pair lock itself, so every incoming push for that pair finds the pair busy.
TEST_F(TransferServerTest, BusyPairIsRefusedAndOnlyTheSmallerUuidTriesAgain) {
  std::string source = MakeDir("source");
  WriteFile(source + "/f", "data");
  // The requester's uuid sorts after this device's: refused, and this
  // device issues its own sync of the pair 100 ms later.
  ASSERT_TRUE(TryLock(local_id_, peer_id_));
  {
    std::unique_ptr<IPutTask> task(
        server_->CreatePutTask(nullptr, peer_id_, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/f", "/f", "", 4));
    EXPECT_EQ(ERR_HTTP, task->Execute());
  }
  // Exactly one sync is expected, and it must be for (local_id_, peer_id_).
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(issuer_.mutex);
        return issuer_.syncs.size() == 1;
      },
      kWaitLimit));
  {
    std::lock_guard<std::mutex> lock(issuer_.mutex);
    EXPECT_EQ(std::make_pair(local_id_, peer_id_), issuer_.syncs[0]);
  }
  Unlock(local_id_, peer_id_);
  EXPECT_FALSE(OsExists(root_ + "/f"));

  // The requester's uuid sorts before: refused, nothing more.
  issuer_.Clear();
  // "3333…" sorts before "5555…", so the requester retries and this device issues nothing.
  ASSERT_TRUE(TryLock(local_id_, low_peer_id_));
  {
    std::unique_ptr<IPutTask> task(
        server_->CreatePutTask(nullptr, low_peer_id_, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/f", "/f", "", 4));
    EXPECT_EQ(ERR_HTTP, task->Execute());
  }
  // 300 ms is three times the 100 ms delay, so an empty list means no sync was scheduled.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard<std::mutex> lock(issuer_.mutex);
    EXPECT_TRUE(issuer_.syncs.empty());
  }
  Unlock(local_id_, low_peer_id_);

  // Another writer holds the tree: a push is refused, a pull is not.
  ASSERT_TRUE(TryLock(local_id_, local_id_));
  {
    std::unique_ptr<IPutTask> task(
        server_->CreatePutTask(nullptr, peer_id_, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/f", "/f", "", 4));
    EXPECT_EQ(ERR_HTTP, task->Execute());
  }
  {
    std::unique_ptr<IUploadTask> task(
        server_->CreateUploadTask(nullptr, -1, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile(source + "/f", "/f", 4));
    EXPECT_EQ(ERR_HTTP, task->Execute());
  }
  WriteFile(root_ + "/g", "gee");
  {
    std::unique_ptr<IDownloadTask> task(
        server_->CreateDownloadTask(nullptr, -1, "tar", kLocalUuid, address_));
    EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/g", MakeDir("cache") + "/g", 3));
    EXPECT_EQ(ERR_SUCCESS, task->Execute());
  }
  Unlock(local_id_, local_id_);
  // The refused pushes left the pair free.
  EXPECT_TRUE(WaitUntil([&] { return IsFree(local_id_, peer_id_); }, kWaitLimit));
}

// The first task is cancelled before Execute, so Execute returns ERR_CANCELED without ever
// connecting to the silent peer.
TEST_F(TransferServerTest, CancelEndsAWaitingTaskAndATaskNotStartedNeverStarts) {
  SilentPeer peer;
  std::string silent = "tcp://127.0.0.1:" + std::to_string(peer.port());

  std::unique_ptr<IGetTask> early(server_->CreateGetTask(nullptr, -1, "tar", kPeerUuid, silent));
  EXPECT_EQ(ERR_SUCCESS, early->AppendFile("/x", 1));
  server_->CancelTask(early->GetTaskId());
  EXPECT_EQ(ERR_CANCELED, early->Execute(MakeDir("pull0")));
  EXPECT_FALSE(peer.HasConnection());

  std::unique_ptr<IGetTask> task(server_->CreateGetTask(nullptr, -1, "tar", kPeerUuid, silent));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/x", 1));
  std::string pull = MakeDir("pull");
  auto result = std::async(std::launch::async, [&] { return task->Execute(pull); });
  // The silent peer never accepts, so the connection sits in its backlog and the task still runs
  // after 100 ms.
  ASSERT_TRUE(WaitUntil([&] { return peer.HasConnection(); }, kWaitLimit));
  EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(100)));
  server_->CancelTask(task->GetTaskId());
  EXPECT_EQ(ERR_CANCELED, result.get());
  // Cancelling a finished task again does nothing.
  server_->CancelTask(task->GetTaskId());

  // A tree's tasks end when the tree goes.
  std::unique_ptr<IPutTask> put(
      server_->CreatePutTask(nullptr, local_id_, "tar", kPeerUuid, silent));
  auto put_result = std::async(std::launch::async, [&] { return put->Execute(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server_->CancelTasksOfTree(local_id_);
  EXPECT_EQ(ERR_CANCELED, put_result.get());
}

// With a 300 ms idle timeout, a peer that never answers turns into ERR_TIMEOUT well within the
// 5-second bound.
TEST_F(TransferServerTest, SilentPeersTimeOutAndTheLocksAreReleased) {
  server_->SetIdleTimeout(300);
  // A client task whose peer never answers.
  SilentPeer peer;
  std::unique_ptr<IGetTask> task(server_->CreateGetTask(
      nullptr, -1, "tar", kPeerUuid, "tcp://127.0.0.1:" + std::to_string(peer.port())));
  EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/x", 1));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ERR_TIMEOUT, task->Execute(MakeDir("pull")));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // A requester that stops in the middle of a push: the connection is
  // closed and both locks are let go.
  std::string request = Head("PUT tar HTTP/1.1", kLocalUuid, kPeerUuid) + std::string(300, 'x');
  std::string answer = Exchange(port_, request, false, 3000);
  EXPECT_EQ(std::string::npos, answer.find("<open>"));
  EXPECT_TRUE(WaitUntil([&] { return TreesFree(); }, kWaitLimit));
}

TEST_F(TransferServerTest, ConnectionErrorsAndListening) {
  int closed_port;
  {
    SilentPeer gone;
    closed_port = gone.port();
  }
  std::unique_ptr<IPutTask> task(server_->CreatePutTask(
      nullptr, -1, "tar", kPeerUuid, "tcp://127.0.0.1:" + std::to_string(closed_port)));
  EXPECT_EQ(ERR_LIBEVENT, task->Execute());
  std::unique_ptr<IPutTask> bad(
      server_->CreatePutTask(nullptr, -1, "tar", kPeerUuid, "tcp://nowhere"));
  EXPECT_EQ(ERR_LIBEVENT, bad->Execute());

  // Ports 0 and 70000 (above 65535) are rejected before binding, and a port held by another socket
  // fails to bind.
  EXPECT_EQ(ERR_INVALID_PORT, server_->Listen(0));
  EXPECT_EQ(ERR_INVALID_PORT, server_->Listen(70000));
  SilentPeer holder;
  EXPECT_EQ(ERR_LIBEVENT, server_->Listen(holder.port()));
  // The old listener still serves.
  EXPECT_EQ(kRefused, Exchange(port_, Head("GET tar HTTP/1.1", kUnknownUuid, "")));
  EXPECT_EQ(2, server_->Reserved(0));
}

// Shutting down the loop ends a task waiting on a silent peer with ERR_CANCELED, and a task
// executed after that does not succeed.
TEST_F(TransferServerTest, ShutdownEndsTheWaitingTasks) {
  SilentPeer peer;
  std::unique_ptr<IGetTask> task(server_->CreateGetTask(
      nullptr, -1, "tar", kPeerUuid, "tcp://127.0.0.1:" + std::to_string(peer.port())));
  auto result = std::async(std::launch::async, [&] { return task->Execute(MakeDir("pull")); });
  ASSERT_TRUE(WaitUntil([&] { return peer.HasConnection(); }, kWaitLimit));
  loop_.Shutdown();
  EXPECT_EQ(ERR_CANCELED, result.get());
  // A task executed after the shut-down does not wait.
  std::unique_ptr<IGetTask> late(server_->CreateGetTask(
      nullptr, -1, "tar", kPeerUuid, "tcp://127.0.0.1:" + std::to_string(peer.port())));
  EXPECT_NE(ERR_SUCCESS, late->Execute(MakeDir("pull2")));
}

// For a get the peer reads until the request ends; for a push it stops at the blank line and, with
// keep_open, holds the connection, so the result depends on the head alone.
TEST_F(TransferServerTest, TaskResultsFollowWhatThePeerAnswers) {
  struct Case {
    const char* name;
    bool put;
    std::string answer;
    bool keep_open;
    err_t result;
  };
  const Case cases[] = {
      {"closed without a head", false, "", false, ERR_LIBEVENT},
      {"malformed status line", false, "garbage\r\n\r\n", false, ERR_GENERAL},
      {"server error", false, "HTTP/1.1 500 Internal Server Error\r\n\r\n", false, ERR_HTTP},
      {"refused push", true, "HTTP/1.1 401 unsupported\r\n\r\n", true, ERR_HTTP},
      {"tar cut inside an entry", false,
       "HTTP/1.1 200 OK\r\n\r\n" + TarEntry("/x", "0123456789").substr(0, 516), false,
       ERR_LIBEVENT},
      {"complete tar", false, "HTTP/1.1 200 OK\r\n\r\n" + TarEntry("/x", "0123456789"), false,
       ERR_SUCCESS},
      // A push is done with its head, before the peer closes.
      {"accepted push", true, "HTTP/1.1 200 OK\r\n\r\n", true, ERR_SUCCESS},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(c.answer, !c.put, c.keep_open);
    std::string address = "tcp://127.0.0.1:" + std::to_string(peer.port());
    err_t result;
    if (c.put) {
      std::unique_ptr<IPutTask> task(
          server_->CreatePutTask(nullptr, -1, "tar", kPeerUuid, address));
      result = task->Execute();
    } else {
      std::unique_ptr<IGetTask> task(
          server_->CreateGetTask(nullptr, -1, "tar", kPeerUuid, address));
      EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/x", 10));
      // The case's index names the pull folder, for example "pull-4" for the fifth case, so each
      // get writes into a fresh folder.
      result = task->Execute(MakeDir(std::string("pull-") + std::to_string(&c - cases)));
    }
    EXPECT_EQ(c.result, result) << c.name;
  }
}

// The peer answers 200 at once and stops reading at the blank line; only the head it read is
// compared.
TEST_F(TransferServerTest, TaskHeadsAreWrittenByteForByte) {
  enum Kind { kGet, kDownload, kPut, kUpload };
  struct Case {
    const char* name;
    Kind kind;
    int local_tree_id;
    std::string head;
  };
  // The remote line carries the uuid addressed; the local line carries the requesting tree's uuid
  // and is left out when the local tree id is -1.
  const std::string remote = std::string("Quorel-Remote-Tree-Uuid:") + kLocalUuid + "\r\n";
  const std::string local = std::string("Quorel-Local-Tree-Uuid:") + kPeerUuid + "\r\n";
  // For a get the meta file counts among the files but not the size (3 files, 30 bytes); for a put
  // it counts in the size but not the files (100 + 10 + 20 = 130 bytes, 2 files).
  const Case cases[] = {
      {"get", kGet, peer_id_,
       "GET tar HTTP/1.1\r\n" + remote + local +
           "Quorel-Total-Size:30\r\nQuorel-Total-Files:3\r\n\r\n"},
      {"download", kDownload, peer_id_,
       "GET tar HTTP/1.1\r\n" + remote + local +
           "Quorel-Total-Size:10\r\nQuorel-Total-Files:1\r\n\r\n"},
      {"download without a local tree", kDownload, -1,
       "GET tar HTTP/1.1\r\n" + remote + "Quorel-Total-Size:10\r\nQuorel-Total-Files:1\r\n\r\n"},
      {"put", kPut, peer_id_,
       "PUT tar HTTP/1.1\r\n" + remote + local +
           "Quorel-Total-Size:130\r\nQuorel-Total-Files:2\r\n\r\n"},
      {"upload", kUpload, peer_id_,
       "PUT tar/upload HTTP/1.1\r\n" + remote + local +
           "Quorel-Total-Size:20\r\nQuorel-Total-Files:1\r\n\r\n"},
      {"upload without a local tree", kUpload, -1,
       "PUT tar/upload HTTP/1.1\r\n" + remote +
           "Quorel-Total-Size:20\r\nQuorel-Total-Files:1\r\n\r\n"},
  };
  // "absent" is empty, so every source is missing; the head is written regardless.
  const std::string absent = MakeDir("absent");
  for (const Case& c : cases) {
    ScriptedPeer peer("HTTP/1.1 200 OK\r\n\r\n", false, false);
    std::string address = "tcp://127.0.0.1:" + std::to_string(peer.port());
    switch (c.kind) {
      case kGet: {
        std::unique_ptr<IGetTask> task(
            server_->CreateGetTask(nullptr, c.local_tree_id, "tar", kLocalUuid, address));
        EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/.quorel.meta", 100));
        EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/a", 10));
        EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/b", 20));
        (void)task->Execute(MakeDir("pull"));  // only the head the peer read is checked
        break;
      }
      case kDownload: {
        std::unique_ptr<IDownloadTask> task(
            server_->CreateDownloadTask(nullptr, c.local_tree_id, "tar", kLocalUuid, address));
        EXPECT_EQ(ERR_SUCCESS, task->AppendFile("/a", absent + "/a", 10));
        (void)task->Execute();  // only the head the peer read is checked
        break;
      }
      case kPut: {
        std::unique_ptr<IPutTask> task(
            server_->CreatePutTask(nullptr, c.local_tree_id, "tar", kLocalUuid, address));
        EXPECT_EQ(ERR_SUCCESS, task->AppendFile(absent + "/meta", "/.quorel.meta", "", 100));
        EXPECT_EQ(ERR_SUCCESS, task->AppendFile(absent + "/a", "/a", "", 10));
        EXPECT_EQ(ERR_SUCCESS, task->AppendFile(absent + "/b", "/b", "", 20));
        (void)task->Execute();  // only the head the peer read is checked
        break;
      }
      case kUpload: {
        std::unique_ptr<IUploadTask> task(
            server_->CreateUploadTask(nullptr, c.local_tree_id, "tar", kLocalUuid, address));
        EXPECT_EQ(ERR_SUCCESS, task->AppendFile(absent + "/b", "/b", 20));
        (void)task->Execute();  // only the head the peer read is checked
        break;
      }
    }
    std::string request = peer.request();
    // The head ends at the first blank line, and the + 4 keeps that "\r\n\r\n" in the comparison.
    size_t end = request.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, end) << c.name << ": " << request;
    EXPECT_EQ(c.head, request.substr(0, end + 4)) << c.name;
  }
}

// "/a" arrives whole and "/b" is cut inside its entry; the push is refused, yet "/a" has already
// been handed to the receiver, which is destroyed once.
TEST_F(TransferServerTest, APushCutInsideAnEntryIsRefusedAfterTheEntriesBefore) {
  std::string request = Head("PUT tar HTTP/1.1", kLocalUuid, kPeerUuid) + TarEntry("/a", "abc") +
                        TarEntry("/b", "0123456789").substr(0, 520);
  EXPECT_EQ(kRefused, Exchange(port_, request));
  ASSERT_TRUE(WaitUntil([&] { return PutsDestroyed(1); }, kWaitLimit));
  std::lock_guard<std::mutex> lock(agent_.puts.mutex);
  ASSERT_EQ(1u, agent_.puts.entries.size());
  EXPECT_EQ("/a", agent_.puts.entries[0].tar_path);
  EXPECT_EQ("abc", agent_.puts.entries[0].data);
}

// A push whose entries are skipped (a refused name, a target that cannot be
// opened) is still taken whole and answered 200; an upload whose one file
// was not written is answered with a failure.
TEST_F(TransferServerTest, SkippedEntriesFailOnlyAnUpload) {
  // "/dir/x" is written and so creates "dir"; "/a/../../x" is a refused name; "/dir" is now a
  // directory and cannot be opened as a file; "/ok" is written. That gives 2 entries and 2
  // skipped, and the answer is still 200.
  const std::string skipping = TarEntry("/dir/x", "1") + TarEntry("/a/../../x", "2") +
                               TarEntry("/dir", "3") + TarEntry("/ok", "4");
  EXPECT_EQ("HTTP/1.1 200 OK\r\n\r\n",
            Exchange(port_, Head("PUT tar HTTP/1.1", kLocalUuid, kPeerUuid) + skipping));
  ASSERT_TRUE(WaitUntil([&] { return PutsDestroyed(1); }, kWaitLimit));
  {
    std::lock_guard<std::mutex> lock(agent_.puts.mutex);
    ASSERT_EQ(2u, agent_.puts.entries.size());
    EXPECT_EQ("/dir/x", agent_.puts.entries[0].tar_path);
    EXPECT_EQ("/ok", agent_.puts.entries[1].tar_path);
  }
  auto received = agent_.LastMonitor();
  ASSERT_NE(nullptr, received);
  EXPECT_EQ(2, received->skipped);

  // An upload whose only entry has a refused name gets 500; a plain "/up" gets 200 and lands in
  // the root, and nothing appears above the test's folder.
  EXPECT_EQ("HTTP/1.1 500 Internal Server Error\r\n\r\n",
            Exchange(port_, Head("PUT tar/upload HTTP/1.1", kLocalUuid, "") +
                                TarEntry("/a/../../up", "u")));
  EXPECT_EQ("HTTP/1.1 200 OK\r\n\r\n",
            Exchange(port_, Head("PUT tar/upload HTTP/1.1", kLocalUuid, "") +
                                TarEntry("/up", "u")));
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(root_ + "/up") == "u"; }, kWaitLimit));
  EXPECT_FALSE(OsExists(MakeDir("..") + "/up"));
}

// The push's write side stays open, so the server keeps the connection and the tree lock while it
// waits for more.
TEST_F(TransferServerTest, CancellingATreeClosesTheConnectionThatWritesIntoIt) {
  std::string request = Head("PUT tar HTTP/1.1", kLocalUuid, kPeerUuid) + TarEntry("/a", "abc");
  auto answer =
      std::async(std::launch::async, [&] { return Exchange(port_, request, false, 3000); });
  // A held (local, local) lock shows that the push has reached its receiver.
  ASSERT_TRUE(WaitUntil([&] { return !IsFree(local_id_, local_id_); }, kWaitLimit));
  // Cancelling the tasks of an unrelated tree must leave this connection and its lock in place,
  // which is checked 100 ms later.
  server_->CancelTasksOfTree(other_sync_tree_id_);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(IsFree(local_id_, local_id_));
  // Cancelling the tree being written into closes the connection without an answer, and both locks
  // are then let go.
  server_->CancelTasksOfTree(local_id_);
  // Closed without an answer, and both locks let go.
  EXPECT_EQ("", answer.get());
  EXPECT_TRUE(WaitUntil([&] { return TreesFree(); }, kWaitLimit));
}

}  // namespace
}  // namespace qn

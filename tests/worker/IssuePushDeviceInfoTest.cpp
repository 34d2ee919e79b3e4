#include "kernel/worker/IssuePushDeviceInfoHandler.h"
#include "kernel/worker/IssueDeviceInfoHandler.h"
#include "kernel/worker/IssuePushSyncInfoHandler.h"
#include "kernel/worker/IssuePushTreeInfoHandler.h"
#include "kernel/worker/IssueTokenChangedHandler.h"
#include "kernel/worker/UpdateAllTreePairStatusHandler.h"

#include <zmq.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/ITreeManager.h"
#include "kernel/TreePairStat.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/Tree.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace test {
namespace {

// Adds the global ZMQ context on top of the tree store fixture, because both Run and the peer
// threads take their sockets from it; TearDown releases the context before the store, the reverse
// of SetUp.
class IssuePushDeviceInfoTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    InitGlobalContext();
  }
  void TearDown() override {
    CleanupGlobalContext();
    TreeStoreTest::TearDown();
  }
  // Adds an IPv4 address row for |device_id| with earliest_no_response_time set to -1; the insert
  // must return a positive row id or the test stops here.
  void AddIp(int device_id, const std::string& ip) {
    ContentValues values;
    values.PutInt("device_id", device_id);
    values.PutString("ip", ip, true);
    values.PutInt("is_ipv6", 0);
    values.PutInt64("earliest_no_response_time", -1);
    ASSERT_GT(GetContentResolver()->Insert(kDeviceIPUri, values, kConflictNone), 0);
  }
  // Runs |handler| with its answer going to a PAIR socket; the answer's code.
  int Run(MessageHandler* handler) {
    // The handler answers on out, and in reads that answer; in binds and out connects to it.
    ZmqSocket out(*GetGlobalContext(), ZMQ_PAIR, 0);
    ZmqSocket in(*GetGlobalContext(), ZMQ_PAIR, 0);
    std::string endpoint = "inproc://test-push-answer-" + std::to_string(++count_);
    EXPECT_EQ(ERR_SUCCESS, in.Bind(endpoint.c_str()));
    EXPECT_EQ(ERR_SUCCESS, out.Connect(endpoint.c_str()));
    EXPECT_EQ(ERR_SUCCESS, handler->HandleMessage(out, MsgHead(), nullptr));
    zmq_msg_t frame;
    zmq_msg_init(&frame);
    int code = -1;
    // Does not wait: the answer is expected to be queued by the time HandleMessage returns, and if
    // nothing is there or the frame is no MsgHead, the result stays -1 and the caller's check
    // fails.
    if (zmq_msg_recv(&frame, in.handle(), ZMQ_DONTWAIT) >= 0) {
      MsgHead head;
      if (head.ParseFromArray(zmq_msg_data(&frame), zmq_msg_size(&frame))) code = head.code();
    }
    zmq_msg_close(&frame);
    return code;
  }
  // Numbers the endpoints; each test gets a new fixture, so it starts at 0.
  int count_ = 0;
};

// With no device online nothing is sent and the answer comes at once; a
// device with two addresses gets one push at each, with this device's record.
TEST_F(IssuePushDeviceInfoTest, OnePushPerAddressOfEachOnlineDevice) {
  // The first two runs happen before any device row exists, so both handlers must answer within a
  // second without sending anything.
  IssuePushDeviceInfoHandler info;
  IssuePushDeviceMetaHandler meta;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MC_ISSUE_PUSH_DEVICE_INFO_RESPONSE, Run(&info));
  EXPECT_EQ(MC_ISSUE_PUSH_DEVICE_META_RESPONSE, Run(&meta));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  // This port becomes the peer device's route_port, which is where the pushes are aimed.
  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  ContentValues values;
  values.PutBool("is_mine", false);
  values.PutInt("route_port", port);
  int device = InsertDevice("peer", true);
  // Makes the device another account's (is_mine false) and gives it the port; exactly one row must
  // change.
  ASSERT_EQ(1, GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", device));
  // An offline device with no address, which must add nothing to the push count.
  InsertDevice("offline", false);
  AddIp(device, "127.0.0.1");
  AddIp(device, "127.0.0.2");
  // A device of another account is reached at the addresses bound to it.
  BindPeerAddress(device, "127.0.0.1");
  BindPeerAddress(device, "127.0.0.2");

  // The peer at both addresses answers every push and counts them.
  std::atomic<int> pushes{0};
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    ZmqSocket one(*GetGlobalContext(), ZMQ_REP, 0);
    ZmqSocket two(*GetGlobalContext(), ZMQ_REP, 0);
    ASSERT_EQ(ERR_SUCCESS, one.Bind(("tcp://127.0.0.1:" + std::to_string(port)).c_str()));
    ASSERT_EQ(ERR_SUCCESS, two.Bind(("tcp://127.0.0.2:" + std::to_string(port)).c_str()));
    while (!stop) {
      zmq_pollitem_t items[2] = {{one.handle(), 0, ZMQ_POLLIN, 0},
                                 {two.handle(), 0, ZMQ_POLLIN, 0}};
      // The 50 ms poll timeout lets the loop recheck stop, so join returns soon after stop is set.
      if (zmq_poll(items, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(items[i].revents & ZMQ_POLLIN)) continue;
        const ZmqSocket& socket = i == 0 ? one : two;
        PushDeviceInfoRequest request;
        // Only requests carrying this device's uuid are counted, but a reply goes out either way,
        // because a REP socket must send before it can receive again.
        if (Response::RecvFrom(request, socket) == ERR_SUCCESS &&
            request.body.device().uuid() == Config::device_uuid()) {
          ++pushes;
        }
        PushDeviceInfoResponse response;
        (void)Request::SendTo(response, socket);
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both bound
  EXPECT_EQ(MC_ISSUE_PUSH_DEVICE_INFO_RESPONSE, Run(&info));
  // One push per address of the one online peer: 2.
  EXPECT_EQ(2, pushes.load());
  EXPECT_EQ(MC_ISSUE_PUSH_DEVICE_META_RESPONSE, Run(&meta));
  // The meta handler adds one more push per address, 2 + 2 = 4.
  EXPECT_EQ(4, pushes.load());
  stop = true;
  peer.join();
}

// The periodic round asks only the peers discovery found; with none it
// stores nothing and answers at once.
TEST_F(IssuePushDeviceInfoTest, DeviceInfoRoundWithoutPeersAnswersAtOnce) {
  IssueDeviceInfoHandler handler;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MC_ISSUE_DEVICE_INFO_RESPONSE, Run(&handler));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // No device row with an id other than 0 exists, so QueryInt falls back to -1.
  EXPECT_EQ(-1, GetContentResolver()->QueryInt(kDeviceUri, "id", -1, "%s != %d", "id", 0));
}

// Every enabled pair of local trees gets fresh counts in both directions,
// without any file being moved; a disabled tree's pairs are left alone.
TEST_F(IssuePushDeviceInfoTest, TreePairStatusRefreshCountsEveryEnabledPair) {
  int sync_id = NewSync("pair");
  int ids[3];
  const char* names[3] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    SyncTree tree;
    // a, b and c get uuids ending in 1, 2 and 3; the File rows below are keyed by a's uuid.
    tree.set_uuid("aaaaaaaa-0000-0000-0000-00000000000" + std::to_string(i + 1));
    ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, MakeDir(names[i])));
    // Each tree syncs from its root "/", so every file in it counts.
    ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(tree.id(), "/"));
    ids[i] = tree.id();
  }
  ContentValues disabled;
  disabled.PutBool("is_enabled", false);
  // c is disabled, so any pair that includes c must not be refreshed.
  ASSERT_EQ(1, GetContentResolver()->Update(kTreeUri, disabled, "%s = %d", "id", ids[2]));
  ASSERT_TRUE(AbortInit());  // the trees are active, as after the kernel's start
  // Two rows in a with lengths 10 and 20: a to b then expects 2 files and 10 + 20 = 30 bytes.
  InsertFileRowOf("aaaaaaaa-0000-0000-0000-000000000001", "/one.txt", 1, 1, 10);
  InsertFileRowOf("aaaaaaaa-0000-0000-0000-000000000001", "/two.txt", 1, 1, 20);
  // Stale counts that a run which does not visit a pair would leave.
  GetTreeManager()->GetTreePairStat(ids[0], ids[2])->SetNumFileToUpload(7);
  // b to a starts at a stale 5 that the run must overwrite with 0; a to c keeps its 7 because c is
  // disabled.
  GetTreeManager()->GetTreePairStat(ids[1], ids[0])->SetNumFileToUpload(5);

  UpdateAllTreePairStatusHandler handler;
  EXPECT_EQ(MC_UPDATE_ALL_TREE_PAIR_STATUS_RESPONSE, Run(&handler));

  TreePairStatus a_to_b, b_to_a, a_to_c;
  GetTreeManager()->GetTreePairStat(ids[0], ids[1])->CopyTo(&a_to_b);
  GetTreeManager()->GetTreePairStat(ids[1], ids[0])->CopyTo(&b_to_a);
  GetTreeManager()->GetTreePairStat(ids[0], ids[2])->CopyTo(&a_to_c);
  EXPECT_EQ(2, a_to_b.num_file_to_upload);
  EXPECT_EQ(30, a_to_b.num_byte_to_upload);
  EXPECT_EQ(0, a_to_b.num_file_to_download);
  EXPECT_EQ(0, b_to_a.num_file_to_upload);  // the other direction is refreshed too
  EXPECT_EQ(7, a_to_c.num_file_to_upload);
  // Nothing was copied: b's table is still empty.
  EXPECT_EQ(-1, GetContentResolver()->QueryInt(GenTreeProviderFileUri(
                                                   "aaaaaaaa-0000-0000-0000-000000000002"),
                                               "id", -1, "%s = %d", "type", 1));
}

// A changed account is announced, unencrypted, to every known device, online
// or not, and each leaves the account.
TEST_F(IssuePushDeviceInfoTest, TokenChangeIsAnnouncedToEveryKnownDeviceWhichLeavesTheAccount) {
  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  // Left of this account and offline, yet the announce must still reach it.
  int device = InsertDevice("offline-peer", false);  // of the account
  ContentValues values;
  values.PutInt("route_port", port);
  ASSERT_EQ(1, GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", device));
  AddIp(device, "127.0.0.1");

  std::atomic<int> announced{0};
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    ZmqSocket rep(*GetGlobalContext(), ZMQ_REP, 0);
    ASSERT_EQ(ERR_SUCCESS, rep.Bind(("tcp://127.0.0.1:" + std::to_string(port)).c_str()));
    while (!stop) {
      zmq_pollitem_t item = {rep.handle(), 0, ZMQ_POLLIN, 0};
      if (zmq_poll(&item, 1, 50) <= 0) continue;
      AnnounceTokenChangedRequest request;
      if (Response::RecvFrom(request, rep) == ERR_SUCCESS &&
          request.body.device_uuid() == Config::device_uuid() &&
          request.body.new_token() == Config::token()) {
        ++announced;
      }
      AnnounceTokenChangedResponse response;
      (void)Request::SendTo(response, rep);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // bound
  IssueTokenChangedHandler handler;
  // The origin token is set to "old"; the peer counts only requests whose new_token equals the
  // current Config token.
  static_cast<MsgIssueTokenChangedRequest*>(handler.mutable_msg())->set_origin_token("old");
  EXPECT_EQ(MC_ISSUE_TOKEN_CHANGED_RESPONSE, Run(&handler));
  stop = true;
  peer.join();
  // Exactly one announce, at the one recorded address, even though the device is offline.
  EXPECT_EQ(1, announced.load());
  // After the announce, is_mine is 0: the device has left this account.
  EXPECT_EQ(0, GetContentResolver()->QueryInt(kDeviceUri, "is_mine", -1, "%s = %d", "id", device));
}

// Records the plain pushes that reach 127.0.0.1 and 127.0.0.2 on one port,
// and answers each.
class PushRecorder {
 public:
  // The thread starts in the initializer list; the 100 ms sleep lets both sockets bind before the
  // caller pushes.
  explicit PushRecorder(int port) : thread_([this, port] { Serve(port); }) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both bound
  }
  // The poll loop sees stop_ within one 50 ms timeout, so join returns soon after.
  ~PushRecorder() {
    stop_ = true;
    thread_.join();
  }
  // The records received at 127.0.0.<host>.
  std::vector<MsgDevice> At(int host) {
    // Copies under the lock because Serve appends from its own thread; host must be 1 or 2, which
    // maps to index 0 or 1.
    std::lock_guard<std::mutex> lock(mutex_);
    return received_[host - 1];
  }

 private:
  void Serve(int port) {
    ZmqSocket one(*GetGlobalContext(), ZMQ_REP, 0);
    ZmqSocket two(*GetGlobalContext(), ZMQ_REP, 0);
    ASSERT_EQ(ERR_SUCCESS, one.Bind(("tcp://127.0.0.1:" + std::to_string(port)).c_str()));
    ASSERT_EQ(ERR_SUCCESS, two.Bind(("tcp://127.0.0.2:" + std::to_string(port)).c_str()));
    while (!stop_) {
      zmq_pollitem_t items[2] = {{one.handle(), 0, ZMQ_POLLIN, 0},
                                 {two.handle(), 0, ZMQ_POLLIN, 0}};
      if (zmq_poll(items, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(items[i].revents & ZMQ_POLLIN)) continue;
        const ZmqSocket& socket = i == 0 ? one : two;
        PushDeviceInfoRequest request;
        // Records every request that parses, whatever uuid it carries.
        if (Response::RecvFrom(request, socket) == ERR_SUCCESS) {
          std::lock_guard<std::mutex> lock(mutex_);
          received_[i].push_back(request.body.device());
        }
        PushDeviceInfoResponse response;
        (void)Request::SendTo(response, socket);
      }
    }
  }
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<MsgDevice> received_[2];
  // Declared last, so stop_, mutex_ and received_ exist before the thread that uses them starts.
  std::thread thread_;
};

// A sync shared here goes, with the friend's own permission, only to the
// online device it is shared with; a stranger learns nothing of it or of
// its trees. An unknown sync, and a tree of another device, are refused
// before anything is sent.
TEST_F(IssuePushDeviceInfoTest, SharedSyncAndItsTreeReachOnlyTheDeviceItIsSharedWith) {
  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  ContentValues values;
  values.PutBool("is_mine", false);
  values.PutInt("route_port", port);
  int friend_id = InsertDevice("friend", true);
  int stranger = InsertDevice("stranger", true);
  // Both non-local rows (id != 0) become other accounts' devices at the port, so two rows must
  // change.
  ASSERT_EQ(2, GetContentResolver()->Update(kDeviceUri, values, "%s != %d", "id", 0));
  AddIp(friend_id, "127.0.0.1");
  AddIp(stranger, "127.0.0.2");
  BindPeerAddress(friend_id, "127.0.0.1");
  BindPeerAddress(stranger, "127.0.0.2");
  ShareSync shared;
  ASSERT_EQ(ERR_SUCCESS, shared.Create("shared"));
  // Only the friend gets read-only permission; the stranger has none and so gets no push.
  ASSERT_EQ(ERR_SUCCESS, SetShareSyncPerm(friend_id, shared.id(), TableSync::PERM_RDONLY));
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(shared.id(), MakeDir("shared")));
  // A tree of the friend's device in the shared sync, used below to show that a tree not of this
  // device is refused.
  int remote_tree = InsertTreeRow(shared.id(), friend_id, "ffffffff-0000-0000-0000-000000000001",
                                  "/elsewhere");
  ASSERT_GT(remote_tree, 0);

  PushRecorder peers(port);
  IssuePushSyncInfoHandler sync_info;
  static_cast<MsgIssuePushSyncInfoRequest*>(sync_info.mutable_msg())->set_sync_id(shared.id());
  EXPECT_EQ(MC_ISSUE_PUSH_SYNC_INFO_RESPONSE, Run(&sync_info));
  std::vector<MsgDevice> got = peers.At(1);
  ASSERT_EQ(1u, got.size());
  ASSERT_EQ(1, got[0].syncs_size());
  EXPECT_EQ(shared.uuid(), got[0].syncs(0).uuid());
  // The stored PERM_RDONLY goes out as SP_RDONLY.
  EXPECT_EQ(SP_RDONLY, got[0].syncs(0).perm());
  EXPECT_TRUE(peers.At(2).empty());

  IssuePushTreeInfoHandler tree_info;
  auto* tree_request = static_cast<MsgIssuePushTreeInfoRequest*>(tree_info.mutable_msg());
  tree_request->set_tree_id(tree.id());
  EXPECT_EQ(MC_ISSUE_PUSH_TREE_INFO_RESPONSE, Run(&tree_info));
  got = peers.At(1);
  // The tree push is the friend's second record, at index 1.
  ASSERT_EQ(2u, got.size());
  ASSERT_EQ(1, got[1].syncs_size());
  ASSERT_EQ(1, got[1].syncs(0).trees_size());
  EXPECT_EQ(tree.uuid(), got[1].syncs(0).trees(0).uuid());
  EXPECT_TRUE(got[1].syncs(0).trees(0).is_normal());
  EXPECT_TRUE(peers.At(2).empty());

  // The calls below are expected to fail before sending, so this socket is never connected.
  ZmqSocket unused(*GetGlobalContext(), ZMQ_PAIR, 0);
  tree_request->set_tree_id(remote_tree);
  EXPECT_EQ(ERR_TREE_NOENT, tree_info.HandleMessage(unused, MsgHead(), nullptr));
  static_cast<MsgIssuePushSyncInfoRequest*>(sync_info.mutable_msg())->set_sync_id(999);
  EXPECT_EQ(ERR_SYNC_NOENT, sync_info.HandleMessage(unused, MsgHead(), nullptr));
  // The counts are unchanged: the refused requests sent nothing.
  EXPECT_EQ(2u, peers.At(1).size());
  EXPECT_TRUE(peers.At(2).empty());
}

}  // namespace
}  // namespace test
}  // namespace qn

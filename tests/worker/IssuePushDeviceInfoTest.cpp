#include "kernel/worker/IssuePushDeviceInfoHandler.h"
#include "kernel/worker/IssueDeviceInfoHandler.h"
#include "kernel/worker/UpdateAllTreePairStatusHandler.h"

#include <zmq.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/ITreeManager.h"
#include "kernel/TreePairStat.h"
#include "kernel/utils/SyncList.h"
#include "kernel/utils/Tree.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace test {
namespace {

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
    ZmqSocket out(*GetGlobalContext(), ZMQ_PAIR, 0);
    ZmqSocket in(*GetGlobalContext(), ZMQ_PAIR, 0);
    std::string endpoint = "inproc://test-push-answer-" + std::to_string(++count_);
    EXPECT_EQ(ERR_SUCCESS, in.Bind(endpoint.c_str()));
    EXPECT_EQ(ERR_SUCCESS, out.Connect(endpoint.c_str()));
    EXPECT_EQ(ERR_SUCCESS, handler->HandleMessage(out, MsgHead(), nullptr));
    zmq_msg_t frame;
    zmq_msg_init(&frame);
    int code = -1;
    if (zmq_msg_recv(&frame, in.handle(), ZMQ_DONTWAIT) >= 0) {
      MsgHead head;
      if (head.ParseFromArray(zmq_msg_data(&frame), zmq_msg_size(&frame))) code = head.code();
    }
    zmq_msg_close(&frame);
    return code;
  }
  int count_ = 0;
};

// With no device online nothing is sent and the answer comes at once; a
// device with two addresses gets one push at each, with this device's record.
TEST_F(IssuePushDeviceInfoTest, OnePushPerAddressOfEachOnlineDevice) {
  IssuePushDeviceInfoHandler info;
  IssuePushDeviceMetaHandler meta;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MC_ISSUE_PUSH_DEVICE_INFO_RESPONSE, Run(&info));
  EXPECT_EQ(MC_ISSUE_PUSH_DEVICE_META_RESPONSE, Run(&meta));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  ContentValues values;
  values.PutBool("is_mine", false);
  values.PutInt("route_port", port);
  int device = InsertDevice("peer", true);
  ASSERT_EQ(1, GetContentResolver()->Update(kDeviceUri, values, "%s = %d", "id", device));
  InsertDevice("offline", false);
  AddIp(device, "127.0.0.1");
  AddIp(device, "127.0.0.2");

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
      if (zmq_poll(items, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(items[i].revents & ZMQ_POLLIN)) continue;
        const ZmqSocket& socket = i == 0 ? one : two;
        PushDeviceInfoRequest request;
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
  EXPECT_EQ(2, pushes.load());
  EXPECT_EQ(MC_ISSUE_PUSH_DEVICE_META_RESPONSE, Run(&meta));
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
    tree.set_uuid("aaaaaaaa-0000-0000-0000-00000000000" + std::to_string(i + 1));
    ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, MakeDir(names[i])));
    ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(tree.id(), "/"));
    ids[i] = tree.id();
  }
  ContentValues disabled;
  disabled.PutBool("is_enabled", false);
  ASSERT_EQ(1, GetContentResolver()->Update(kTreeUri, disabled, "%s = %d", "id", ids[2]));
  ASSERT_TRUE(AbortInit());  // the trees are active, as after the kernel's start
  InsertFileRowOf("aaaaaaaa-0000-0000-0000-000000000001", "/one.txt", 1, 1, 10);
  InsertFileRowOf("aaaaaaaa-0000-0000-0000-000000000001", "/two.txt", 1, 1, 20);
  // Stale counts that a run which does not visit a pair would leave.
  GetTreeManager()->GetTreePairStat(ids[0], ids[2])->SetNumFileToUpload(7);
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

}  // namespace
}  // namespace test
}  // namespace qn

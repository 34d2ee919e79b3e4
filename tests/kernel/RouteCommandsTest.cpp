// The route commands and the inner request issuers against a real data
// store.
#include <gtest/gtest.h>
#include <zmq.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "kernel/Router.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/platform/OsTcpSocket.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/RouterTestUtil.h"
#include "utils/MessagingTestUtil.h"
#include "utils/TreeFixture.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace test {
namespace {

// Row id 0 is written as this device with route_port 1, and Config's route port is set to 1 too,
// so a different port read back later from either one was written by the router.
class RouteCommandsTest : public TreeStoreTest {
 protected:
  void SetUp() override {
    TreeStoreTest::SetUp();
    ContentValues local;
    local.PutInt("id", 0);
    local.PutString("uuid", "11111111-1111-1111-1111-111111111111", false);
    local.PutString("name", "here", false);
    local.PutInt("route_port", 1);
    local.PutInt("data_port", 9526);
    local.PutInt("status", 1);
    local.PutInt("type", kPlatformLinux);
    local.PutBool("is_mine", true);
    ASSERT_EQ(0, GetContentResolver()->Insert(kDeviceUri, local, kConflictReplace));
    Config::set_route_port(1);
  }
  void TearDown() override {
    // The router is stopped before the store fixture is torn down, because the router writes its
    // bound port into the device row.
    router_.reset();
    TreeStoreTest::TearDown();
  }

  int StoredRoutePort() {
    // Reads the route_port column of the device row with id 0; -1 is the value passed for when
    // nothing is found.
    return GetContentResolver()->QueryInt(kDeviceUri, "route_port", -1, "%s = %d", "id", 0);
  }
  // Whether something listens on |port| (a bind there fails).
  static bool Taken(int port) {
    OsTcpSocket probe("tcp://*:" + std::to_string(port));
    // A failed bind (nonzero) means the port is already held; the probe socket is closed again
    // when it leaves scope.
    return probe.Bind() != 0;
  }
  // ZeroMQ closes a listener on its own threads, a little after the socket.
  static bool Freed(int port) {
    // Polls Taken for up to two seconds, since a port stays busy for a short while after its
    // socket is closed.
    return WaitUntil([&] { return !Taken(port); }, std::chrono::seconds(2));
  }
  err_t SetRoutePort(int port) {
    // Sends one SetRoutePortRequest over a REQ socket to the router's command endpoint and returns
    // the error carried by the answer; a REQ socket must receive before it can send again.
    ZmqSocket client(*GetGlobalContext(), ZMQ_REQ, 0);
    EXPECT_EQ(ERR_SUCCESS, client.Connect(kRouterCmdUri));
    SetRoutePortRequest request;
    request.body.set_new_port(port);
    EXPECT_EQ(ERR_SUCCESS, Request::SendTo(request, client));
    SetRoutePortResponse response;
    return Response::RecvFrom(response, client);
  }

  std::unique_ptr<RunningRouter> router_;
};

TEST_F(RouteCommandsTest, BusyFirstPortMovesTheRouteUntilItIsFreeAgain) {
  int first = OsGetRandomTcpPort();
  ASSERT_GT(first, 0);
  {
    // A ROUTER socket on its own context holds |first|, so the router cannot bind there and must
    // pick another port, which it also stores and listens on.
    ZmqContext context;
    ZmqSocket squatter(context, ZMQ_ROUTER, 0);
    ASSERT_EQ(ERR_SUCCESS, squatter.Bind(("tcp://*:" + std::to_string(first)).c_str()));
    router_.reset(new RunningRouter(first));
    ASSERT_EQ(ERR_SUCCESS, router_->Start());
    int moved = Config::route_port();
    EXPECT_NE(first, moved);
    EXPECT_EQ(moved, StoredRoutePort());
    EXPECT_TRUE(Taken(moved));
    // The router is stopped while the squatter still holds |first|; the squatter and its context
    // close when the block ends.
    router_.reset();
  }
  // With |first| free again, a new router that asks for it binds it and writes it back to the
  // store, replacing the moved port.
  router_.reset(new RunningRouter(first));
  ASSERT_EQ(ERR_SUCCESS, router_->Start());
  EXPECT_EQ(first, Config::route_port());
  EXPECT_EQ(first, StoredRoutePort());
}

TEST_F(RouteCommandsTest, RouteCommands) {
  int first = OsGetRandomTcpPort();
  router_.reset(new RunningRouter(first));
  ASSERT_EQ(ERR_SUCCESS, router_->Start());
  ASSERT_EQ(first, Config::route_port());
  // A startup command to a router that is already running succeeds and leaves the port as it was.
  EXPECT_EQ(ERR_SUCCESS, IssueRouteStartup());  // up already
  EXPECT_EQ(first, Config::route_port());

  // The port it has: answered, nothing changes.
  EXPECT_EQ(ERR_SUCCESS, SetRoutePort(first));
  EXPECT_EQ(first, StoredRoutePort());

  int second = OsGetRandomTcpPort();
  // Moving the route updates both Config and the stored row, listens on the new port and releases
  // the old one.
  ASSERT_EQ(ERR_SUCCESS, SetRoutePort(second));
  EXPECT_EQ(second, Config::route_port());
  EXPECT_EQ(second, StoredRoutePort());
  EXPECT_TRUE(Taken(second));
  EXPECT_TRUE(Freed(first));

  // A port that cannot be bound: the error comes back, the route stays.
  {
    // A third port is held by another socket, so the move fails and the route keeps serving on
    // |second|.
    ZmqContext context;
    ZmqSocket squatter(context, ZMQ_ROUTER, 0);
    int third = OsGetRandomTcpPort();
    ASSERT_EQ(ERR_SUCCESS, squatter.Bind(("tcp://*:" + std::to_string(third)).c_str()));
    EXPECT_NE(ERR_SUCCESS, SetRoutePort(third));
    EXPECT_EQ(second, Config::route_port());
    EXPECT_TRUE(Taken(second));
  }

  // After shutdown |second| is freed; the following startup binds |first| again and stores it.
  EXPECT_EQ(ERR_SUCCESS, IssueRouteShutdown());
  EXPECT_TRUE(Freed(second));
  EXPECT_EQ(ERR_SUCCESS, IssueRouteStartup());  // back on the first port tried
  EXPECT_TRUE(Taken(first));
  EXPECT_EQ(first, StoredRoutePort());
}

// The issuers, with the router's fronters bound by the test.
class IssuerTest : public TreeStoreTest {
 protected:
  // PULL sockets bound on the router's fronter endpoints take the router's place, so every push
  // from an issuer ends up here where the test can read it.
  void SetUp() override {
    TreeStoreTest::SetUp();
    InitGlobalContext();
    sync_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PULL, 0));
    ASSERT_EQ(ERR_SUCCESS, sync_->Bind(kSyncFronterUri));
    refresh_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PULL, 0));
    ASSERT_EQ(ERR_SUCCESS, refresh_->Bind(kRefreshFronterUri));
    inner_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PULL, 0));
    ASSERT_EQ(ERR_SUCCESS, inner_->Bind(kInnerPullFronterUri));
  }
  void TearDown() override {
    // The sockets are closed before the global context they were made from is cleaned up.
    sync_.reset();
    refresh_.reset();
    inner_.reset();
    CleanupGlobalContext();
    TreeStoreTest::TearDown();
  }

  typedef std::vector<std::string> Sent;
  // Every sync request waiting, as "local remote[ manual]".
  Sent Syncs() {
    Sent sent;
    // Reads while a message arrives within 50 ms, so an empty result only shows that nothing came
    // in that window.
    while (testing_util::Readable(*sync_, 50)) {
      SyncRequest request;
      EXPECT_EQ(ERR_SUCCESS, Response::RecvFrom(request, *sync_));
      sent.push_back(std::to_string(request.body.local_tree_id()) + " " +
                     std::to_string(request.body.remote_tree_id()) +
                     (request.body.is_manual() ? " manual" : ""));
    }
    return sent;
  }
  std::vector<int> Refreshes() {
    std::vector<int> sent;
    while (testing_util::Readable(*refresh_, 50)) {
      RefreshRequest request;
      EXPECT_EQ(ERR_SUCCESS, Response::RecvFrom(request, *refresh_));
      sent.push_back(request.body.tree_id());
    }
    return sent;
  }
  // Builds the same text as Syncs for comparison, e.g. S(3, 4, true) gives "3 4 manual".
  static std::string S(int a, int b, bool manual = false) {
    return std::to_string(a) + " " + std::to_string(b) + (manual ? " manual" : "");
  }

  std::unique_ptr<ZmqSocket> sync_;
  std::unique_ptr<ZmqSocket> refresh_;
  std::unique_ptr<ZmqSocket> inner_;
};

TEST_F(IssuerTest, FanOutFollowsTheTreeRows) {
  int device = InsertDevice("peer", true);
  int sync = NewSync("s");
  int other_sync = NewSync("t");
  int local = InsertTreeRow(sync, 0, "a0000000-0000-0000-0000-000000000001", "/l");
  int disabled = InsertTreeRow(sync, 0, "a0000000-0000-0000-0000-000000000002", "/d",
                               TableTree::STATUS_NORMAL, false);
  int remote1 = InsertTreeRow(sync, device, "a0000000-0000-0000-0000-000000000003", "/r1");
  int remote2 = InsertTreeRow(sync, device, "a0000000-0000-0000-0000-000000000004", "/r2");
  InsertTreeRow(sync, device, "a0000000-0000-0000-0000-000000000005", "/gone",
                TableTree::STATUS_REMOVED);
  int alone = InsertTreeRow(other_sync, 0, "a0000000-0000-0000-0000-000000000006", "/o",
                            TableTree::STATUS_NORMAL, false);
  ISyncIssuer* issuer = GetInnerRequestIssuer();

  // A disabled local tree issues nothing, and neither does a local tree paired with a sync that
  // does not hold it.
  issuer->IssueSyncWithLocalTree(sync, disabled);
  issuer->IssueSyncWithLocalTree(other_sync, local);  // not a tree of that sync
  EXPECT_EQ(Sent(), Syncs());
  issuer->IssueSyncWithLocalTree(sync, local);
  // The enabled local tree is paired with every other tree of its sync, the disabled local one
  // included; the removed tree is left out.
  EXPECT_EQ(Sent({S(local, disabled), S(local, remote1), S(local, remote2)}), Syncs());

  // A remote tree is paired only with the enabled local tree of its sync.
  IssueSyncWithRemoteTree(sync, remote1);
  EXPECT_EQ(Sent({S(local, remote1)}), Syncs());
  IssueSyncWithRemoteTree(other_sync, remote1);  // its only local tree is disabled
  EXPECT_EQ(Sent(), Syncs());
  // A device fans out to each of its remote trees, each one paired with the enabled local tree.
  IssueSyncWithDevice(device);
  EXPECT_EQ(Sent({S(local, remote1), S(local, remote2)}), Syncs());

  // Every pair of the sync: one enabled local tree, two remote ones; the
  // disabled local tree is neither end.
  IssueSyncRequests(sync, false);
  // Unlike IssueSyncWithLocalTree, the pair (local, disabled) is not sent here.
  EXPECT_EQ(Sent({S(local, remote1), S(local, remote2)}), Syncs());
  // Even a manual request sends nothing when the sync's only local tree is disabled.
  IssueSyncRequests(other_sync, true);
  EXPECT_EQ(Sent(), Syncs());

  issuer->IssueRefresh(remote1);
  EXPECT_EQ(std::vector<int>({remote1}), Refreshes());
  IssueAllRefresh();
  // Every tree of device 0 is refreshed, the disabled one and the tree of the other sync included;
  // remote trees get no refresh.
  EXPECT_EQ(std::vector<int>({local, disabled, alone}), Refreshes());
  // IssueSync forwards the pair exactly as given.
  issuer->IssueSync(4, 5);
  EXPECT_EQ(Sent({S(4, 5)}), Syncs());
}

TEST_F(IssuerTest, ManualSyncOfTwoLocalTreesGoesBothWaysAndReenablesThePair) {
  int sync = NewSync("s");
  int first = InsertTreeRow(sync, 0, "b0000000-0000-0000-0000-000000000001", "/a");
  int second = InsertTreeRow(sync, 0, "b0000000-0000-0000-0000-000000000002", "/b");
  // AbortInit has to succeed before the pair can be marked as aborted.
  ASSERT_TRUE(AbortInit());
  AbortDisableTreePair(first, second);
  ASSERT_TRUE(IsTreePairAborted(first, second));
  (void)Syncs();  // what the new trees issued on their own
  // A manual request between two local trees is sent in both directions, each flagged manual, and
  // the aborted mark on the pair is cleared.
  IssueSyncRequests(sync, true);
  EXPECT_EQ(Sent({S(first, second, true), S(second, first, true)}), Syncs());
  EXPECT_FALSE(IsTreePairAborted(first, second));
}

TEST_F(IssuerTest, InnerJobsCarryTheirDeviceOnlyWhenOneIsNamed) {
  // Six jobs land on the inner socket and are read back in the order they were issued; a device id
  // of -1 leaves device_id unset.
  IssuePushSyncInfo(3, -1);
  IssuePushSyncInfo(3, 4);
  GetInnerRequestIssuer()->IssuePushDeviceMeta(-1);
  IssuePushDeviceInfo(6);
  IssueTokenChanged("before");
  IssuePushTreeInfo(8);
  IssuePushSyncInfoRequest all;
  ASSERT_EQ(ERR_SUCCESS, Response::RecvFrom(all, *inner_));
  EXPECT_EQ(3, all.body.sync_id());
  EXPECT_FALSE(all.body.has_device_id());
  IssuePushSyncInfoRequest one;
  ASSERT_EQ(ERR_SUCCESS, Response::RecvFrom(one, *inner_));
  EXPECT_EQ(4, one.body.device_id());
  IssuePushDeviceMetaRequest meta;
  ASSERT_EQ(ERR_SUCCESS, Response::RecvFrom(meta, *inner_));
  EXPECT_FALSE(meta.body.has_device_id());
  IssuePushDeviceInfoRequest info;
  ASSERT_EQ(ERR_SUCCESS, Response::RecvFrom(info, *inner_));
  EXPECT_EQ(6, info.body.device_id());
  IssueTokenChangedRequest token;
  ASSERT_EQ(ERR_SUCCESS, Response::RecvFrom(token, *inner_));
  EXPECT_EQ("before", token.body.origin_token());
  IssuePushTreeInfoRequest tree;
  ASSERT_EQ(ERR_SUCCESS, Response::RecvFrom(tree, *inner_));
  EXPECT_EQ(8, tree.body.tree_id());
}

}  // namespace
}  // namespace test
}  // namespace qn

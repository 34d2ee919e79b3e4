#include "kernel/Router.h"

#include <gtest/gtest.h>
#include <zmq.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel/libevent/DeviceMetaMessages.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/MsgErrorMap.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/ZmqIdentify.h"
#include "kernel/worker/InnerWorker.h"
#include "kernel/worker/OuterWorker.h"
#include "kernel/worker/SyncWorker.h"
#include "kernel/RouterTestUtil.h"
#include "utils/MessagingTestUtil.h"

namespace qn {
namespace test {
namespace {

typedef std::vector<std::string> Events;

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = OsGetRandomTcpPort();
    ASSERT_GT(port_, 0);
    Config::set_route_port(port_);  // nothing to save: the stored port is the one bound
    router_.reset(new RunningRouter(port_));
    ASSERT_EQ(ERR_SUCCESS, router_->Start());
    port_ = Config::route_port();  // another port when that one was taken meanwhile
  }
  void TearDown() override { router_.reset(); }

  TestWorker* RefreshWorker(const std::string& name) {
    return router_->StartWorker(kRefreshBackendUri, MC_REFRESH_REQUEST,
                                new RecordingRefreshHandler(name, &recorder_), &recorder_);
  }
  TestWorker* SyncWorker(const std::string& name) {
    return router_->StartWorker(kSyncBackendUri, MC_SYNC_REQUEST,
                                new RecordingSyncHandler(name, &recorder_), &recorder_);
  }
  static void Sync(int local, int remote, bool manual) {
    if (!manual) {
      IssueSync(local, remote);  // through the hook the router registered
      return;
    }
    ZmqSocket push(*GetGlobalContext(), ZMQ_PUSH, 0);
    ASSERT_EQ(ERR_SUCCESS, push.Connect(kSyncFronterUri));
    SyncRequest request;
    request.body.set_local_tree_id(local);
    request.body.set_remote_tree_id(remote);
    request.body.set_is_manual(true);
    ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, push));
  }
  // Lets the running request finish and waits for the next to start.
  void Next(size_t expected_events) {
    recorder_.Release();
    ASSERT_TRUE(recorder_.WaitFor(expected_events));
  }

  int port_ = 0;
  Recorder recorder_;
  Recorder other_;  // a second pool's workers
  std::unique_ptr<RunningRouter> router_;
};

TEST_F(RouterTest, RefreshesOfOneTreeMergeIntoOneFurtherRun) {
  RefreshWorker("w");
  IssueRefresh(5);
  ASSERT_TRUE(recorder_.WaitFor(1));
  // While 5 runs: three more of 5, and two of 6, which waits for the worker.
  for (int tree : {5, 5, 6, 5, 6}) IssueRefresh(tree);
  router_->Settle(5);
  Next(2);  // the pending 5 goes at once to the worker that finished
  Next(3);
  recorder_.Release();
  router_->Settle(1);
  EXPECT_EQ(Events({"w refresh 5", "w refresh 5", "w refresh 6"}), recorder_.events());
  // Idle again: a new request runs at once.
  IssueRefresh(5);
  ASSERT_TRUE(recorder_.WaitFor(4));
}

TEST_F(RouterTest, OneSyncPerLocalTreeWithMergedRequestsInRemoteOrder) {
  SyncWorker("a");
  Sync(1, 2, false);
  ASSERT_TRUE(recorder_.WaitFor(1));
  SyncWorker("b");
  router_->Settle(1);
  // Local tree 1 is busy: these wait although worker b is idle, and merge
  // per remote tree (3 manual once, so manual).
  Sync(1, 7, false);
  Sync(1, 3, false);
  Sync(1, 3, true);
  Sync(1, 7, false);
  router_->Settle(4);
  // Another local tree is served at once by the idle worker.
  Sync(9, 2, false);
  ASSERT_TRUE(recorder_.WaitFor(2));
  EXPECT_EQ("b sync 9 2", recorder_.events()[1]);
  // a finishes tree 1 and takes its next remote tree itself: 3, then 7 (b
  // finishes too and stays idle).
  recorder_.Release();
  Next(3);
  EXPECT_EQ("a sync 1 3 manual", recorder_.events()[2]);
  Next(4);
  EXPECT_EQ("a sync 1 7", recorder_.events()[3]);
  recorder_.Release(3);
  router_->Settle(2);
  EXPECT_EQ(4u, recorder_.events().size());
}

TEST_F(RouterTest, WaitingSyncsOfDifferentTreesAreTakenLastInFirst) {
  SyncWorker("a");
  Sync(1, 2, false);
  ASSERT_TRUE(recorder_.WaitFor(1));
  // Pushes from different sockets may be read in any order: each is read
  // before the next is sent.
  Sync(5, 6, false);
  router_->Settle(0);
  Sync(8, 9, false);
  router_->Settle(0);
  Sync(5, 7, true);  // merged into the waiting status of 5
  router_->Settle(0);
  Next(2);
  EXPECT_EQ("a sync 8 9", recorder_.events()[1]);
  Next(3);
  EXPECT_EQ("a sync 5 6", recorder_.events()[2]);
  Next(4);
  EXPECT_EQ("a sync 5 7 manual", recorder_.events()[3]);
}

// A worker that announced itself and went away: the request meant for it
// goes to the next worker, and the router goes on.
TEST_F(RouterTest, RequestForAWorkerThatHasGoneGoesToAnother) {
  RefreshWorker("live");
  IssueRefresh(1);
  ASSERT_TRUE(recorder_.WaitFor(1));
  recorder_.Release();
  router_->Settle(1);
  {
    ZmqSocket dead(*GetGlobalContext(), ZMQ_REQ, 0);
    ASSERT_EQ(ERR_SUCCESS, dead.Connect(kRefreshBackendUri));
    ZmqIdentify ready(kReadyMsg);
    ASSERT_EQ(ERR_SUCCESS, ready.SendTo(dead, 0));
    router_->Settle(1);
  }  // closed while the router holds it as the most recently ready
  // The close reaches the router's socket through ZeroMQ's own threads.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    router_->Settle(1);
  }
  IssueRefresh(2);
  ASSERT_TRUE(recorder_.WaitFor(2));
  EXPECT_EQ("live refresh 2", recorder_.events()[1]);
}

// A peer reaches an outer worker over TCP on 127.0.0.1; malformed requests
// are answered with an error and the router keeps serving; a reply for a
// peer that has gone is dropped; a hung worker of another pool changes
// nothing.
class DeviceMetaStub : public MessageHandler {
 public:
  explicit DeviceMetaStub(Recorder* recorder) : recorder_(recorder) {}
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void*) override {
    bool hold = recorder_->hold();  // before the test can see the request
    recorder_->Add("meta " + head.uuid());
    if (hold) recorder_->Hold();
    testing_util::PushDeviceInfoResponse response;
    return Request::SendTo(response, socket);
  }

 private:
  Recorder* recorder_;
};

class PeerTest : public RouterTest {
 protected:
  std::unique_ptr<ZmqSocket> Peer() {
    std::unique_ptr<ZmqSocket> peer(new ZmqSocket(*GetGlobalContext(), ZMQ_REQ, 0));
    EXPECT_EQ(ERR_SUCCESS, peer->Connect(("tcp://127.0.0.1:" + std::to_string(port_)).c_str()));
    return peer;
  }
  err_t Ask(const ZmqSocket& peer) {
    testing_util::DeviceMetaRequest request;
    err_t error = Request::SendTo(request, peer);
    if (error != ERR_SUCCESS) return error;
    testing_util::PushDeviceInfoResponse response;
    return Response::RecvFromWithTimeout(response, peer, 5000, nullptr);
  }
  // The error reply to |frames| sent raw by a peer.
  err_t AskRaw(const std::vector<std::string>& frames) {
    std::unique_ptr<ZmqSocket> peer = Peer();
    for (size_t i = 0; i < frames.size(); ++i) {
      zmq_send(peer->handle(), frames[i].data(), frames[i].size(),
               i + 1 < frames.size() ? ZMQ_SNDMORE : 0);
    }
    testing_util::PushDeviceInfoResponse response;
    return Response::RecvFromWithTimeout(response, *peer, 5000, nullptr);
  }
};

TEST_F(PeerTest, PeerRequestIsAnsweredByAnOuterWorker) {
  recorder_.set_hold(false);
  router_->StartWorker(kRefreshBackendUri, MC_REFRESH_REQUEST,
                       new RecordingRefreshHandler("hung", &other_), &other_);
  IssueRefresh(1);
  ASSERT_TRUE(other_.WaitFor(1));  // and never let go during the test
  router_->StartWorker(kOuterBackendUri, MC_DEVICE_META_REQUEST, new DeviceMetaStub(&recorder_),
                       &recorder_);
  std::unique_ptr<ZmqSocket> peer = Peer();
  EXPECT_EQ(ERR_SUCCESS, Ask(*peer));
  EXPECT_EQ(ERR_SUCCESS, Ask(*peer));

  const err_t invalid = MsgErrorCodeToErr(ErrToMsgErrorCode(ERR_INVALID_MSG));
  const std::vector<std::vector<std::string>> malformed = {
      {"not a head"},
      {"not a head", "nor a body"},
      {std::string(3, '\0'), "x", "y", "z"},
  };
  for (const std::vector<std::string>& frames : malformed) {
    EXPECT_EQ(invalid, AskRaw(frames)) << frames.size();
  }
  // A peer without the REQ envelope at all: a DEALER whose frames come
  // straight after its identity. It gets an error, and so do not block.
  ZmqSocket dealer(*GetGlobalContext(), ZMQ_DEALER, 0);
  ASSERT_EQ(ERR_SUCCESS, dealer.Connect(("tcp://127.0.0.1:" + std::to_string(port_)).c_str()));
  zmq_send(dealer.handle(), "x", 1, 0);
  ASSERT_TRUE(testing_util::Readable(dealer, 5000));
  ZmqMsg first;
  ASSERT_EQ(ERR_SUCCESS, first.RecvFrom(dealer));
  DrainMessage(dealer, first);
  EXPECT_EQ(ERR_SUCCESS, Ask(*peer));
}

TEST_F(PeerTest, ReplyForAPeerThatHasGoneIsDropped) {
  router_->StartWorker(kOuterBackendUri, MC_DEVICE_META_REQUEST, new DeviceMetaStub(&recorder_),
                       &recorder_);
  {
    std::unique_ptr<ZmqSocket> gone = Peer();
    testing_util::DeviceMetaRequest request;
    ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, *gone));
    ASSERT_TRUE(recorder_.WaitFor(1));
  }
  recorder_.Release();  // the reply has nobody to go to
  recorder_.set_hold(false);
  std::unique_ptr<ZmqSocket> peer = Peer();
  EXPECT_EQ(ERR_SUCCESS, Ask(*peer));
  // The route shut down while a request runs: its reply is dropped, and the
  // worker serves again once the route is back.
  recorder_.set_hold(true);
  std::unique_ptr<ZmqSocket> cut = Peer();
  testing_util::DeviceMetaRequest request;
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, *cut));
  ASSERT_TRUE(recorder_.WaitFor(3));
  EXPECT_EQ(ERR_SUCCESS, IssueRouteShutdown());
  recorder_.Release();
  router_->Settle(1);
  EXPECT_FALSE(testing_util::Readable(*cut, 100));
  EXPECT_EQ(ERR_SUCCESS, IssueRouteStartup());
  recorder_.set_hold(false);
  peer = Peer();
  EXPECT_EQ(ERR_SUCCESS, Ask(*peer));
}

TEST_F(PeerTest, PeerRequestWaitsForAnOuterWorker) {
  recorder_.set_hold(false);
  std::unique_ptr<ZmqSocket> peer = Peer();
  testing_util::DeviceMetaRequest request;
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, *peer));
  router_->Settle(2);
  EXPECT_FALSE(testing_util::Readable(*peer, 50));
  router_->StartWorker(kOuterBackendUri, MC_DEVICE_META_REQUEST, new DeviceMetaStub(&recorder_),
                       &recorder_);
  testing_util::PushDeviceInfoResponse response;
  EXPECT_EQ(ERR_SUCCESS, Response::RecvFromWithTimeout(response, *peer, 5000, nullptr));
}

}  // namespace
}  // namespace test
}  // namespace qn

namespace qn {
namespace test {
namespace {

// A worker whose reply is an error answer, not the reply that names the
// tree: the router still knows what that worker ran and frees the tree.
// Records "failed <the request's last tree>".
template <typename Body>
class FailingHandler : public MessageHandler {
 public:
  FailingHandler(Recorder* recorder, int (Body::*tree)() const)
      : recorder_(recorder), tree_(tree) {}
  google::protobuf::Message* mutable_msg() override { return &body_; }
  err_t HandleMessage(const ZmqSocket&, const MsgHead&, void*) override {
    recorder_->Add("failed " + std::to_string((body_.*tree_)()));
    return ERR_GENERAL;
  }

 private:
  Recorder* recorder_;
  int (Body::*tree_)() const;
  Body body_;
};

TEST_F(RouterTest, ErrorReplyOfARefreshWorkerStillFreesItsTree) {
  recorder_.set_hold(false);
  router_->StartWorker(kRefreshBackendUri, MC_REFRESH_REQUEST,
                       new FailingHandler<MsgRefreshRequest>(&recorder_,
                                                             &MsgRefreshRequest::tree_id),
                       &recorder_);
  IssueRefresh(5);
  ASSERT_TRUE(recorder_.WaitFor(1));
  router_->Settle(1);
  IssueRefresh(5);
  ASSERT_TRUE(recorder_.WaitFor(2));
}

TEST_F(RouterTest, UnknownCommandIsAnsweredWithAnErrorAndTheRouterGoesOn) {
  ZmqSocket client(*GetGlobalContext(), ZMQ_REQ, 0);
  ASSERT_EQ(ERR_SUCCESS, client.Connect(kRouterCmdUri));
  RefreshRequest wrong;
  wrong.body.set_tree_id(1);
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(wrong, client));
  RouteStartupResponse response;
  EXPECT_EQ(MsgErrorCodeToErr(ErrToMsgErrorCode(ERR_INVALID_MSG)),
            Response::RecvFrom(response, client));
  EXPECT_EQ(ERR_SUCCESS, IssueRouteStartup());
}

}  // namespace
}  // namespace test
}  // namespace qn

namespace qn {
namespace test {
namespace {

// The worker kinds are connected to their pools: an outer worker answers a
// peer, a sync worker answers the router (which frees the local tree), and
// an inner worker answers what it cannot handle with an error.
TEST_F(PeerTest, WorkerKindsServeTheirPools) {
  router_->Start(new OuterWorker);
  router_->Start(new InnerWorker);
  router_->Start(new qn::SyncWorker);
  std::unique_ptr<ZmqSocket> peer = Peer();
  testing_util::DeviceMetaRequest request;
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, *peer));
  DeviceMetaResponse answer;
  EXPECT_EQ(ERR_SUCCESS, Response::RecvFromWithTimeout(answer, *peer, 5000, nullptr));
  {
    // A kind no inner worker handles: answered with an error, which the
    // router drops.
    ZmqSocket push(*GetGlobalContext(), ZMQ_PUSH, 0);
    ASSERT_EQ(ERR_SUCCESS, push.Connect(kInnerPullFronterUri));
    QueryCacheUpdateRequest unhandled;
    ASSERT_EQ(ERR_SUCCESS, Request::SendTo(unhandled, push));
  }
  IssueSync(1, 2);       // the pair cannot be synced here; the answer frees tree 1
  router_->Settle(2);
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, *peer));
  EXPECT_EQ(ERR_SUCCESS, Response::RecvFromWithTimeout(answer, *peer, 5000, nullptr));
}

// As for refreshes: a sync worker's error answer still frees its local tree.
TEST_F(RouterTest, ErrorReplyOfASyncWorkerStillFreesItsLocalTree) {
  router_->StartWorker(
      kSyncBackendUri, MC_SYNC_REQUEST,
      new FailingHandler<MsgSyncRequest>(&recorder_, &MsgSyncRequest::remote_tree_id),
      &recorder_);
  IssueSync(1, 2);
  ASSERT_TRUE(recorder_.WaitFor(1));
  IssueSync(1, 3);
  ASSERT_TRUE(recorder_.WaitFor(2));
  EXPECT_EQ("failed 3", recorder_.events()[1]);
}

}  // namespace
}  // namespace test
}  // namespace qn

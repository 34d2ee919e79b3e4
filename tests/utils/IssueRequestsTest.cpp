// The parallel request issuer against fake peers listening on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/Selection.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/IssueRequests.h"
#include "kernel/utils/ZmqMsg.h"
#include "utils/ScriptedPeer.h"
#include "utils/TempStore.h"

namespace qn {
namespace {

using test::ScriptedPeer;

// Fixed device uuids. kSelf is the issuer's own, set as the config device uuid and sent in every
// request. kPeerA and kPeerB answer where they are expected. kStranger answers where another
// device was expected.
const char kSelf[] = "00000000-0000-4000-8000-000000000001";
const char kPeerA[] = "0000000a-0000-4000-8000-00000000000a";
const char kPeerB[] = "0000000b-0000-4000-8000-00000000000b";
const char kStranger[] = "0000000f-0000-4000-8000-00000000000f";

// mutable_msg exposes the device-info body that goes out under MC_PUSH_DEVICE_INFO_REQUEST.
class PushInfoRequest : public Request {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return MC_PUSH_DEVICE_INFO_REQUEST; }
  MsgPushDeviceInfoRequest body;
};

// A null mutable_msg marks the response as head-only.
class PushInfoResponse : public Response {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  MsgCode msg_code() const override { return MC_PUSH_DEVICE_INFO_RESPONSE; }
};

class PushInfoIssue : public IssueRequest {
 public:
  PushInfoIssue(int device_id, int port, bool encrypted, const std::string& expected)
      : IssueRequest(device_id, "127.0.0.1", port, encrypted) {
    // Fixed device info sent with every request; no test reads these values back.
    request_.body.mutable_device()->set_uuid(kSelf);
    request_.body.mutable_device()->set_name("self");
    request_.body.mutable_device()->set_data_port(1);
    request_.body.mutable_device()->set_route_port(2);
    request_.body.mutable_device()->set_type(DT_LINUX);
    set_expected_uuid(expected);
  }
  Request* request() override { return &request_; }
  Response* response() override { return &response_; }

 private:
  PushInfoRequest request_;
  PushInfoResponse response_;
};

// What a peer device |uuid| sends back to a request: a head-only response,
// or an error reply refusing it.
ScriptedPeer::Answer Answered(const char* uuid) {
  return ScriptedPeer::Reply(MC_PUSH_DEVICE_INFO_RESPONSE, uuid);
}
ScriptedPeer::Answer Refused(const char* uuid) {
  return ScriptedPeer::Refusal(uuid, QE_PERMISSION_DENY);
}

// Abort source that reports aborted on every check, so the set's wait ends before it begins.
class FixedAbort : public IssueRequestsAbort {
 public:
  bool IsAborted() override { return true; }
};

class IssueRequestsTest : public ::testing::Test {
 protected:
  // Fresh global state per test: the abort flag is cleared because some tests raise it with
  // AbortAll, and a new TempStore keeps the rows of one test out of the next.
  void SetUp() override {
    InitGlobalContext();
    ClearAbortFlag();
    Config::set_device_uuid(kSelf);
    Config::set_account_name("issuer-test-account");
    store_.reset(new TempStore());
  }
  void TearDown() override { store_.reset(); }

  // The insert must return the given id, so two devices with one id in a test fail here. is_mine
  // is the flag that an account-key refusal from the device clears.
  void AddDevice(int id, const char* uuid, bool is_mine) {
    ContentValues values;
    values.PutInt("id", id);
    values.PutString("uuid", uuid, false);
    values.PutString("name", "peer", false);
    values.PutInt("route_port", 1);
    values.PutInt("data_port", 1);
    values.PutInt("status", 1);
    values.PutInt("type", 2);
    values.PutBool("is_mine", is_mine);
    ASSERT_EQ(id, GetContentResolver()->Insert(kDeviceUri, values, kConflictNone));
  }

  // Adds an IPv4 address for a device. no_response is stored as its earliest no-response time: -1
  // reads back as unmarked, and 1000 stands for a mark left from before.
  void AddIp(int device_id, const char* ip, int64_t no_response) {
    ContentValues values;
    values.PutInt("device_id", device_id);
    values.PutString("ip", ip, false);
    values.PutBool("is_ipv6", false);
    values.PutInt64("earliest_no_response_time", no_response);
    ASSERT_LT(0, GetContentResolver()->Insert(kDeviceIPUri, values, kConflictNone));
  }

  // The no-response time of (device, ip), or -2 when the row is gone.
  int64_t NoResponseTime(int device_id, const char* ip) {
    // The device id is formatted into the text while the ip is bound as a parameter; -2 is what
    // the query returns when no row matches.
    Selection where("%s = %d AND %s = ?", "device_id", device_id, "ip");
    where.BindString(ip);
    return GetContentResolver()->QueryInt64WithSelection(kDeviceIPUri,
                                                         "earliest_no_response_time", -2, &where);
  }

  // A missing device row reads as 0, so it counts as not mine.
  bool IsMine(int device_id) {
    Selection where("%s = %d", "id", device_id);
    return GetContentResolver()->QueryIntWithSelection(kDeviceUri, "is_mine", 0, &where) == 1;
  }

  std::unique_ptr<TempStore> store_;
};

TEST_F(IssueRequestsTest, EmptySetReturnsNullAtOnceAndMarksNothing) {
  // With nothing issued, RecvNextResponse has nothing to wait for and returns null at once instead
  // of waiting the 5000 ms.
  IssueRequests<PushInfoIssue> set(5000, GetIssueRequestsKernelAbort());
  int64_t start = OsTimeInMs();
  EXPECT_EQ(nullptr, set.RecvNextResponse());
  EXPECT_LT(OsTimeInMs() - start, 1000);  // far below the 5000 ms deadline
  // An empty set marks nothing and prints as an empty list.
  EXPECT_EQ(0, set.MarkNoResponse());
  std::string text;
  EXPECT_STREQ("[]", set.ToString(&text));
}

TEST_F(IssueRequestsTest, AnswersComeInArrivalOrderThenTheDeadlineEndsTheWait) {
  AddDevice(5, kPeerA, true);
  AddDevice(6, kPeerB, true);
  AddDevice(7, kStranger, true);
  // Only device 7 has an address row, so the silent peer's mark is the only one that can be read
  // back.
  AddIp(7, "127.0.0.1", -1);
  // One peer answers after 250 ms, one at once, and one never; the 800 ms deadline is what ends
  // the wait for the third.
  ScriptedPeer slow(ScriptedPeer::Always(Answered(kPeerA).After(250)));
  ScriptedPeer fast(ScriptedPeer::Always(Answered(kPeerB)));
  ScriptedPeer silent;

  IssueRequests<PushInfoIssue> set(800, GetIssueRequestsKernelAbort());
  set.IssueRequest(std::make_unique<PushInfoIssue>(5, slow.port(), false, kPeerA));
  set.IssueRequest(std::make_unique<PushInfoIssue>(6, fast.port(), false, kPeerB));
  set.IssueRequest(std::make_unique<PushInfoIssue>(7, silent.port(), false, kStranger));

  int64_t start = OsTimeInMs();
  PushInfoIssue* first = set.RecvNextResponse();
  ASSERT_NE(nullptr, first);
  // The fast peer comes first although it was issued second: answers are handed back as they
  // arrive, not in issue order.
  EXPECT_EQ(6, first->device_id());
  EXPECT_EQ(ERR_SUCCESS, first->error());
  // responder_uuid is the uuid carried in the answer's head.
  EXPECT_EQ(kPeerB, first->responder_uuid());
  PushInfoIssue* second = set.RecvNextResponse();
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(5, second->device_id());
  EXPECT_EQ(ERR_SUCCESS, second->error());
  EXPECT_EQ(nullptr, set.RecvNextResponse());
  int64_t waited = OsTimeInMs() - start;
  // The third call waits out the rest of the 800 ms deadline, hence the 780 to 1500 ms window.
  EXPECT_GE(waited, 780);
  EXPECT_LT(waited, 1500);
  EXPECT_EQ(nullptr, set.RecvNextResponse());  // the deadline stays passed

  // answered takes issue positions, and index 2 is the silent peer.
  EXPECT_FALSE(set.answered(2));
  int64_t before = OsTimeInS();
  // The silent peer's address gets a mark in whole seconds, taken between the two clock reads;
  // devices 5 and 6 have no address rows to mark.
  EXPECT_EQ(3, set.MarkNoResponse());
  int64_t marked = NoResponseTime(7, "127.0.0.1");
  EXPECT_GE(marked, before);
  EXPECT_LE(marked, OsTimeInS());

  std::string text;
  set.ToString(&text);
  // ToString lists ip:port for every issue in issue order, answered or not.
  EXPECT_EQ("[127.0.0.1:" + std::to_string(slow.port()) + ", 127.0.0.1:" +
                std::to_string(fast.port()) + ", 127.0.0.1:" + std::to_string(silent.port()) +
                "]",
            text);
}

TEST_F(IssueRequestsTest, AnswersAlreadyWaitingAreTakenInListOrder) {
  ScriptedPeer one(ScriptedPeer::Always(Answered(kPeerA)));
  ScriptedPeer two(ScriptedPeer::Always(Answered(kPeerB)));
  IssueRequests<PushInfoIssue> set(2000, GetIssueRequestsKernelAbort());
  set.IssueRequest(std::make_unique<PushInfoIssue>(-1, two.port(), false, ""));
  set.IssueRequest(std::make_unique<PushInfoIssue>(-1, one.port(), false, ""));
  // Waits until both peers have seen their request, then 100 ms more so that both answers are
  // already queued when the set is asked.
  while (two.requests() + one.requests() < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  PushInfoIssue* first = set.RecvNextResponse();
  ASSERT_NE(nullptr, first);
  // route_port is the port the issue went to, so it tells which peer's answer this is; when both
  // are waiting, they come back in issue order.
  EXPECT_EQ(two.port(), first->route_port());
  PushInfoIssue* second = set.RecvNextResponse();
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(one.port(), second->route_port());
  int64_t start = OsTimeInMs();
  EXPECT_EQ(nullptr, set.RecvNextResponse());  // all handed back: no wait
  EXPECT_LT(OsTimeInMs() - start, 1000);  // far below the 5000 ms deadline
}

TEST_F(IssueRequestsTest, AbortBeforeTheFirstCallReturnsNullWithoutWaiting) {
  ScriptedPeer peer(ScriptedPeer::Always(Answered(kPeerA)));
  FixedAbort abort;
  // The peer's answer arrives during the 100 ms sleep, yet it is never taken because the set is
  // aborted from the start.
  IssueRequests<PushInfoIssue> set(5000, &abort);
  set.IssueRequest(std::make_unique<PushInfoIssue>(-1, peer.port(), false, kPeerA));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int64_t start = OsTimeInMs();
  EXPECT_EQ(nullptr, set.RecvNextResponse());
  EXPECT_LT(OsTimeInMs() - start, 1000);  // far below the 5000 ms deadline
  EXPECT_FALSE(set.answered(0));
}

TEST_F(IssueRequestsTest, KernelAbortEndsTheWaitWithinASlice) {
  ScriptedPeer silent;
  // The deadline is 10000 ms and the peer is silent, so only the abort can end the wait; the 1500
  // ms bound shows the wait checks the flag in short slices.
  IssueRequests<PushInfoIssue> set(10000, GetIssueRequestsKernelAbort());
  set.IssueRequest(std::make_unique<PushInfoIssue>(-1, silent.port(), false, ""));
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    AbortAll();
  });
  int64_t start = OsTimeInMs();
  EXPECT_EQ(nullptr, set.RecvNextResponse());
  EXPECT_LT(OsTimeInMs() - start, 1500);
  stopper.join();
  // The flag stays raised after AbortAll, so it is cleared here before the next test.
  ClearAbortFlag();
}

TEST_F(IssueRequestsTest, AnswerFromAnotherDeviceDeletesTheAddress) {
  AddDevice(5, kPeerA, true);
  AddIp(5, "127.0.0.1", 1000);
  // The answer comes from kStranger while kPeerA is expected. It is handed back as ERR_GENERAL,
  // and device 5's address row is deleted, which reads back as -2.
  ScriptedPeer impostor(ScriptedPeer::Always(Answered(kStranger)));
  IssueRequests<PushInfoIssue> set(2000, GetIssueRequestsKernelAbort());
  set.IssueRequest(std::make_unique<PushInfoIssue>(5, impostor.port(), false, kPeerA));
  PushInfoIssue* answered = set.RecvNextResponse();
  ASSERT_NE(nullptr, answered);
  EXPECT_EQ(ERR_GENERAL, answered->error());
  EXPECT_EQ(kStranger, answered->responder_uuid());
  EXPECT_EQ(-2, NoResponseTime(5, "127.0.0.1"));
}

TEST_F(IssueRequestsTest, AnswerFromTheExpectedDeviceClearsTheNoResponseMark) {
  AddDevice(5, kPeerA, true);
  AddIp(5, "127.0.0.1", 1000);
  // An answer from the expected device resets the earlier mark of 1000 to -1.
  ScriptedPeer peer(ScriptedPeer::Always(Answered(kPeerA)));
  IssueRequests<PushInfoIssue> set(2000, GetIssueRequestsKernelAbort());
  set.IssueRequest(std::make_unique<PushInfoIssue>(5, peer.port(), false, kPeerA));
  ASSERT_NE(nullptr, set.RecvNextResponse());
  EXPECT_EQ(-1, NoResponseTime(5, "127.0.0.1"));
}

// An account-encrypted request refused with QE_PERMISSION_DENY: the device
// leaves the account only when the refusal provably comes from it.
TEST_F(IssueRequestsTest, RefusalOfTheAccountKeyCountsOnlyFromTheExpectedDevice) {
  // Per case: who answers, whom the issue expects, how the peer answers, whether device 5 stays in
  // the account, and whether its address row survives.
  struct Case {
    const char* responder;
    const char* expected;
    ScriptedPeer::Answer (*answer)(const char* uuid);
    bool still_mine;
    bool address_kept;
  } cases[] = {
      {kPeerA, kPeerA, Refused, false, true},     // the device itself refuses
      {kStranger, kPeerA, Refused, true, false},  // someone else at its address
      {kPeerA, "", Refused, true, true},          // nobody to check against
      // A plain answer to an encrypted request is refused before its head
      // names anyone: no proof of who answered.
      {kPeerA, kPeerA, Answered, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.responder) + " expected " + c.expected);
    // A fresh store per case, so a device cleared or an address deleted in one case never carries
    // into the next.
    store_.reset();
    store_.reset(new TempStore());
    AddDevice(5, kPeerA, true);
    AddIp(5, "127.0.0.1", -1);
    ScriptedPeer peer(ScriptedPeer::Always(c.answer(c.responder)));
    IssueRequests<PushInfoIssue> set(2000, GetIssueRequestsKernelAbort());
    // encrypted is true, so every request here goes out under the account key.
    set.IssueRequest(std::make_unique<PushInfoIssue>(5, peer.port(), true, c.expected));
    PushInfoIssue* answered = set.RecvNextResponse();
    ASSERT_NE(nullptr, answered);
    // Every case ends in an error, so the outcome is told only by what the database holds
    // afterwards.
    EXPECT_NE(ERR_SUCCESS, answered->error());
    EXPECT_EQ(c.still_mine, IsMine(5));
    EXPECT_EQ(c.address_kept, NoResponseTime(5, "127.0.0.1") != -2);
  }
}

}  // namespace
}  // namespace qn

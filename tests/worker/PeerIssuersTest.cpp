// This device's requests to peers, one per recorded address, answered here
// by an outer worker on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/database/DeviceRecord.h"
#include "kernel/utils/IssuePeerRequests.h"
#include "kernel/utils/SyncList.h"
#include "worker/OuterWorkerFixture.h"

namespace qn {
namespace test {
namespace {

class PeerIssuersTest : public OuterWorkerTest {};

// mate's three addresses yield three pushes in the order they were added, each expecting mate's
// uuid; lonely has no address, so it adds none.
TEST_F(PeerIssuersTest, OneRequestPerAddressOfTheDevice) {
  int mate = AddDevice(kMate, "mate", true);
  int lonely = AddDevice(kMate2, "lonely", true);
  AddIp(mate, "127.0.0.1", -1);
  AddIp(mate, "127.0.0.2", -1);
  AddIp(mate, "127.0.0.3", -1);
  PushDeviceInfoRequest prepared;
  SetLocalDeviceInMsgDevice(prepared.body.mutable_device());
  IssueRequests<IssuePushDeviceInfoReq> pushes(1000, nullptr);
  // The final true asks for account encryption, which the loop checks on each request.
  IssuePushDeviceInfoReqs(&pushes, prepared, mate, kMate, 9527, true);
  IssuePushDeviceInfoReqs(&pushes, prepared, lonely, kMate2, 9527, true);
  ASSERT_EQ(3, pushes.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("127.0.0." + std::to_string(i + 1), pushes.at(i)->host());
    EXPECT_EQ(kMate, pushes.at(i)->expected_uuid());
    EXPECT_TRUE(pushes.at(i)->encrypt_with_account());
  }
  IssueRequests<IssueAnnounceTokenChangedReq> announces(1000, nullptr);
  AnnounceTokenChangedRequest announce;
  IssueAnnounceTokenChangedReqs(&announces, announce, mate, kMate, 9527);
  ASSERT_EQ(3, announces.size());
  // Token-change announces go out unencrypted.
  EXPECT_FALSE(announces.at(0)->encrypt_with_account());
  // Nothing issued: nothing to wait for.
  IssueRequests<IssueFindRequest> none(5000, nullptr);
  // With no request issued, RecvNextResponse returns null.
  EXPECT_EQ(nullptr, none.RecvNextResponse());
}

// Sets up a sync with a local tree holding one file at usn 3 and a tree of mate, then sends a find
// request to this device's own outer worker.
TEST_F(PeerIssuersTest, FindRequestIsAnsweredByThePeersOuterWorker) {
  int mate = AddDevice(kMate, "mate", true);
  int sync_id = AddSyncRow(kSyncUuid, 1, 0, 3, -1);
  int local = InsertTreeRow(sync_id, 0, kTreeA, MakeDir("root"));
  InsertTreeRow(sync_id, mate, kTreeB, "/mate");
  OpenTreeDb(kTreeA);
  CreateSyncList(local, false);
  ASSERT_EQ(ERR_SUCCESS, AddSyncListPath(local, "/"));
  AddFileRow(kTreeA, "/x", 3);
  MsgFindRequest body;
  body.set_sync_uuid(kSyncUuid);
  body.set_remote_tree_uuid(kTreeA);
  body.set_since(0);
  body.set_limit(10000);
  body.set_device_uuid(kSelf);
  body.set_is_list_sync(true);
  // This device asks itself: it is not a peer, so the sender is refused.
  IssueRequests<IssueFindRequest> self(5000, nullptr);
  self.IssueRequest(std::make_unique<IssueFindRequest>(sync_id, kTreeA, "127.0.0.1", port_, body));
  IssueFindRequest* answered = self.RecvNextResponse();
  ASSERT_NE(nullptr, answered);
  // The error arrives in its wire form, hence Wire().
  EXPECT_EQ(Wire(ERR_DEVICE_NOENT), answered->error());
  // The answer keeps the remote tree uuid it was asked about.
  EXPECT_EQ(kTreeA, answered->remote_tree_uuid());
}

}  // namespace
}  // namespace test
}  // namespace qn

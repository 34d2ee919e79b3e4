// An outer worker behind a running router, on a data store with this
// device, and a peer that sends framed requests over TCP on 127.0.0.1 under
// any device uuid and level it likes.
#ifndef QN_TESTS_WORKER_OUTER_WORKER_FIXTURE_H_
#define QN_TESTS_WORKER_OUTER_WORKER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/PeerStoreFixture.h"
#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/Cipher.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/MsgErrorMap.h"
#include "kernel/utils/ZmqMsg.h"
#include "kernel/worker/OuterWorker.h"
#include "kernel/RouterTestUtil.h"

namespace qn {
namespace test {

class OuterWorkerTest : public PeerStoreTest {
 protected:
  void SetUp() override {
    PeerStoreTest::SetUp();
    Config::set_account_name("outer-test-account");
    port_ = OsGetRandomTcpPort();
    ASSERT_GT(port_, 0);
    Config::set_route_port(port_);
    router_.reset(new RunningRouter(port_));
    ASSERT_EQ(ERR_SUCCESS, router_->Start());
    port_ = Config::route_port();
    router_->Start(new OuterWorker);
  }

  void TearDown() override {
    router_.reset();
    PeerStoreTest::TearDown();
  }

  // Sends |body| (null: none) with code |code| as device |uuid| at |level|
  // from the loopback address |from| and reads the answer into |answer|:
  // ERR_SUCCESS or the error answered.
  err_t Ask(MsgCode code, const google::protobuf::Message* body, const std::string& uuid,
            MsgEncryptLevel level, Message* answer, const std::string& from = "127.0.0.1") {
    ZmqSocket peer(*GetGlobalContext(), ZMQ_REQ, 0);
    const std::string route = "tcp://" + from + ":0;127.0.0.1:" + std::to_string(port_);
    EXPECT_EQ(ERR_SUCCESS, peer.Connect(route.c_str()));
    MsgHead head;
    head.set_version(kMsgHeadVersion);
    head.set_code(code);
    head.set_level(level);
    head.set_uuid(uuid);
    ZmqMsg head_frame(head);
    EXPECT_EQ(ERR_SUCCESS, head_frame.SendTo(peer, body != nullptr ? ZMQ_SNDMORE : 0));
    if (body != nullptr) {
      ZmqMsg plain(*body);
      ZmqMsg frame;
      if (level == EL_ENCRYPT_WITH_ACCOUNT) {
        Cipher cipher(Config::account_key());
        EXPECT_EQ(ERR_SUCCESS, cipher.Encrypt(plain, &frame));
      } else {
        frame.CopyFrom(plain);
      }
      EXPECT_EQ(ERR_SUCCESS, frame.SendTo(peer, 0));
    }
    return Response::RecvFromWithTimeout(*answer, peer, level, 5000, nullptr);
  }

  // The wire form of an error, as the asker sees it.
  static err_t Wire(err_t error) { return MsgErrorCodeToErr(ErrToMsgErrorCode(error)); }

  void AddFileRow(const std::string& tree_uuid, const std::string& path, int64_t usn,
                  int type = 1, int64_t length = 1, int status = 1) {
    InsertFileRowOf(tree_uuid, path, usn, type, length, status);
  }

  int port_ = 0;
  std::unique_ptr<RunningRouter> router_;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_WORKER_OUTER_WORKER_FIXTURE_H_

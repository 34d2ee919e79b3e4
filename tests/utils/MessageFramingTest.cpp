/*
 * Tests message framing over ZeroMQ: a head frame with version, code, encryption level and sender
 * uuid, then at most one body frame, plain or encrypted under a key from the account name. Request
 * and Response send and read these frames. MessageContainer reads one request, runs the handler
 * registered for its code, and on a refusal or handler error sends an error reply whose wire code
 * maps back to an err_t. Every refusal must drain the rest of its message and log its own text,
 * and signals or the abort flag must neither break nor stretch a timed receive.
 */
#include <gtest/gtest.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/utils/Abort.h"
#include "kernel/utils/Cipher.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/ErrorResponse.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/MessageContainer.h"
#include "kernel/utils/MsgErrorMap.h"
#include "kernel/utils/ZmqIdentify.h"
#include "utils/MessagingTestUtil.h"
#include "utils/SignalStorm.h"

namespace qn {
namespace {

using namespace testing_util;

// Sender uuid written into every head; receivers report it back as the sender.
const char kLocalUuid[] = "6e2b9c1a-52d4-4f3b-8a6d-0c1e2f3a4b5c";

// The device uuid and account name are global, and the encrypted level needs the account name, so
// each test sets them here and clears the account when the scope ends.
class AccountScope {
 public:
  explicit AccountScope(const char* account) {
    Config::set_device_uuid(kLocalUuid);
    Config::set_account_name(account);
  }
  ~AccountScope() { Config::set_account_name(""); }
};

// Answers a find with the sync uuid of the request, at the level it came in.
class FindHandler : public MessageHandler {
 public:
  // The request body is parsed into request_, where HandleMessage reads its sync uuid.
  google::protobuf::Message* mutable_msg() override { return &request_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void*) override {
    ++calls;
    level = head.level();
    sender = head.uuid();
    FindResponse response;
    response.body.mutable_remote_meta()->add_uuids(request_.sync_uuid());
    // Answers at the request's own level, so an encrypted request gets an encrypted answer.
    return head.level() == EL_ENCRYPT_WITH_ACCOUNT ? Request::SendEncryptedTo(response, socket)
                                                   : Request::SendTo(response, socket);
  }
  // When true, a plain request is refused with ERR_PERMISSION_DENY before HandleMessage runs, as
  // LevelMismatches shows.
  bool requires_encryption() const override { return must_encrypt; }

  int calls = 0;
  MsgEncryptLevel level = EL_NONE;
  std::string sender;
  bool must_encrypt = false;

 private:
  MsgFindRequest request_;
};

// A request without body whose handler fails.
class FailingHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  // ERR_TREE_NOENT travels to the client as QE_TREE_NOENT and is read back there as
  // ERR_TREE_NOENT.
  err_t HandleMessage(const ZmqSocket&, const MsgHead&, void*) override { return ERR_TREE_NOENT; }
};

// A REQ client and a ROUTER server with a container, over inproc or TCP.
class FramingRoundTrip : public ::testing::TestWithParam<bool> {
 protected:
  // MC_FIND_REQUEST has a body and a handler that answers, MC_DEVICE_META_REQUEST has no body and
  // a handler that fails, and every other code has no handler. The parameter picks TCP when true.
  void SetUp() override {
    handlers_[MC_FIND_REQUEST] = &find_;
    handlers_[MC_DEVICE_META_REQUEST] = &failing_;
    ASSERT_TRUE(Link(&server_, &client_, GetParam()));
  }

  // Waits up to 5 s for a request, then handles exactly one and returns the handler's result or
  // the refusal code, while the reply goes to the client.
  err_t Serve() {
    EXPECT_TRUE(Readable(server_, 5000));
    return container_.HandleSingleRequestOrError(server_, nullptr);
  }

  // A whole plain exchange, to show that the sockets are still in step.
  void ExpectCleanExchange(const std::string& sync) {
    FindRequest request;
    FillFind(&request, sync);
    ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, client_));
    EXPECT_EQ(ERR_SUCCESS, Serve());
    FindResponse response;
    ASSERT_EQ(ERR_SUCCESS, Response::RecvFromWithTimeout(response, client_, 5000, nullptr));
    ASSERT_EQ(1, response.body.remote_meta().uuids_size());
    EXPECT_EQ(sync, response.body.remote_meta().uuids(0));
  }

  ZmqContext context_;
  ZmqSocket server_{context_, ZMQ_ROUTER, 0};
  ZmqSocket client_{context_, ZMQ_REQ, 0};
  FindHandler find_;
  FailingHandler failing_;
  MessageHandlerMap handlers_;
  MessageContainer container_{&handlers_, true};
};

TEST_P(FramingRoundTrip, PlainRequestAndResponse) {
  AccountScope account("Abc12345xyz");
  FindRequest request;
  FillFind(&request, "sync-1");
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, client_));
  EXPECT_EQ(ERR_SUCCESS, Serve());
  EXPECT_EQ(1, find_.calls);
  EXPECT_EQ(EL_NONE, find_.level);
  // Even a plain head carries the sender uuid.
  EXPECT_EQ(kLocalUuid, find_.sender);

  FindResponse response;
  std::string sender;
  // RecvFrom reports the sender uuid taken from the response head.
  ASSERT_EQ(ERR_SUCCESS, Response::RecvFrom(response, client_, &sender));
  EXPECT_EQ(kLocalUuid, sender);
  EXPECT_EQ("sync-1", response.body.remote_meta().uuids(0));
}

TEST_P(FramingRoundTrip, EncryptedRequestAndResponse) {
  AccountScope account("Abc12345xyz");
  FindRequest request;
  FillFind(&request, "sync-2");
  // The key comes from the account name that AccountScope set, and the server decrypts with the
  // same name.
  ASSERT_EQ(ERR_SUCCESS, Request::SendEncryptedTo(request, client_));
  EXPECT_EQ(ERR_SUCCESS, Serve());
  EXPECT_EQ(EL_ENCRYPT_WITH_ACCOUNT, find_.level);

  FindResponse response;
  ASSERT_EQ(ERR_SUCCESS, Response::RecvEncryptedFromWithTimeout(response, client_, 5000, nullptr));
  EXPECT_EQ("sync-2", response.body.remote_meta().uuids(0));
}

TEST_P(FramingRoundTrip, ErrorReplies) {
  AccountScope account("Abc12345xyz");
  // No handler for the code: QE_BAD_MSG, read back as ERR_INVALID_MSG.
  SetRoutePortRequest unknown;
  unknown.body.set_new_port(1);
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(unknown, client_));
  // Serve returns the refusal code itself, while the client receives it as an error reply.
  EXPECT_EQ(ERR_INVALID_MSG, Serve());
  PushDeviceInfoResponse any;
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFromWithTimeout(any, client_, 5000, nullptr));
  // Shows that the refusal consumed the whole request and that the REQ socket may send again.
  ExpectCleanExchange("after-unknown");

  // The handler's own error travels as its wire code.
  DeviceMetaRequest meta;
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(meta, client_));
  EXPECT_EQ(ERR_TREE_NOENT, Serve());
  EXPECT_EQ(ERR_TREE_NOENT, Response::RecvFromWithTimeout(any, client_, 5000, nullptr));
  ExpectCleanExchange("after-handler-error");
}

TEST_P(FramingRoundTrip, WrongHeadVersionIsRefusedAndDrained) {
  MsgHead head;
  // Version 2 is refused before the body is parsed or the handler runs; the body frame must still
  // be read off so that it is not taken for the next request's head.
  head.set_version(2);
  head.set_code(MC_FIND_REQUEST);
  head.set_level(EL_NONE);
  head.set_uuid(kLocalUuid);
  MsgFindRequest body;
  body.set_sync_uuid("s");
  body.set_remote_tree_uuid("r");
  body.set_since(0);
  body.set_limit(1);
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(head).SendTo(client_, ZMQ_SNDMORE));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(body).SendTo(client_, 0));
  EXPECT_EQ(ERR_VERSION_INCOMPATIBLE, Serve());
  EXPECT_EQ(0, find_.calls);
  FindResponse response;
  EXPECT_EQ(ERR_VERSION_INCOMPATIBLE, Response::RecvFromWithTimeout(response, client_, 5000, nullptr));
  ExpectCleanExchange("after-version");
}

TEST_P(FramingRoundTrip, BodyWhereNoneBelongsAndMissingBody) {
  AccountScope account("Abc12345xyz");
  PushDeviceInfoResponse any;
  // A body for a code without one.
  MsgHead head;
  internal::FillHead(MC_DEVICE_META_REQUEST, EL_NONE, &head);
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(head).SendTo(client_, ZMQ_SNDMORE));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(std::string("stray")).SendTo(client_, 0));
  EXPECT_EQ(ERR_INVALID_MSG, Serve());
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFromWithTimeout(any, client_, 5000, nullptr));
  ExpectCleanExchange("after-stray-body");

  // No body for a code that needs one.
  internal::FillHead(MC_FIND_REQUEST, EL_NONE, &head);
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(head).SendTo(client_, 0));
  // Here the head is the only frame, so there is nothing left to drain.
  EXPECT_EQ(ERR_INVALID_MSG, Serve());
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFromWithTimeout(any, client_, 5000, nullptr));

  // Two body frames.
  FindRequest request;
  FillFind(&request, "x");
  internal::FillHead(MC_FIND_REQUEST, EL_NONE, &head);
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(head).SendTo(client_, ZMQ_SNDMORE));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(request.body).SendTo(client_, ZMQ_SNDMORE));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(request.body).SendTo(client_, 0));
  EXPECT_EQ(ERR_INVALID_MSG, Serve());
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFromWithTimeout(any, client_, 5000, nullptr));
  ExpectCleanExchange("after-two-bodies");
  EXPECT_EQ(2, find_.calls);  // the two clean exchanges only
}

TEST_P(FramingRoundTrip, LevelMismatches) {
  AccountScope account("Abc12345xyz");
  // Client side: a plain answer where an encrypted one is expected.
  FindRequest request;
  FillFind(&request, "plain");
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, client_));
  EXPECT_EQ(ERR_SUCCESS, Serve());
  FindResponse response;
  // The server answered plain because the request was plain, and the encrypted receive refuses it
  // on its level alone.
  EXPECT_EQ(ERR_PERMISSION_DENY,
            Response::RecvEncryptedFromWithTimeout(response, client_, 5000, nullptr));
  ExpectCleanExchange("after-client-level");

  // Server side: a handler that needs encryption never sees a plain request.
  find_.must_encrypt = true;
  // Refused before HandleMessage, so the count is saved here to show that only the encrypted
  // request that follows reaches the handler.
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, client_));
  EXPECT_EQ(ERR_PERMISSION_DENY, Serve());
  EXPECT_EQ(ERR_PERMISSION_DENY, Response::RecvFromWithTimeout(response, client_, 5000, nullptr));
  int calls = find_.calls;
  ASSERT_EQ(ERR_SUCCESS, Request::SendEncryptedTo(request, client_));
  EXPECT_EQ(ERR_SUCCESS, Serve());
  EXPECT_EQ(calls + 1, find_.calls);
  EXPECT_EQ(ERR_SUCCESS, Response::RecvEncryptedFromWithTimeout(response, client_, 5000, nullptr));

  // Encrypted under another account: the server cannot read it.
  ASSERT_EQ(ERR_SUCCESS, Request::SendEncryptedTo(request, client_));
  // The account changes after the client has encrypted, so the server derives another key and
  // decryption fails.
  Config::set_account_name("another account");
  EXPECT_EQ(ERR_PERMISSION_DENY, Serve());
  EXPECT_EQ(ERR_PERMISSION_DENY, Response::RecvFromWithTimeout(response, client_, 5000, nullptr));
  // The handler never ran for the unreadable request.
  EXPECT_EQ(calls + 1, find_.calls);
}

TEST_P(FramingRoundTrip, NoAccountRefusesToEncrypt) {
  Config::set_account_name("");
  FindRequest request;
  FillFind(&request, "secret");
  // With an empty account name there is no key, so sending fails with ERR_CIPHER; the 200 ms
  // readability check shows that no head frame went out before the failure.
  EXPECT_EQ(ERR_CIPHER, Request::SendEncryptedTo(request, client_));
  EXPECT_FALSE(Readable(server_, 200));
  // Nothing half-sent: the socket carries the next request unchanged.
  ExpectCleanExchange("after-refusal");
}

TEST_P(FramingRoundTrip, EnvelopeWithoutMessageDoesNotShiftTheNext) {
  // A DEALER may end its message right after the delimiter.
  ZmqSocket dealer(context_, ZMQ_DEALER, 0);
  // The dealer connects to the endpoint the server already listens on, alongside the REQ client.
  std::string endpoint = LastEndpoint(server_);
  ASSERT_EQ(ERR_SUCCESS, dealer.Connect(endpoint.c_str()));
  // A single empty frame: the ROUTER gets the dealer's identity and this delimiter but no head.
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg().SendTo(dealer, 0));
  EXPECT_EQ(ERR_INVALID_MSG, Serve());
  ZmqMsg delimiter;
  ASSERT_TRUE(Readable(dealer, 5000));
  // The error reply arrives with its own empty delimiter first, which a DEALER must read off
  // before the head.
  ASSERT_EQ(ERR_SUCCESS, delimiter.RecvFrom(dealer));
  PushDeviceInfoResponse any;
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFrom(any, dealer));
  // The REQ client's exchange still works, so the empty envelope did not shift frames between
  // peers.
  ExpectCleanExchange("after-empty-envelope");
}

// Signals that interrupt a wait (handled without SA_RESTART, as libFuzzer's
// SIGALRM is) never make a receive fail or leave a message half read: each
// answer is the one to its own request.
TEST_P(FramingRoundTrip, ExchangesStayInStepUnderASignalStorm) {
  AccountScope account("Abc12345xyz");
  std::atomic<bool> stop{false};
  std::thread server([&] {
    while (!stop) {
      // Polls in 20 ms slices so that the thread notices stop soon after the loop ends.
      zmq_pollitem_t item = {server_.handle(), 0, ZMQ_POLLIN, 0};
      if (zmq_poll(&item, 1, 20) <= 0) continue;
      // The client is waiting meanwhile, and the signals reach it there.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      EXPECT_EQ(ERR_SUCCESS, container_.HandleSingleRequestOrError(server_, nullptr));
    }
  });
  {
    // Signals go to the test thread, which is the one that sends and waits for answers.
    test::SignalStorm storm(pthread_self(), SIGALRM, 20);
    for (int i = 0; i < 300; ++i) {
      FindRequest request;
      std::string sync = "storm-" + std::to_string(i);
      FillFind(&request, sync);
      err_t error = Request::SendTo(request, client_);
      FindResponse response;
      // Both ways of waiting: blocking, and with a time-out.
      if (error == ERR_SUCCESS) {
        // Even exchanges use the blocking receive and odd ones the timed receive.
        error = i % 2 == 0 ? Response::RecvFrom(response, client_)
                           : Response::RecvFromWithTimeout(response, client_, 5000, nullptr);
      }
      // An answer with another exchange's sync uuid would mean that a frame was lost or left half
      // read.
      bool in_step = error == ERR_SUCCESS && response.body.remote_meta().uuids_size() == 1 &&
                     response.body.remote_meta().uuids(0) == sync;
      if (!in_step) {
        ADD_FAILURE() << "exchange " << i << ": " << ErrorText(error);
        break;
      }
    }
    // Shows that the storm really fired, so a pass does not come from a quiet run.
    EXPECT_GT(storm.sent(), 10);
  }
  stop = true;
  server.join();
}

// Runs every FramingRoundTrip test over inproc (false) and TCP (true), with names from the lambda.
INSTANTIATE_TEST_SUITE_P(Transports, FramingRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tcp" : "Inproc";
                         });

// Records every error-level log line.
class ErrorLines : public ILogger {
 public:
  void Log(int level, const char*, int, const char*, int, const char* text, int length) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Keeps error-level lines only; Log and Take share lines_ under the mutex.
    if (level == kLogError) lines_.emplace_back(text, static_cast<size_t>(length));
  }
  // Returns the lines gathered so far and leaves the list empty, so each case sees only its own
  // lines.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Takes a find request and only counts it: a PULL socket cannot answer.
class CountingFind : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  err_t HandleMessage(const ZmqSocket&, const MsgHead&, void*) override {
    ++calls;
    return ERR_SUCCESS;
  }
  int calls = 0;

 private:
  MsgFindRequest request_;
};

// The server side on a receive-only socket: every refusal is logged with its
// own text, gets its code, runs no handler, and leaves the socket in step;
// the error reply that cannot be sent changes nothing.
TEST(ContainerOnPullSocket, RefusalsAreLoggedAndTheSocketStaysInStep) {
  AccountScope account("Abc12345xyz");
  ZmqContext context;
  // PUSH/PULL: the server cannot send, so every error reply fails and logs a second error line
  // after the refusal's own.
  ZmqSocket server(context, ZMQ_PULL, 0);
  ZmqSocket client(context, ZMQ_PUSH, 0);
  ASSERT_TRUE(Link(&server, &client, false));
  CountingFind find;
  FailingHandler no_body;
  MessageHandlerMap handlers;
  handlers[MC_FIND_REQUEST] = &find;
  handlers[MC_DEVICE_META_REQUEST] = &no_body;
  MessageContainer container(&handlers, false);

  FindRequest request;
  FillFind(&request, "pull");
  std::string body = request.body.SerializeAsString();
  ZmqMsg foreign;
  // A body encrypted under a different account: it arrives as an ordinary frame but fails to
  // decrypt on this side.
  ASSERT_EQ(ERR_SUCCESS,
            Cipher(DeriveCipherKey("another account")).Encrypt(ZmqMsg(request.body), &foreign));
  std::string foreign_body(static_cast<const char*>(foreign.data()), foreign.size());
  // Bytes that parse as neither a head nor a body, as the cases below expect.
  const std::string junk = "\xff\xff\xff";

  // Per case: the head's code, version and level, the frames after the head, whether junk replaces
  // the head frame, the code HandleSingleRequestOrError returns, and the first error line it logs.
  struct Case {
    const char* what;
    MsgCode code;
    int version;
    MsgEncryptLevel level;
    std::vector<std::string> frames;  // the frames after the head
    bool junk_head;
    err_t expected;
    const char* log;
  } cases[] = {
      {"no handler", MC_SET_ROUTE_PORT_REQUEST, 1, EL_NONE, {body}, false, ERR_INVALID_MSG,
       "Can not find handler for request(310): unexpected or unsuppored msg_code."},
      {"head version 2", MC_FIND_REQUEST, 2, EL_NONE, {body}, false, ERR_VERSION_INCOMPATIBLE,
       "Incompatible version"},
      {"head that does not parse", MC_FIND_REQUEST, 1, EL_NONE, {body}, true, ERR_INVALID_MSG,
       "Parse head fail."},
      {"body for a code without one", MC_DEVICE_META_REQUEST, 1, EL_NONE, {body}, false,
       ERR_INVALID_MSG, "Request(116) should not have body but have."},
      {"missing body", MC_FIND_REQUEST, 1, EL_NONE, {}, false, ERR_INVALID_MSG,
       "Request(100) should have body but not."},
      {"two body frames", MC_FIND_REQUEST, 1, EL_NONE, {body, body}, false, ERR_INVALID_MSG,
       "Expect no more msg but have"},
      {"body that does not parse", MC_FIND_REQUEST, 1, EL_NONE, {junk}, false, ERR_INVALID_MSG,
       "ParseFromArray fail."},
      {"body of another account", MC_FIND_REQUEST, 1, EL_ENCRYPT_WITH_ACCOUNT, {foreign_body},
       false, ERR_PERMISSION_DENY, "Decrypt request body fail : Encrypt or decrypt fail"},
  };
  ErrorLines lines;
  SetLogger(&lines);
  for (const Case& c : cases) {
    MsgHead head;
    internal::FillHead(c.code, c.level, &head);
    head.set_version(c.version);
    // The head carries SNDMORE only when frames follow, so the missing-body case sends a lone
    // head.
    int head_flags = c.frames.empty() ? 0 : ZMQ_SNDMORE;
    if (c.junk_head) {
      EXPECT_EQ(ERR_SUCCESS, ZmqMsg(junk.data(), junk.size()).SendTo(client, head_flags));
    } else {
      EXPECT_EQ(ERR_SUCCESS, ZmqMsg(head).SendTo(client, head_flags));
    }
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(ERR_SUCCESS, ZmqMsg(c.frames[i].data(), c.frames[i].size())
                                 .SendTo(client, i + 1 < c.frames.size() ? ZMQ_SNDMORE : 0));
    }
    ASSERT_TRUE(Readable(server, 5000)) << c.what;
    EXPECT_EQ(c.expected, container.HandleSingleRequestOrError(server, nullptr)) << c.what;
    std::vector<std::string> logged = lines.Take();
    ASSERT_FALSE(logged.empty()) << c.what;
    EXPECT_EQ(c.log, logged.front()) << c.what;
    // The error reply could not go out on a receive-only socket.
    EXPECT_EQ("Send error head fail : Zmq error", logged.back()) << c.what;
    // Every frame of the refused message was read, including those after the point of refusal.
    EXPECT_FALSE(Readable(server, 0)) << c.what << ": frames left behind";
  }
  SetLogger(nullptr);
  // No case reached the handler, although the find cases carry its code.
  EXPECT_EQ(0, find.calls);

  // A well-formed request afterwards is handled, which shows that the socket is still in step.
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, client));
  ASSERT_TRUE(Readable(server, 5000));
  EXPECT_EQ(ERR_SUCCESS, container.HandleSingleRequestOrError(server, nullptr));
  EXPECT_EQ(1, find.calls);
}

// Raw frames on a PAIR of sockets: what the framing puts on the wire and how
// the client side reads what a peer sends.
class FramingWire : public ::testing::Test {
 protected:
  void SetUp() override {
    Config::set_device_uuid(kLocalUuid);
    ASSERT_TRUE(Link(&a_, &b_, false));
  }
  void TearDown() override { Config::set_account_name(""); }

  // The head's flag depends on body alone, so extra is meant to be passed only together with a
  // body.
  void SendRaw(const MsgHead& head, const std::string* body, const std::string* extra = nullptr) {
    EXPECT_EQ(ERR_SUCCESS, ZmqMsg(head).SendTo(a_, body != nullptr ? ZMQ_SNDMORE : 0));
    if (body != nullptr) {
      EXPECT_EQ(ERR_SUCCESS,
                ZmqMsg(body->data(), body->size()).SendTo(a_, extra ? ZMQ_SNDMORE : 0));
    }
    if (extra != nullptr) {
      EXPECT_EQ(ERR_SUCCESS, ZmqMsg(extra->data(), extra->size()).SendTo(a_, 0));
    }
  }

  ZmqContext context_;
  ZmqSocket a_{context_, ZMQ_PAIR, 0};
  ZmqSocket b_{context_, ZMQ_PAIR, 0};
};

TEST_F(FramingWire, FrameLayout) {
  Config::set_account_name("Abc12345xyz");
  DeviceMetaRequest headless;
  FindRequest request;
  FillFind(&request, "wire");
  // Four messages queue on the PAIR in this order and are read back in the same order below.
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(headless, a_));
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, a_));
  ASSERT_EQ(ERR_SUCCESS, Request::SendEncryptedTo(request, a_));
  ASSERT_EQ(ERR_SUCCESS, Request::SendEncryptedTo(headless, a_));

  struct Expected {
    MsgCode code;
    MsgEncryptLevel level;
    bool body;
  } expected[] = {{MC_DEVICE_META_REQUEST, EL_NONE, false},
                  {MC_FIND_REQUEST, EL_NONE, true},
                  {MC_FIND_REQUEST, EL_ENCRYPT_WITH_ACCOUNT, true},
                  {MC_DEVICE_META_REQUEST, EL_ENCRYPT_WITH_ACCOUNT, false}};
  for (const Expected& e : expected) {
    ZmqMsg head_frame;
    ASSERT_EQ(ERR_SUCCESS, head_frame.RecvFrom(b_));
    MsgHead head;
    ASSERT_TRUE(head.ParseFromArray(head_frame.data(), static_cast<int>(head_frame.size())));
    EXPECT_EQ(1, head.version());
    EXPECT_EQ(e.code, head.code());
    EXPECT_EQ(e.level, head.level());
    EXPECT_EQ(kLocalUuid, head.uuid());
    // The head frame's more flag tells whether a body follows; bodiless codes send a lone head
    // even at the encrypted level.
    EXPECT_EQ(e.body, head_frame.more());
    if (!e.body) continue;
    ZmqMsg body;
    ASSERT_EQ(ERR_SUCCESS, body.RecvFrom(b_));
    EXPECT_FALSE(body.more());
    std::string plain = request.body.SerializeAsString();
    std::string bytes(static_cast<const char*>(body.data()), body.size());
    if (e.level == EL_NONE) {
      EXPECT_EQ(plain, bytes);
    } else {
      // The encrypted length is the plain size rounded up to a multiple of 16, with a whole extra
      // block when the size already is one: 20 bytes give 32, 32 give 48. The sync text must not
      // show through.
      EXPECT_EQ((plain.size() / 16 + 1) * 16, bytes.size());
      EXPECT_EQ(std::string::npos, bytes.find("wire"));
    }
  }
}

TEST_F(FramingWire, ClientChecks) {
  MsgHead head;
  FindResponse response;
  // A serialized find response body with one uuid, used as the good body below.
  std::string good = [] {
    MsgFindResponse body;
    body.mutable_remote_meta()->add_uuids("u");
    return body.SerializeAsString();
  }();
  MsgError tree_noent;
  tree_noent.set_errcode(QE_TREE_NOENT);
  std::string tree_noent_bytes = tree_noent.SerializeAsString();
  MsgError nested;
  nested.set_errcode(QE_NESTED_TREE);
  std::string nested_bytes = nested.SerializeAsString();
  std::string junk = "\xff\xff\xff";
  ErrorLines lines;
  SetLogger(&lines);
  // The first error line that the last receive wrote.
  auto logged = [&lines] {
    std::vector<std::string> taken = lines.Take();
    return taken.empty() ? std::string() : taken.front();
  };

  // Another code than expected: ERR_INVALID_MSG, and nothing of it stays
  // queued.
  internal::FillHead(MC_SYNC_RESPONSE, EL_NONE, &head);
  SendRaw(head, &good);
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFrom(response, b_));
  // The log names the expected code first, then the one received.
  EXPECT_EQ("MsgCode should be (101) but is (303)", logged());
  EXPECT_FALSE(Readable(b_, 0));

  // An error reply of any level is taken and mapped.
  internal::FillHead(MC_ERROR, EL_ENCRYPT, &head);
  SendRaw(head, &tree_noent_bytes);
  // The error reply is accepted although its level is EL_ENCRYPT and the caller asked for
  // EL_ENCRYPT_WITH_ACCOUNT; its errcode maps to ERR_TREE_NOENT.
  EXPECT_EQ(ERR_TREE_NOENT,
            Response::RecvFrom(response, b_, EL_ENCRYPT_WITH_ACCOUNT, nullptr));
  internal::FillHead(MC_ERROR, EL_NONE, &head);
  SendRaw(head, &nested_bytes);
  // QE_NESTED_TREE has no err_t of its own and comes back as ERR_GENERAL, as MsgErrorMapTest
  // checks.
  EXPECT_EQ(ERR_GENERAL, Response::RecvFrom(response, b_));
  // ... but it must have a body.
  SendRaw(head, nullptr);
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFrom(response, b_));
  EXPECT_EQ("Request(0) should have body but not.", logged());

  // Head that does not parse, and a head of another version; both drained.
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(junk.data(), junk.size()).SendTo(a_, ZMQ_SNDMORE));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(good.data(), good.size()).SendTo(a_, 0));
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFrom(response, b_));
  EXPECT_EQ("Parse head fail.", logged());
  EXPECT_FALSE(Readable(b_, 0));
  internal::FillHead(MC_FIND_RESPONSE, EL_NONE, &head);
  head.set_version(2);
  SendRaw(head, &good);
  EXPECT_EQ(ERR_VERSION_INCOMPATIBLE, Response::RecvFrom(response, b_));
  EXPECT_EQ("Incompatible version", logged());
  EXPECT_FALSE(Readable(b_, 0));

  // Level mismatch with a body: ERR_PERMISSION_DENY, drained.
  internal::FillHead(MC_FIND_RESPONSE, EL_NONE, &head);
  SendRaw(head, &good);
  EXPECT_EQ(ERR_PERMISSION_DENY, Response::RecvFrom(response, b_, EL_ENCRYPT_WITH_ACCOUNT, nullptr));
  // The log gives the expected level first, then the received one.
  EXPECT_EQ("Expected EncryptLevel(2) but is (0)", logged());
  EXPECT_FALSE(Readable(b_, 0));

  // A body that does not parse; two body frames.
  SendRaw(head, &junk);
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFrom(response, b_));
  EXPECT_EQ("ParseFromArray fail.", logged());
  // Head, body and one extra frame: refused for the extra frame, and all three are drained.
  SendRaw(head, &good, &good);
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFrom(response, b_));
  EXPECT_EQ("Expect no more msg but have", logged());
  EXPECT_FALSE(Readable(b_, 0));

  // An encrypted body that arrives while no account is set.
  internal::FillHead(MC_FIND_RESPONSE, EL_ENCRYPT_WITH_ACCOUNT, &head);
  // One 16-byte block of filler. The account name is empty in this fixture, so there is no key,
  // decryption fails, and the receive reports ERR_PERMISSION_DENY.
  std::string block(16, 'c');
  SendRaw(head, &block);
  EXPECT_EQ(ERR_PERMISSION_DENY, Response::RecvFrom(response, b_, EL_ENCRYPT_WITH_ACCOUNT, nullptr));
  EXPECT_EQ("Decrypt request body fail : Encrypt or decrypt fail", logged());

  // A body for a response that has none.
  PushDeviceInfoResponse bodiless;
  internal::FillHead(MC_PUSH_DEVICE_INFO_RESPONSE, EL_NONE, &head);
  SendRaw(head, &good);
  EXPECT_EQ(ERR_INVALID_MSG, Response::RecvFrom(bodiless, b_));
  EXPECT_EQ("Request should not have body but have.", logged());
  EXPECT_FALSE(Readable(b_, 0));

  // Finally a good one.
  internal::FillHead(MC_FIND_RESPONSE, EL_NONE, &head);
  SendRaw(head, &good);
  std::string sender;
  // The sender is the head's uuid, which FillHead took from the configured device uuid.
  EXPECT_EQ(ERR_SUCCESS, Response::RecvFrom(response, b_, &sender));
  EXPECT_EQ(kLocalUuid, sender);
  EXPECT_EQ("", logged());
  SetLogger(nullptr);
}

TEST_F(FramingWire, ErrorResponseFrames) {
  // The error reply for ERR_VERSION_INCOMPATIBLE goes out as a plain MC_ERROR head and a MsgError
  // body carrying its wire code.
  ASSERT_EQ(ERR_SUCCESS, ErrorResponse(ERR_VERSION_INCOMPATIBLE).SendTo(a_));
  ZmqMsg head_frame;
  ASSERT_EQ(ERR_SUCCESS, head_frame.RecvFrom(b_));
  MsgHead head;
  ASSERT_TRUE(head.ParseFromArray(head_frame.data(), static_cast<int>(head_frame.size())));
  EXPECT_EQ(MC_ERROR, head.code());
  EXPECT_EQ(EL_NONE, head.level());
  ASSERT_TRUE(head_frame.more());
  ZmqMsg body_frame;
  ASSERT_EQ(ERR_SUCCESS, body_frame.RecvFrom(b_));
  MsgError error;
  ASSERT_TRUE(error.ParseFromArray(body_frame.data(), static_cast<int>(body_frame.size())));
  EXPECT_EQ(QE_VERSION_INCOMPATIBLE, error.errcode());
}

// Each pair maps both ways. Values without a counterpart fall to QE_GENERAL or ERR_GENERAL,
// ERR_SUCCESS and the wire value 99 included.
TEST(MsgErrorMapTest, BothDirections) {
  struct Case {
    err_t error;
    MsgErrorCode code;
  } cases[] = {
      {ERR_TREE_EXIST, QE_TREE_EXIST},          {ERR_TREE_NOENT, QE_TREE_NOENT},
      {ERR_SYNCDIR_MISMATCH, QE_SYNCDIR_MISMATCH}, {ERR_OS_IO, QE_FILESYSTEM},
      {ERR_INVALID_MSG, QE_BAD_MSG},            {ERR_PERMISSION_DENY, QE_PERMISSION_DENY},
      {ERR_ADDR_IN_USE, QE_ADDRINUSE},          {ERR_FILE_NOENT, QE_FILE_NOENT},
      {ERR_VERSION_INCOMPATIBLE, QE_VERSION_INCOMPATIBLE}, {ERR_NOT_DIR, QE_NOT_DIR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, ErrToMsgErrorCode(c.error)) << c.error;
    EXPECT_EQ(c.error, MsgErrorCodeToErr(c.code)) << c.code;
  }
  EXPECT_EQ(QE_GENERAL, ErrToMsgErrorCode(ERR_SUCCESS));
  EXPECT_EQ(QE_GENERAL, ErrToMsgErrorCode(ERR_NESTED_TREE));
  EXPECT_EQ(QE_GENERAL, ErrToMsgErrorCode(ERR_ZMQ));
  EXPECT_EQ(ERR_GENERAL, MsgErrorCodeToErr(QE_GENERAL));
  EXPECT_EQ(ERR_GENERAL, MsgErrorCodeToErr(QE_NESTED_TREE));
  EXPECT_EQ(ERR_GENERAL, MsgErrorCodeToErr(99));
}

class RecvTimeoutTest : public ::testing::Test {
 protected:
  // A PAIR link on which nothing is sent, so each receive can only time out or be aborted.
  void SetUp() override { ASSERT_TRUE(Link(&server_, &client_, false)); }
  // Some tests raise the abort flag, so it is cleared even when a test fails partway.
  void TearDown() override { ClearAbortFlag(); }

  static long long ElapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  }

  ZmqContext context_;
  ZmqSocket server_{context_, ZMQ_PAIR, 0};
  ZmqSocket client_{context_, ZMQ_PAIR, 0};
  FindResponse response_;
};

TEST_F(RecvTimeoutTest, ReturnsAfterTheGivenTime) {
  // A negative time-out must return within 500 ms, the same bound as 0; 300 and 1200 must be
  // waited out in full, with up to 500 ms of slack.
  for (int timeout : {-5, 0, 300, 1200}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ERR_TIMEOUT, Response::RecvFromWithTimeout(response_, client_, timeout, nullptr));
    long long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, timeout < 0 ? 0 : timeout) << timeout;
    EXPECT_LT(elapsed, (timeout < 0 ? 0 : timeout) + 500) << timeout;
  }
}

TEST_F(RecvTimeoutTest, SignalsNeitherEndNorStretchTheWait) {
  // SIGUSR1 hits the test thread during a 400 ms wait; the receive must neither return early nor
  // overrun by 500 ms or more.
  test::SignalStorm storm(pthread_self(), SIGUSR1, 50);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ERR_TIMEOUT, Response::RecvFromWithTimeout(response_, client_, 400, nullptr));
  long long elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 400);
  EXPECT_LT(elapsed, 900);
  EXPECT_GT(storm.sent(), 10);
}

TEST_F(RecvTimeoutTest, AbortIsSeenWithinASecond) {
  std::thread aborter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AbortAll();
  });
  auto start = std::chrono::steady_clock::now();
  // An abort during the wait ends it with ERR_TIMEOUT, not with a code of its own.
  EXPECT_EQ(ERR_TIMEOUT, Response::RecvFromWithTimeout(response_, client_, 10000, nullptr));
  long long elapsed = ElapsedMs(start);
  aborter.join();
  EXPECT_LT(elapsed, 1500);

  // Already aborted: no wait, not even for a message that is there.
  FindResponse good;
  good.body.mutable_remote_meta();
  Config::set_device_uuid(kLocalUuid);
  // The FindResponse goes out through Request::SendTo, the same way FindHandler sends its answer.
  ASSERT_EQ(ERR_SUCCESS, Request::SendTo(good, server_));
  ASSERT_TRUE(Readable(client_, 1000));
  // While the flag is raised, the queued message is left unread and ERR_TIMEOUT comes back; after
  // it is cleared, the same message is received.
  EXPECT_EQ(ERR_TIMEOUT, Response::RecvFromWithTimeout(response_, client_, 1000, nullptr));
  ClearAbortFlag();
  EXPECT_EQ(ERR_SUCCESS, Response::RecvFromWithTimeout(response_, client_, 1000, nullptr));
}

TEST_F(RecvTimeoutTest, MessageArrivingDuringTheWait) {
  Config::set_device_uuid(kLocalUuid);
  // The reply is sent 150 ms into a 5000 ms wait, so the receive has to wake when it arrives.
  std::thread sender([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    FindResponse reply;
    reply.body.mutable_remote_meta()->add_uuids("late");
    EXPECT_EQ(ERR_SUCCESS, Request::SendTo(reply, server_));
  });
  EXPECT_EQ(ERR_SUCCESS, Response::RecvFromWithTimeout(response_, client_, 5000, nullptr));
  sender.join();
  EXPECT_EQ("late", response_.body.remote_meta().uuids(0));
}

}  // namespace
}  // namespace qn

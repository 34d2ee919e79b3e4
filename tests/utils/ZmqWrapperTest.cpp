/*
 * Exercises the ZeroMQ wrappers against real sockets: the process-wide context's lifecycle, how
 * bind and connect failures map to error codes, the options each socket gets at construction, the
 * byte forms of ZmqMsg frames, ZmqIdentify's ready announcement and ROUTER envelope, and
 * DrainMessage. Most tests make a local context, pair two sockets with testing_util::Link, and use
 * testing_util::Readable as a bounded poll, so no test blocks forever on a frame that never comes.
 */
#include <gtest/gtest.h>
#include <zmq.h>

#include <string>

#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqIdentify.h"
#include "kernel/utils/ZmqMsg.h"
#include "kernel/utils/ZmqSocket.h"
#include "utils/MessagingTestUtil.h"

namespace qn {
namespace {

using testing_util::LastEndpoint;

TEST(ZmqContextTest, GlobalContextIsCreatedOnce) {
  // This first check holds only if nothing earlier in the process set up the global context.
  EXPECT_EQ(nullptr, GetGlobalContext());
  InitGlobalContext();
  ZmqContext* first = GetGlobalContext();
  ASSERT_NE(nullptr, first);
  // InitGlobalContext builds the context with 4 I/O threads; a second call keeps the same object
  // rather than replacing it.
  EXPECT_EQ(4, zmq_ctx_get(first->handle(), ZMQ_IO_THREADS));
  InitGlobalContext();
  EXPECT_EQ(first, GetGlobalContext());
  CleanupGlobalContext();
  EXPECT_EQ(nullptr, GetGlobalContext());
  CleanupGlobalContext();  // nothing left to do
}

TEST(ZmqSocketTest, BindErrors) {
  ZmqContext context;
  ZmqSocket first(context, ZMQ_ROUTER, 0);
  ASSERT_EQ(ERR_SUCCESS, first.Bind("tcp://127.0.0.1:*"));
  // Binding to port * lets ZeroMQ choose a free port, and LastEndpoint reads back the real
  // address, so the second ROUTER collides on it for certain and gets ERR_ADDR_IN_USE, while
  // malformed addresses only get the generic ERR_ZMQ.
  std::string endpoint = LastEndpoint(first);
  ZmqSocket second(context, ZMQ_ROUTER, 0);
  EXPECT_EQ(ERR_ADDR_IN_USE, second.Bind(endpoint.c_str()));
  EXPECT_EQ(ERR_ZMQ, second.Bind("tcp://127.0.0.1:notaport"));
  EXPECT_EQ(ERR_ZMQ, second.Bind("nonsense"));
  EXPECT_EQ(ERR_ZMQ, second.Connect("nonsense://x"));
}

TEST(ZmqSocketTest, OptionsAndFailedCreation) {
  ZmqContext context;
  ZmqSocket socket(context, ZMQ_REQ, 0);
  int64_t max_size = 0;
  size_t size = sizeof(max_size);
  // The constructor sets ZMQ_MAXMSGSIZE to kMaxZmqMessageSize and ZMQ_LINGER to its third
  // argument, 0 here.
  ASSERT_EQ(0, zmq_getsockopt(socket.handle(), ZMQ_MAXMSGSIZE, &max_size, &size));
  EXPECT_EQ(kMaxZmqMessageSize, max_size);
  int linger = -1;
  size = sizeof(linger);
  ASSERT_EQ(0, zmq_getsockopt(socket.handle(), ZMQ_LINGER, &linger, &size));
  EXPECT_EQ(0, linger);

  // An invalid socket type leaves the handle null; connect, bind, send and receive on it then all
  // return ERR_ZMQ.
  ZmqSocket broken(context, 12345, 0);
  EXPECT_EQ(nullptr, broken.handle());
  EXPECT_EQ(ERR_ZMQ, broken.Connect("inproc://x"));
  EXPECT_EQ(ERR_ZMQ, broken.Bind("inproc://x"));
  ZmqMsg msg(std::string("x"));
  EXPECT_EQ(ERR_ZMQ, msg.SendTo(broken, 0));
  EXPECT_EQ(ERR_ZMQ, msg.RecvFrom(broken));
}

// The shut-down broadcast reaches a SUB socket without any subscription of
// its own; the linger given to the constructor is the one the socket keeps.
TEST(ZmqSocketTest, SubSocketHearsEveryMessage) {
  ZmqContext context;
  ZmqSocket publisher(context, ZMQ_PUB, 1000);
  ZmqSocket subscriber(context, ZMQ_SUB, 0);
  int linger = -1;
  size_t size = sizeof(linger);
  ASSERT_EQ(0, zmq_getsockopt(publisher.handle(), ZMQ_LINGER, &linger, &size));
  EXPECT_EQ(1000, linger);
  ASSERT_EQ(ERR_SUCCESS, publisher.Bind("inproc://zmq-wrapper-sub-test"));
  ASSERT_EQ(ERR_SUCCESS, subscriber.Connect("inproc://zmq-wrapper-sub-test"));
  // The subscription travels to the publisher on its own time: publish until
  // it has arrived, within a bounded wait.
  bool heard = false;
  // A PUB socket drops what it sends before the subscription reaches it, so the test keeps
  // publishing, up to 100 rounds of a send and a short poll.
  for (int i = 0; i < 100 && !heard; ++i) {
    ASSERT_EQ(ERR_SUCCESS, ZmqMsg().SendTo(publisher, 0));
    heard = testing_util::Readable(subscriber, 20);
  }
  ASSERT_TRUE(heard);
  ZmqMsg empty;
  // Only one frame is read; the point is that it arrived as an empty, single-frame message.
  ASSERT_EQ(ERR_SUCCESS, empty.RecvFrom(subscriber));
  EXPECT_EQ(0u, empty.size());
  EXPECT_FALSE(empty.more());
}

TEST(ZmqSocketTest, OversizedFrameFromTcpPeerIsNotDelivered) {
  ZmqContext context;
  ZmqSocket server(context, ZMQ_PULL, 0);
  ZmqSocket client(context, ZMQ_PUSH, 0);
  // The limit is checked on the receiving side; lower it for the test.
  int64_t small = 1024;
  // The 2048-byte frame is twice the lowered 1024 limit; the client's send still succeeds, but the
  // server never sees anything readable.
  ASSERT_EQ(0, zmq_setsockopt(server.handle(), ZMQ_MAXMSGSIZE, &small, sizeof(small)));
  ASSERT_TRUE(testing_util::Link(&server, &client, true));
  std::string big(2048, 'b');
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(big.data(), big.size()).SendTo(client, 0));
  EXPECT_FALSE(testing_util::Readable(server, 300));
}

TEST(ZmqMsgTest, FrameForms) {
  ZmqMsg empty;
  EXPECT_EQ(0u, empty.size());
  ZmqMsg text(std::string("abc"));
  // The std::string constructor keeps the terminating NUL, so "abc" gives 4 bytes, and the 4-byte
  // memcmp checks that NUL as well.
  ASSERT_EQ(4u, text.size());
  EXPECT_EQ(0, memcmp("abc", text.data(), 4));
  ZmqMsg bytes("a\0b", 3);
  EXPECT_EQ(3u, bytes.size());
  ZmqMsg shared;
  shared.CopyFrom(text);
  EXPECT_EQ(4u, shared.size());
  EXPECT_EQ(4u, text.size());
}

TEST(ZmqIdentifyTest, ReadyAnnouncement) {
  ZmqIdentify ready{std::string(kReadyMsg)};
  // kReadyMsg is carried with its NUL, 10 bytes, so the 9-byte "READY_MSG" sent below does not
  // count as the announcement.
  EXPECT_EQ(10u, ready.size());
  EXPECT_TRUE(IsReadyMsg(ready));

  ZmqContext context;
  ZmqSocket in(context, ZMQ_PULL, 0);
  ZmqSocket out(context, ZMQ_PUSH, 0);
  ASSERT_TRUE(testing_util::Link(&in, &out, false));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg("READY_MSG", 9).SendTo(out, 0));  // no NUL: not an announcement
  ZmqIdentify received;
  ASSERT_EQ(ERR_SUCCESS, received.RecvFrom(in));
  EXPECT_EQ(9u, received.size());
  EXPECT_FALSE(IsReadyMsg(received));
  EXPECT_FALSE(received.has_content());
  EXPECT_FALSE(IsReadyMsg(ZmqIdentify(std::string("READY_MSX"))));
}

TEST(ZmqIdentifyTest, EnvelopeRoundTrip) {
  ZmqContext context;
  ZmqSocket router(context, ZMQ_ROUTER, 0);
  ZmqSocket dealer(context, ZMQ_DEALER, 0);
  ASSERT_TRUE(testing_util::Link(&router, &dealer, false));

  // The DEALER sends the empty delimiter itself, as a REQ socket would.
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg().SendTo(dealer, ZMQ_SNDMORE));  // delimiter
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(std::string("hi")).SendTo(dealer, 0));
  ZmqIdentify identity;
  // ZmqIdentify reads the routing identity together with the delimiter, so the next frame read is
  // the payload "hi", which ends the message.
  ASSERT_EQ(ERR_SUCCESS, identity.RecvFrom(router));
  EXPECT_TRUE(identity.has_content());
  ZmqMsg payload;
  ASSERT_EQ(ERR_SUCCESS, payload.RecvFrom(router));
  EXPECT_FALSE(payload.more());

  // Flags 0 end the message right after the delimiter; the identity stays
  // usable for a second reply.
  ASSERT_EQ(ERR_SUCCESS, identity.SendTo(router, 0));
  ASSERT_EQ(ERR_SUCCESS, identity.SendTo(router, ZMQ_SNDMORE));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(std::string("back")).SendTo(router, 0));

  ZmqMsg delimiter;
  // The reply with flags 0 arrives at the DEALER as just the empty delimiter; the one sent with
  // ZMQ_SNDMORE arrives with more set, followed by "back" (5 bytes with its NUL).
  ASSERT_EQ(ERR_SUCCESS, delimiter.RecvFrom(dealer));
  EXPECT_EQ(0u, delimiter.size());
  EXPECT_FALSE(delimiter.more());
  ASSERT_EQ(ERR_SUCCESS, delimiter.RecvFrom(dealer));
  EXPECT_TRUE(delimiter.more());
  ZmqMsg back;
  ASSERT_EQ(ERR_SUCCESS, back.RecvFrom(dealer));
  EXPECT_EQ(5u, back.size());
}

TEST(DrainMessageTest, DropsTheRestOfOneMessageOnly) {
  ZmqContext context;
  ZmqSocket in(context, ZMQ_PULL, 0);
  ZmqSocket out(context, ZMQ_PUSH, 0);
  ASSERT_TRUE(testing_util::Link(&in, &out, false));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(std::string("a")).SendTo(out, ZMQ_SNDMORE));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(std::string("b")).SendTo(out, ZMQ_SNDMORE));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(std::string("c")).SendTo(out, 0));
  EXPECT_EQ(ERR_SUCCESS, ZmqMsg(std::string("next")).SendTo(out, 0));
  ZmqMsg first;
  ASSERT_EQ(ERR_SUCCESS, first.RecvFrom(in));
  // DrainMessage discards the remaining frames "b" and "c" of the first message and stops at the
  // message boundary, so "next" (5 bytes with its NUL) is still read intact.
  DrainMessage(in, first);
  ZmqMsg next;
  ASSERT_EQ(ERR_SUCCESS, next.RecvFrom(in));
  EXPECT_EQ(5u, next.size());
  DrainMessage(in, next);  // last frame: nothing is read
  EXPECT_FALSE(testing_util::Readable(in, 0));
}

}  // namespace
}  // namespace qn

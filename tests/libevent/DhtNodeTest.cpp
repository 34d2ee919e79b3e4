/*
 * Exercises DhtNode, DhtTable and DhtStorage through the DhtTestNet harness. Datagrams made with
 * the DhtBuild* functions are fed to node 0 by Receive. What the node sends piles up in the net's
 * queue and is sorted by parsed type with TypeOf and OfType. The net's clock is moved by hand to
 * drive timers, rate limits, secret rotation and expiry. Each test builds its own net, and
 * DhtAnnounceTest adds helpers that fetch a token by get_peers and then announce with it. The last
 * test skips the harness, using its own DhtEnvironment and real UDP sockets to reach the IPv6
 * table.
 */
#include "kernel/libevent/DhtNode.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "libevent/DhtTestNet.h"

namespace qn {
namespace {

using dhttest::Addr;
using dhttest::Datagram;
using dhttest::DhtTestNet;
using dhttest::Id;
using dhttest::Sa;
using dhttest::U;

const std::string kVersion("QRL\0", 4);
const std::string kOwnId = Id(0x80);

int TypeOf(const std::string& bytes, DhtParsedMessage* m) {
  std::string buf = bytes;
  buf.push_back('\0');
  return DhtParseMessage(U(buf), static_cast<int>(bytes.size()), m);
}

// The datagrams of |sent| of one message type.
std::vector<Datagram> OfType(const std::vector<Datagram>& sent, int type) {
  // The order of |sent| is kept; the parsed message is thrown away, and callers reparse with
  // TypeOf when they need fields.
  std::vector<Datagram> out;
  for (const Datagram& d : sent) {
    DhtParsedMessage m;
    if (TypeOf(d.bytes, &m) == type) out.push_back(d);
  }
  return out;
}

std::string Ping(const std::string& id, const std::string& tid) {
  char buf[512];
  int n = DhtBuildPing(buf, sizeof(buf), U(id), U(tid), static_cast<int>(tid.size()), nullptr);
  return std::string(buf, static_cast<size_t>(n));
}

std::string Pong(const std::string& id, const std::string& tid) {
  char buf[512];
  int n = DhtBuildPong(buf, sizeof(buf), U(id), U(tid), static_cast<int>(tid.size()), nullptr);
  return std::string(buf, static_cast<size_t>(n));
}

std::string NodesReply(const std::string& id, const std::string& tid, const std::string& nodes,
                       const std::string& token = std::string(),
                       const std::vector<std::string>& values = {}) {
  // The buffer is larger than Ping's because a node list grows by one entry per node. Token and
  // values default to empty, making a plain node-list answer.
  char buf[2048];
  int n = DhtBuildNodesReply(buf, sizeof(buf), U(id), U(nodes), static_cast<int>(nodes.size()),
                             nullptr, 0, U(token), static_cast<int>(token.size()), values, U(tid),
                             static_cast<int>(tid.size()), nullptr);
  return std::string(buf, static_cast<size_t>(n));
}

std::string NodeInfo(const std::string& id, const sockaddr_in& a) {
  return id + std::string(reinterpret_cast<const char*>(&a.sin_addr), 4) +
         std::string(reinterpret_cast<const char*>(&a.sin_port), 2);
}

std::string Compact(const sockaddr_in& a) {
  return std::string(reinterpret_cast<const char*>(&a.sin_addr), 4) +
         std::string(reinterpret_cast<const char*>(&a.sin_port), 2);
}

const std::string kPn("pn\0\0", 4);
const std::string kFn("fn\0\0", 4);

TEST(DhtNodeTest, StartsWithOneEmptyBucketAndAnswersAPing) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  DhtTable* table = node->TableFor(AF_INET);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(node->TableFor(AF_INET6), nullptr);
  EXPECT_EQ(table->BucketCount(), 1);
  EXPECT_TRUE(table->Bucket(0).nodes.empty());

  const sockaddr_in peer = Addr("10.1.0.2", 6881);
  // Receive passes on Periodic's result, 1 for a datagram handled. A query alone makes the sender
  // known with time set to the clock, but reply_time stays 0 because it has not answered anything.
  EXPECT_EQ(net.Receive(0, Ping(Id(0x10), "ab"), peer), 1);
  const DhtTableNode* learnt = table->FindNode(U(Id(0x10)));
  ASSERT_NE(learnt, nullptr);
  EXPECT_EQ(learnt->time, net.clock);
  EXPECT_EQ(learnt->reply_time, 0);

  std::vector<Datagram> pongs = OfType(net.TakeSent(0), kDhtReply);
  ASSERT_EQ(pongs.size(), 1u);
  EXPECT_EQ(pongs[0].to.sin_port, peer.sin_port);
  EXPECT_EQ(pongs[0].fd, net.fd(0));
  char expected[512];
  // The pong must match byte for byte what DhtBuildPong makes from the own id, the echoed
  // transaction id "ab" and kVersion.
  int n = DhtBuildPong(expected, sizeof(expected), U(kOwnId), U(std::string("ab")), 2, U(kVersion));
  EXPECT_EQ(pongs[0].bytes, std::string(expected, static_cast<size_t>(n)));

  // errno is cleared so that EBUSY can only come from this second Init on a node already running.
  errno = 0;
  EXPECT_EQ(node->Init(net.fd(0), -1, U(kOwnId), nullptr), -1);
  EXPECT_EQ(errno, EBUSY);
}

TEST(DhtNodeTest, SocketsTakenAwayAreNeverWrittenAndUninitFreesTheTables) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  const sockaddr_in peer = Addr("10.1.0.2", 6881);
  ASSERT_EQ(net.Receive(0, Ping(Id(0x10), "ab"), peer), 1);
  net.queue.clear();

  // With both sockets at -1, the node still handles datagrams and ticks (both return 1), but
  // PingNode fails with EAFNOSUPPORT because no socket of the peer's family is set.
  EXPECT_EQ(node->SetSockets(-1, -1), 0);
  EXPECT_EQ(net.Receive(0, Ping(Id(0x11), "cd"), peer), 1);
  net.clock += 3600;  // every timer is due
  EXPECT_EQ(net.Tick(0), 1);
  errno = 0;
  EXPECT_EQ(node->PingNode(Sa(peer), sizeof(peer)), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  EXPECT_TRUE(net.queue.empty());

  // No socket is set, yet the tables go, and the node starts again.
  EXPECT_EQ(node->Uninit(), 1);
  EXPECT_EQ(node->TableFor(AF_INET), nullptr);
  EXPECT_EQ(node->Init(net.fd(0), -1, U(kOwnId), nullptr), 1);
  EXPECT_EQ(node->TableFor(AF_INET)->Bucket(0).nodes.size(), 0u);

  // A descriptor that is no socket is refused and changes nothing.
  EXPECT_EQ(node->SetSockets(987654, -1), -1);
  // The refused SetSockets left fd(0) in place, so a ping still goes out.
  EXPECT_GT(node->PingNode(Sa(peer), sizeof(peer)), 0);

  // A node built straight from an environment and never started has nothing to tear down, so
  // Uninit fails with EINVAL.
  DhtNode idle(net.Env(0));
  errno = 0;
  EXPECT_EQ(idle.Uninit(), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(DhtNodeTest, StartFailsCleanlyWithoutRandomBytes) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId, false);
  net.random_bytes_fail = true;
  EXPECT_EQ(node->Init(net.fd(0), -1, U(kOwnId), nullptr), -1);
  EXPECT_EQ(node->TableFor(AF_INET), nullptr);
  EXPECT_FALSE(node->running());
  net.random_bytes_fail = false;
  EXPECT_EQ(node->Init(net.fd(0), -1, U(kOwnId), nullptr), 1);
}

TEST(DhtNodeTest, MartianAddresses) {
  struct Case {
    const char* ip;
    int port;
    bool martian;
  };
  const Case v4[] = {{"10.0.0.1", 1, false},   {"223.255.1.1", 80, false}, {"10.0.0.1", 0, true},
                     {"0.1.2.3", 80, true},    {"127.0.0.1", 80, true},    {"224.0.0.88", 80, true},
                     {"255.255.255.255", 80, true}};
  for (const Case& c : v4) {
    sockaddr_in a = Addr(c.ip, c.port);
    EXPECT_EQ(DhtIsMartian(Sa(a), sizeof(a)), c.martian) << c.ip << ":" << c.port;
  }
  // fec0::1 lies just past fe80::/10, so it passes while fe80::1 and febf::1, both inside that
  // range, do not. Multicast, unspecified, loopback and IPv4-mapped addresses are all martian.
  const Case v6[] = {{"2001:db8::1", 80, false}, {"fec0::1", 80, false}, {"2001:db8::1", 0, true},
                     {"ff02::1", 80, true},      {"fe80::1", 80, true},  {"febf::1", 80, true},
                     {"::", 80, true},           {"::1", 80, true},      {"::ffff:10.0.0.1", 80, true}};
  for (const Case& c : v6) {
    sockaddr_in6 a;
    // The zero fill leaves flow info and scope id at 0, so only family, port and address vary
    // between cases.
    memset(&a, 0, sizeof(a));
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(c.port));
    inet_pton(AF_INET6, c.ip, &a.sin6_addr);
    EXPECT_EQ(DhtIsMartian(reinterpret_cast<const sockaddr*>(&a), sizeof(a)), c.martian) << c.ip;
  }
  sockaddr_in good = Addr("10.0.0.1", 80);
  EXPECT_TRUE(DhtIsMartian(Sa(good), 8));  // shorter than its family's address
}

TEST(DhtNodeTest, DropsMartianSendersAndUnterminatedDatagrams) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  // Both senders are martian, one by loopback address and one by port 0. Their pings count as
  // handled, yet neither is learnt nor answered.
  for (const sockaddr_in& from : {Addr("127.0.0.1", 6881), Addr("10.1.0.2", 0)}) {
    EXPECT_EQ(net.Receive(0, Ping(Id(0x10), "ab"), from), 1);
  }
  EXPECT_EQ(node->TableFor(AF_INET)->FindNode(U(Id(0x10))), nullptr);
  EXPECT_TRUE(OfType(net.TakeSent(0), kDhtReply).empty());

  std::string ping = Ping(Id(0x10), "ab") + "X";  // the byte after it is not zero
  sockaddr_in peer = Addr("10.1.0.2", 6881);
  int64_t wait = 0;
  errno = 0;
  // The length passed excludes the "X", so the byte right after the message is 'X'. Periodic
  // refuses with EINVAL before learning the sender.
  EXPECT_EQ(node->Periodic(ping.data(), static_cast<int>(ping.size() - 1), Sa(peer), sizeof(peer),
                           &wait, nullptr, nullptr),
            -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(node->TableFor(AF_INET)->FindNode(U(Id(0x10))), nullptr);
}

TEST(DhtNodeTest, ShortTransactionIdBlacklistsTheSender) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  const sockaddr_in peer = Addr("10.1.0.2", 6881);
  ASSERT_EQ(net.Receive(0, Ping(Id(0x10), "ab"), peer), 1);
  ASSERT_NE(node->TableFor(AF_INET)->FindNode(U(Id(0x10))), nullptr);
  net.queue.clear();

  // A pong whose transaction id is the three-byte "pn\0" raises the sender's pinged count to at
  // least 4 and blacklists its address. A later ping from that address under a new id is not
  // learnt, and PingNode to it fails with EPERM, sending nothing.
  EXPECT_EQ(net.Receive(0, Pong(Id(0x10), std::string("pn\0", 3)), peer), 1);
  EXPECT_GE(node->TableFor(AF_INET)->FindNode(U(Id(0x10)))->pinged, 4);
  EXPECT_EQ(net.Receive(0, Ping(Id(0x12), "cd"), peer), 1);
  EXPECT_EQ(node->TableFor(AF_INET)->FindNode(U(Id(0x12))), nullptr);
  errno = 0;
  EXPECT_EQ(node->PingNode(Sa(peer), sizeof(peer)), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_TRUE(net.queue.empty());
  // The LAN broadcast goes through the socket it is given, blacklist or not.
  EXPECT_GT(node->SendBroadcast(U(Id(0x77)), 9527, Sa(peer), sizeof(peer), net.fd(0)), 0);
}

TEST(DhtNodeTest, RateLimitAnswersFourHundredQueriesASecond) {
  DhtTestNet net;
  net.Add("10.0.0.1", kOwnId);
  const sockaddr_in peer = Addr("10.1.0.2", 6881);
  // All 500 pings arrive at one clock value, and only replies are counted: 400 are answered and
  // the other 100 are dropped without any datagram.
  for (int i = 0; i < 500; ++i) net.Receive(0, Ping(Id(0x10), "ab"), peer);
  EXPECT_EQ(OfType(net.TakeSent(0), kDhtReply).size(), 400u);
  // Replies are never limited.
  net.Receive(0, Pong(Id(0x10), kPn), peer);
  EXPECT_GT(net.node(0)->TableFor(AF_INET)->FindNode(U(Id(0x10)))->reply_time, 0);
  // Two seconds later, 200 of 300 pings are answered. The exact count fixes the limiter's refill
  // behaviour, not just its per-second cap.
  net.clock += 2;
  for (int i = 0; i < 300; ++i) net.Receive(0, Ping(Id(0x10), "ab"), peer);
  EXPECT_EQ(OfType(net.TakeSent(0), kDhtReply).size(), 200u);
}

TEST(DhtNodeTest, NodesListMovesOnlyANodeSilentForFifteenMinutes) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  const sockaddr_in first = Addr("10.1.0.2", 6881);
  const sockaddr_in elsewhere = Addr("10.9.9.9", 7000);
  const sockaddr_in third = Addr("10.1.0.3", 6881);
  ASSERT_EQ(net.Receive(0, Ping(Id(0x10), "ab"), first), 1);
  auto where = [&] {
    const DhtTableNode* n = node->TableFor(AF_INET)->FindNode(U(Id(0x10)));
    return reinterpret_cast<const sockaddr_in*>(&n->addr)->sin_addr.s_addr;
  };
  // Node 0x10 was heard from directly at the starting clock. A node list naming it elsewhere only
  // 100 seconds later leaves its address alone.
  net.clock += 100;
  net.Receive(0, NodesReply(Id(0x20), kFn, NodeInfo(Id(0x10), elsewhere)), third);
  EXPECT_EQ(where(), first.sin_addr.s_addr);
  // Now 1000 seconds have passed since 0x10 was last heard, more than the 900 in the test name, so
  // the same list moves it to 10.9.9.9.
  net.clock += 900;
  net.Receive(0, NodesReply(Id(0x20), kFn, NodeInfo(Id(0x10), elsewhere)), third);
  EXPECT_EQ(where(), elsewhere.sin_addr.s_addr);
}

TEST(DhtNodeTest, NodesListOfAWrongLengthBlacklistsAndMartianNodesAreNotLearnt) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  const sockaddr_in peer = Addr("10.1.0.2", 6881);
  std::string nodes = NodeInfo(Id(0x30), Addr("127.0.0.1", 6881)) +
                      NodeInfo(Id(0x31), Addr("224.0.0.1", 6881)) +
                      NodeInfo(Id(0x32), Addr("10.3.0.1", 6881));
  net.Receive(0, NodesReply(Id(0x20), kFn, nodes), peer);
  DhtTable* table = node->TableFor(AF_INET);
  EXPECT_EQ(table->FindNode(U(Id(0x30))), nullptr);
  EXPECT_EQ(table->FindNode(U(Id(0x31))), nullptr);
  EXPECT_NE(table->FindNode(U(Id(0x32))), nullptr);

  const sockaddr_in broken = Addr("10.1.0.9", 6881);
  // With "x" appended the list is 79 bytes, not a multiple of 26. The sender is blacklisted, and
  // even its own id 0x21 is not learnt.
  net.Receive(0, NodesReply(Id(0x21), kFn, nodes + "x"), broken);
  EXPECT_EQ(table->FindNode(U(Id(0x21))), nullptr);
  errno = 0;
  EXPECT_EQ(node->PingNode(Sa(broken), sizeof(broken)), -1);
  EXPECT_EQ(errno, EPERM);
}

// A node that answered a ping is learnt as good (confirm 2).
void AddGood(DhtTestNet* net, unsigned char first, int host) {
  // The first byte of the id chooses the bucket, and host gives each node its own address,
  // 10.2.0.<host>.
  std::string ip = "10.2.0." + std::to_string(host);
  net->Receive(0, Pong(Id(first, 1), kPn), Addr(ip.c_str(), 6881));
}

int NodeCount(DhtTable* table) {
  // The sum over all buckets shows that a split loses and duplicates no node.
  int count = 0;
  for (int i = 0; i < table->BucketCount(); ++i) {
    count += static_cast<int>(table->Bucket(i).nodes.size());
  }
  return count;
}

TEST(DhtNodeTest, OwnBucketSplitsAndAFullFarBucketCachesACandidate) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  DhtTable* table = node->TableFor(AF_INET);
  const unsigned char firsts[] = {0x01, 0x02, 0x03, 0x04, 0x90, 0x91, 0x92, 0x93};
  // Eight good nodes fit in the one bucket without a split.
  for (int i = 0; i < 8; ++i) AddGood(&net, firsts[i], i + 1);
  ASSERT_EQ(table->BucketCount(), 1);
  ASSERT_EQ(table->Bucket(0).nodes.size(), 8u);

  // Ids 0x01 to 0x05 fall below 0x80 and stay in bucket 0, five nodes. The four ids 0x90 to 0x93
  // move to bucket 1, which starts at 0x80 and holds the own id.
  AddGood(&net, 0x05, 9);  // a ninth good node splits the own bucket
  ASSERT_EQ(table->BucketCount(), 2);
  EXPECT_EQ(table->Bucket(1).first[0], 0x80);
  EXPECT_EQ(table->Bucket(0).nodes.size(), 5u);
  EXPECT_EQ(table->Bucket(1).nodes.size(), 4u);
  EXPECT_EQ(NodeCount(table), 9);

  // f + 4 gives hosts 10, 11 and 12, apart from hosts 1 to 9 already used. Bucket 0 then holds
  // 0x01 to 0x08.
  for (unsigned char f : {0x06, 0x07, 0x08}) AddGood(&net, f, f + 4);
  ASSERT_EQ(table->Bucket(0).nodes.size(), 8u);  // far from the own id and full
  net.queue.clear();
  // Bucket 0 is full and does not hold the own id, so there is no split. The new node is not
  // inserted, and its address is kept as the bucket's cached candidate.
  AddGood(&net, 0x09, 20);
  EXPECT_EQ(table->BucketCount(), 2);
  EXPECT_EQ(table->FindNode(U(Id(0x09, 1))), nullptr);
  ASSERT_TRUE(table->Bucket(0).HasCached());
  sockaddr_in cached;
  memcpy(&cached, &table->Bucket(0).cached, sizeof(cached));
  EXPECT_EQ(cached.sin_addr.s_addr, Addr("10.2.0.20", 1).sin_addr.s_addr);

  // Learnt only from another node, a candidate does not replace the cache.
  net.Receive(0, NodesReply(Id(0x95), kFn, NodeInfo(Id(0x0A, 1), Addr("10.2.0.21", 6881))),
              Addr("10.2.0.22", 6881));
  memcpy(&cached, &table->Bucket(0).cached, sizeof(cached));
  EXPECT_EQ(cached.sin_addr.s_addr, Addr("10.2.0.20", 1).sin_addr.s_addr);

  // A node that failed four times goes at the next expiry, and the cached
  // candidate is pinged in its place.
  net.queue.clear();
  // Setting pinged to 4 by hand and moving the clock to expiry_time makes the next Tick run the
  // expiry step at once.
  table->FindNode(U(Id(0x01, 1)))->pinged = 4;
  net.clock = node->expiry_time();
  net.Tick(0);
  EXPECT_EQ(table->FindNode(U(Id(0x01, 1))), nullptr);
  EXPECT_FALSE(table->Bucket(0).HasCached());
  bool pinged_cached = false;
  // The sent datagrams are scanned for a ping to the cached address, which shows the candidate is
  // tried in the removed node's place.
  for (const Datagram& d : net.TakeSent(0)) {
    DhtParsedMessage m;
    if (TypeOf(d.bytes, &m) == kDhtPing && d.to.sin_addr.s_addr == cached.sin_addr.s_addr) {
      pinged_cached = true;
    }
  }
  EXPECT_TRUE(pinged_cached);
}

TEST(DhtNodeTest, SplitBitFollowsTheNeighboursFirstId) {
  DhtTable table(AF_INET);
  // Split works on an empty table too, and fills |moved| with the nodes that changed bucket.
  EXPECT_EQ(table.SplitBit(0), 0);
  std::vector<DhtTableNode> moved;
  ASSERT_TRUE(table.Split(0, &moved));
  EXPECT_EQ(table.SplitBit(0), 1);  // the next bucket starts at bit 0
  EXPECT_EQ(table.SplitBit(1), 1);
  unsigned char high[20] = {0x80};
  unsigned char low[20] = {0x7F};
  // Bit 0 is the top bit of the first byte: 0x80 has it set and goes to bucket 1, while 0x7F goes
  // to bucket 0.
  EXPECT_EQ(table.BucketOf(high), 1);
  EXPECT_EQ(table.BucketOf(low), 0);
}

TEST(DhtNodeTest, LanBroadcastRaisesEventsWithThePortRestored) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  const sockaddr_in device = Addr("192.168.1.7", 8848);
  const std::string hash = Id(0x77, 0x77);
  char buf[512];
  // The device sends from port 8848 but names port 9527 in the broadcast.
  int n = DhtBuildBroadcast(buf, sizeof(buf), U(Id(0x33)), U(hash), 9527, U(kVersion));
  net.Receive(0, std::string(buf, static_cast<size_t>(n)), device);
  // Two events follow. The first carries the sender's full sockaddr_in; the second carries the
  // compact sender address with the named port in place of the source port. The broadcasting id is
  // not added to the table.
  ASSERT_EQ(net.events[0].size(), 2u);
  EXPECT_EQ(net.events[0][0].event, kDhtEventBroadcast);
  EXPECT_EQ(net.events[0][0].info_hash, hash);
  ASSERT_EQ(net.events[0][0].data.size(), sizeof(sockaddr_in));
  EXPECT_EQ(memcmp(net.events[0][0].data.data(), &device, sizeof(device)), 0);
  EXPECT_EQ(net.events[0][1].event, kDhtEventLanPeer);
  EXPECT_EQ(net.events[0][1].data, Compact(Addr("192.168.1.7", 9527)));
  EXPECT_EQ(node->TableFor(AF_INET)->FindNode(U(Id(0x33))), nullptr);

  net.events[0].clear();
  // A broadcast reply raises only the LAN peer event, again with port 9527 restored.
  n = DhtBuildBroadcastReply(buf, sizeof(buf), U(Id(0x33)), U(hash), 9527, nullptr);
  net.Receive(0, std::string(buf, static_cast<size_t>(n)), device);
  ASSERT_EQ(net.events[0].size(), 1u);
  EXPECT_EQ(net.events[0][0].event, kDhtEventLanPeer);
  EXPECT_EQ(net.events[0][0].data, Compact(Addr("192.168.1.7", 9527)));

  // The device's own broadcast comes back to it and is dropped; a
  // broadcast without a port names no usable peer.
  net.events[0].clear();
  n = DhtBuildBroadcast(buf, sizeof(buf), U(kOwnId), U(hash), 9527, nullptr);
  net.Receive(0, std::string(buf, static_cast<size_t>(n)), device);
  EXPECT_TRUE(net.events[0].empty());
  // A hand-built bencoded broadcast with no port key still raises the broadcast event but no LAN
  // peer event.
  std::string portless = "d1:ad2:id20:" + Id(0x33) + "9:info_hash20:" + hash +
                         "e1:q9:broadcast1:y1:qe";
  net.Receive(0, portless, device);
  ASSERT_EQ(net.events[0].size(), 1u);
  EXPECT_EQ(net.events[0][0].event, kDhtEventBroadcast);
}

TEST(DhtNodeTest, BroadcastReplyGoesThroughTheSendStep) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  const sockaddr_in device = Addr("192.168.1.7", 8848);
  net.queue.clear();
  EXPECT_GT(node->SendBroadcastReply(U(Id(0x77)), 9527, Sa(device), sizeof(device)), 0);
  ASSERT_EQ(net.queue.size(), 1u);
  char buf[512];
  int n = DhtBuildBroadcastReply(buf, sizeof(buf), U(kOwnId), U(Id(0x77)), 9527, U(kVersion));
  EXPECT_EQ(net.queue[0].bytes, std::string(buf, static_cast<size_t>(n)));
  // The null first argument blacklists by address alone, and the next send to that address fails
  // with EPERM.
  node->BlacklistNode(nullptr, Sa(device), sizeof(device));
  errno = 0;
  EXPECT_EQ(node->SendBroadcastReply(U(Id(0x77)), 9527, Sa(device), sizeof(device)), -1);
  EXPECT_EQ(errno, EPERM);
}

TEST(DhtNodeTest, WaitIsTheTimeToTheNextUpkeep) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", kOwnId);
  int64_t wait = -1;
  // Right after start, Tick reports a wait equal to confirm_time minus the clock, between 0 and
  // 180 seconds.
  net.Tick(0, &wait);
  EXPECT_EQ(wait, node->confirm_time() - net.clock);
  EXPECT_GE(wait, 0);
  EXPECT_LE(wait, 180);
  // Moving one second past the due time runs the confirm step, and the next wait is again measured
  // to the new confirm_time.
  net.clock += wait + 1;
  net.Tick(0, &wait);
  EXPECT_EQ(wait, node->confirm_time() - net.clock);
}

// get_peers and announce_peer between node 0 and an outside peer.
class DhtAnnounceTest : public ::testing::Test {
 protected:
  void SetUp() override { node_ = net_.Add("10.0.0.1", kOwnId); }

  // The reply of node 0 to |bytes| from |from|, parsed into |m|.
  int Ask(const std::string& bytes, const sockaddr_in& from, DhtParsedMessage* m) {
    // Each call starts from an empty queue. The first reply or error sent to from's address is
    // returned and parsed into |m|; ports are not compared, and -2 means none came. Datagrams to
    // other addresses, such as pings to learnt nodes, are skipped.
    net_.queue.clear();
    net_.Receive(0, bytes, from);
    for (const Datagram& d : net_.TakeSent(0)) {
      if (d.to.sin_addr.s_addr != from.sin_addr.s_addr) continue;
      int type = TypeOf(d.bytes, m);
      if (type == kDhtReply || type == kDhtError) return type;
    }
    return -2;
  }

  std::string TokenFor(const sockaddr_in& from) {
    char buf[512];
    // A get_peers from id 0x10 for hash_. Beside the token, it also makes node 0 learn 0x10 at
    // |from|.
    int n = DhtBuildGetPeers(buf, sizeof(buf), U(Id(0x10)), U(hash_), -1,
                             U(std::string("g1")), 2, nullptr);
    DhtParsedMessage m;
    EXPECT_EQ(Ask(std::string(buf, static_cast<size_t>(n)), from, &m), kDhtReply);
    return std::string(reinterpret_cast<const char*>(m.token.data),
                       static_cast<size_t>(m.token.length));
  }

  int Announce(const sockaddr_in& from, const std::string& token, int port,
               const std::string& hostaddrs, DhtParsedMessage* m,
               const std::string& hash = std::string()) {
    char buf[512];
    // An empty |hash| stands for hash_, so callers can omit it.
    const std::string& h = hash.empty() ? hash_ : hash;
    int n = DhtBuildAnnouncePeer(buf, sizeof(buf), U(Id(0x10)), U(h), port, U(hostaddrs),
                                 static_cast<int>(hostaddrs.size()), U(token),
                                 static_cast<int>(token.size()), U(std::string("a1")), 2, nullptr);
    return Ask(std::string(buf, static_cast<size_t>(n)), from, m);
  }

  void Rotate() {
    // Each call sets the clock to the next rotation time and ticks once, so exactly one secret
    // rotation happens.
    net_.clock = node_->secrets().rotate_time();
    net_.Tick(0);
  }

  DhtTestNet net_;
  DhtNode* node_ = nullptr;
  const std::string hash_ = Id(0x77, 0x55);
};

TEST_F(DhtAnnounceTest, TokenHoldsAcrossOneRotationOnly) {
  const sockaddr_in peer = Addr("10.0.0.5", 6881);
  std::string token = TokenFor(peer);
  ASSERT_EQ(token.size(), 8u);
  DhtParsedMessage m;
  // A token stays valid after one rotation and is refused after a second one.
  EXPECT_EQ(Announce(peer, token, 9527, "", &m), kDhtReply);
  Rotate();
  EXPECT_EQ(Announce(peer, token, 9527, "", &m), kDhtReply);
  Rotate();
  EXPECT_EQ(Announce(peer, token, 9527, "", &m), kDhtError);

  // A token is bound to the address and port it was made for, and must be
  // exactly 8 bytes long.
  token = TokenFor(peer);
  // The fresh token is refused from the same IP on another port, and when cut to 7 bytes or grown
  // to 9.
  EXPECT_EQ(Announce(Addr("10.0.0.5", 6882), token, 9527, "", &m), kDhtError);
  EXPECT_EQ(Announce(peer, token.substr(0, 7), 9527, "", &m), kDhtError);
  EXPECT_EQ(Announce(peer, token + "x", 9527, "", &m), kDhtError);
}

TEST_F(DhtAnnounceTest, RefusalsAreErrorsWithTheirTexts) {
  const sockaddr_in peer = Addr("10.0.0.5", 6881);
  const std::string token = TokenFor(peer);
  struct Case {
    std::string bytes;
    const char* tid;
    const char* text;
  };
  char buf[512];
  // The buffer is reused, so each message is copied into its own string before the next build. The
  // zero info_hash and the made-up token "12345678" each cause a refusal.
  int n = DhtBuildGetPeers(buf, sizeof(buf), U(Id(0x10)), U(std::string(20, '\0')), -1,
                           U(std::string("g1")), 2, nullptr);
  const std::string zero_get(buf, static_cast<size_t>(n));
  n = DhtBuildAnnouncePeer(buf, sizeof(buf), U(Id(0x10)), U(std::string(20, '\0')), 9527, nullptr,
                           0, U(token), 8, U(std::string("a1")), 2, nullptr);
  const std::string zero_announce(buf, static_cast<size_t>(n));
  n = DhtBuildAnnouncePeer(buf, sizeof(buf), U(Id(0x10)), U(hash_), 9527, nullptr, 0,
                           U(std::string("12345678")), 8, U(std::string("a1")), 2, nullptr);
  const std::string wrong_token(buf, static_cast<size_t>(n));
  n = DhtBuildAnnouncePeer(buf, sizeof(buf), U(Id(0x10)), U(hash_), 0, nullptr, 0, U(token), 8,
                           U(std::string("a1")), 2, nullptr);
  const std::string port_zero(buf, static_cast<size_t>(n));
  const Case cases[] = {
      {zero_get, "g1", "Get_peers with no info_hash"},
      {zero_announce, "a1", "Announce_peer with no info_hash"},
      {wrong_token, "a1", "Announce_peer with wrong token"},
      {port_zero, "a1", "Announce_peer with forbidden port number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    net_.queue.clear();
    net_.Receive(0, c.bytes, peer);
    std::vector<Datagram> errors = OfType(net_.TakeSent(0), kDhtError);
    ASSERT_EQ(errors.size(), 1u);
    // Each refusal must be exactly an error with code 203, the case's text, the query's
    // transaction id and kVersion.
    int len = DhtBuildError(buf, sizeof(buf), 203, c.text, U(std::string(c.tid)), 2, U(kVersion));
    EXPECT_EQ(errors[0].bytes, std::string(buf, static_cast<size_t>(len)));
  }
  // No refused announce stored anything.
  EXPECT_EQ(node_->storage().HashCount(), 0);
}

// The announce of a common BitTorrent client: sorted keys, "implied_port"
// before "port", no host address list.
std::string ClientAnnounce(const std::string& hash, int implied, int port,
                           const std::string& token) {
  // Every bencoded length is written out by hand, and the token's is computed so any token size
  // encodes. The literal is split after \x02 because a hex escape would otherwise swallow the
  // following 1.
  return "d1:ad2:id20:" + Id(0x10) + "12:implied_porti" + std::to_string(implied) +
         "e9:info_hash20:" + hash + "4:porti" + std::to_string(port) + "e5:token" +
         std::to_string(token.size()) + ":" + token +
         "e1:q13:announce_peer1:t2:a11:v4:LT\x01\x02" "1:y1:qe";
}

TEST_F(DhtAnnounceTest, CommonClientAnnounceIsStoredWithTheRightPort) {
  const sockaddr_in peer = Addr("10.0.0.5", 51413);
  struct Case {
    const char* name;
    int implied;
    int port;
    int stored;
  } cases[] = {
      {"implied port: the UDP source port", 1, 6881, 51413},
      {"implied port with port 0 in the message", 1, 0, 51413},
      {"explicit port", 0, 6881, 6881},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DhtParsedMessage m;
    // Each case fetches a fresh token. With implied_port 1, the UDP source port 51413 is stored
    // even when the message says 6881 or 0; with implied_port 0, the message's port is stored.
    ASSERT_EQ(Ask(ClientAnnounce(hash_, c.implied, c.port, TokenFor(peer)), peer, &m), kDhtReply);
    const DhtStoredHash* stored = node_->storage().Find(U(hash_));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->peers.size(), 1u);
    EXPECT_EQ(stored->peers[0].port, c.stored);
    // Clearing between cases keeps each check at a single stored peer.
    node_->storage().Clear();
  }
}

std::set<std::string> ValuesOf(const DhtParsedMessage& m) {
  std::set<std::string> out;
  // Values are taken as 6-byte compact entries, and any trailing partial entry is ignored. A set
  // makes the check independent of the order the node chose.
  for (int i = 0; i + 6 <= m.values.length; i += 6) {
    out.insert(std::string(reinterpret_cast<const char*>(m.values.data + i), 6));
  }
  return out;
}

std::string Ip4(const char* ip) {
  sockaddr_in a = Addr(ip, 1);
  // Only the four address bytes are kept; port 1 is just a placeholder for Addr.
  return std::string(reinterpret_cast<const char*>(&a.sin_addr), 4);
}

TEST_F(DhtAnnounceTest, AnnounceStoresTheSenderAndItsUsableHostAddresses) {
  const sockaddr_in peer = Addr("10.0.0.5", 6881);
  std::string hostaddrs = Ip4("192.168.1.20") + Ip4("172.16.0.3") + Ip4("127.0.0.1") +
                          Ip4("0.0.0.0") + Ip4("224.0.0.1") + "xy";  // and a partial address
  DhtParsedMessage m;
  ASSERT_EQ(Announce(peer, TokenFor(peer), 9527, hostaddrs, &m), kDhtReply);

  const sockaddr_in asker = Addr("10.0.0.6", 6881);
  TokenFor(asker);
  char buf[512];
  int n = DhtBuildGetPeers(buf, sizeof(buf), U(Id(0x11)), U(hash_), -1, U(std::string("g2")), 2,
                           nullptr);
  ASSERT_EQ(Ask(std::string(buf, static_cast<size_t>(n)), asker, &m), kDhtReply);
  std::set<std::string> expected = {Compact(Addr("10.0.0.5", 9527)),
                                    Compact(Addr("192.168.1.20", 9527)),
                                    Compact(Addr("172.16.0.3", 9527))};
  EXPECT_EQ(ValuesOf(m), expected);
  EXPECT_EQ(m.values6.length, 0);

  // One announce stores at most 16 of the addresses it lists.
  std::string many;
  // Forty addresses under a second hash, so the peers from the first announce are not counted.
  // Stored peers are the sender plus 16, giving 17.
  for (int i = 1; i <= 40; ++i) many += Ip4(("10.5.0." + std::to_string(i)).c_str());
  const std::string other_hash = Id(0x66, 0x66);
  ASSERT_EQ(Announce(peer, TokenFor(peer), 9527, many, &m, other_hash), kDhtReply);
  const DhtStoredHash* stored = node_->storage().Find(U(other_hash));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->peers.size(), 1u + DhtNode::kMaxHostAddrsPerAnnounce);
}

TEST(DhtStorageTest, RenewsExpiresAndLimitsPeers) {
  DhtStorage storage;
  const std::string hash = Id(0x77);
  const unsigned char a[4] = {10, 0, 0, 5};
  const int64_t t0 = 1700000000;
  EXPECT_TRUE(storage.Store(U(hash), a, 4, 9527, t0));
  // Storing the same address again only renews its time, here to t0 + 1000. A 6-byte address is
  // refused.
  EXPECT_TRUE(storage.Store(U(hash), a, 4, 9527, t0 + 1000));  // renewed, not added
  EXPECT_FALSE(storage.Store(U(hash), a, 6, 9527, t0));
  ASSERT_EQ(storage.Find(U(hash))->peers.size(), 1u);
  // The peer renewed at t0 + 1000 survives an expiry at exactly 1920 seconds later and is gone one
  // second after. The hash goes with its last peer.
  storage.Expire(t0 + 1000 + 1920);
  EXPECT_NE(storage.Find(U(hash)), nullptr);
  storage.Expire(t0 + 1000 + 1921);
  EXPECT_EQ(storage.Find(U(hash)), nullptr);
  EXPECT_EQ(storage.HashCount(), 0);

  for (int i = 0; i < DhtStorage::kMaxPeers; ++i) {
    // i >> 8 and i give each of the kMaxPeers addresses its own bytes. The next new address is
    // then refused.
    unsigned char b[4] = {10, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i), 1};
    ASSERT_TRUE(storage.Store(U(hash), b, 4, 9527, t0));
  }
  const unsigned char extra[4] = {10, 99, 99, 99};
  EXPECT_FALSE(storage.Store(U(hash), extra, 4, 9527, t0));
  EXPECT_EQ(storage.Find(U(hash))->peers.size(), static_cast<size_t>(DhtStorage::kMaxPeers));
}

TEST(DhtStorageTest, AnswerCarriesFiftyPeersOfTheAskersFamilyFromARandomStart) {
  DhtStorage storage;
  const std::string hash = Id(0x77);
  // Eighty IPv4 peers and one IPv6 peer, all under one hash.
  for (int i = 0; i < 80; ++i) {
    unsigned char a[4] = {10, 0, 0, static_cast<unsigned char>(i)};
    storage.Store(U(hash), a, 4, 9527, 1);
  }
  unsigned char six[16] = {0x20, 0x01};
  storage.Store(U(hash), six, 16, 9527, 1);
  // Starting at index 30, fifty entries end at index 79 (30 + 50 = 80), so no wrap to the start is
  // exercised.
  std::vector<std::string> values = storage.Values(U(hash), 4, 30);
  ASSERT_EQ(values.size(), 50u);
  EXPECT_EQ(values[0], std::string("\x0A\x00\x00\x1E\x25\x37", 6));  // index 30, port 9527
  EXPECT_EQ(values[49][3], static_cast<char>(79));
  // An IPv6 asker gets only the one IPv6 peer, as 16 address bytes plus 2 port bytes. An unknown
  // hash gives nothing.
  std::vector<std::string> v6 = storage.Values(U(hash), 16, 7);
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_EQ(v6[0].size(), 18u);
  EXPECT_TRUE(storage.Values(U(Id(0x78)), 4, 0).empty());
}

}  // namespace
}  // namespace qn

namespace qn {
namespace {

sockaddr_in6 Addr6(const char* ip, int port) {
  // The zero fill leaves flow info and scope id at 0 for every address built here.
  sockaddr_in6 a;
  memset(&a, 0, sizeof(a));
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET6, ip, &a.sin6_addr);
  return a;
}

TEST(DhtNodeTest, Ipv6PeersGetTheirOwnTableAndEighteenByteValues) {
  struct Sent {
    int fd;
    std::string bytes;
  };
  std::vector<Sent> sent;
  DhtEnvironment env;
  int64_t clock = 1700000000;
  // A fixed clock and constant rand make the node's choices repeat from run to run. send records
  // the socket used and the bytes, and reports the whole length as sent.
  env.now = [&] { return clock; };
  env.rand = [] { return 7; };
  env.random_bytes = MakeDhtRandomBytes;
  env.send = [&](int fd, const void* data, int length, const sockaddr*, int) {
    sent.push_back({fd, std::string(static_cast<const char*>(data), static_cast<size_t>(length))});
    return length;
  };
  // Real sockets are opened because Init is given actual descriptors of each family. Only the IPv6
  // one is checked to have opened.
  int fd4 = socket(AF_INET, SOCK_DGRAM, 0);
  int fd6 = socket(AF_INET6, SOCK_DGRAM, 0);
  ASSERT_GE(fd6, 0);
  DhtNode node(env);
  ASSERT_EQ(node.Init(fd4, fd6, U(kOwnId), nullptr), 1);

  auto receive = [&](const std::string& bytes, const sockaddr_in6& from) {
    // The zero byte is appended because Periodic needs it, while the length passed leaves it out.
    // sent is cleared so reply() sees only this datagram's output.
    std::string buf = bytes + std::string(1, '\0');
    int64_t wait = 0;
    sent.clear();
    return node.Periodic(buf.data(), static_cast<int>(bytes.size()),
                         reinterpret_cast<const sockaddr*>(&from), sizeof(from), &wait, nullptr,
                         nullptr);
  };
  auto reply = [&](DhtParsedMessage* m) {
    // Returns at the first reply, checking that it went out on the IPv6 socket.
    for (const Sent& s : sent) {
      if (TypeOf(s.bytes, m) == kDhtReply) {
        EXPECT_EQ(s.fd, fd6);
        return true;
      }
    }
    return false;
  };

  const sockaddr_in6 peer = Addr6("2001:db8::5", 6881);
  const std::string hash = Id(0x77, 0x55);
  char buf[512];
  int n = DhtBuildGetPeers(buf, sizeof(buf), U(Id(0x10)), U(hash), -1, U(std::string("g1")), 2,
                           nullptr);
  // The IPv6 sender is learnt in the IPv6 table only.
  ASSERT_EQ(receive(std::string(buf, static_cast<size_t>(n)), peer), 1);
  EXPECT_NE(node.TableFor(AF_INET6)->FindNode(U(Id(0x10))), nullptr);
  EXPECT_EQ(node.TableFor(AF_INET)->FindNode(U(Id(0x10))), nullptr);
  DhtParsedMessage m;
  ASSERT_TRUE(reply(&m));
  std::string token(reinterpret_cast<const char*>(m.token.data), static_cast<size_t>(m.token.length));
  ASSERT_EQ(token.size(), 8u);

  sockaddr_in6 lan = Addr6("2001:db8:1::20", 1);
  std::string hostaddrs(reinterpret_cast<const char*>(&lan.sin6_addr), 16);
  n = DhtBuildAnnouncePeer(buf, sizeof(buf), U(Id(0x10)), U(hash), 9527, U(hostaddrs), 16, U(token),
                           8, U(std::string("a1")), 2, nullptr);
  // The announce stores the sender and its one 16-byte host address, two peers in all.
  ASSERT_EQ(receive(std::string(buf, static_cast<size_t>(n)), peer), 1);
  DhtParsedMessage pong;
  ASSERT_TRUE(reply(&pong));
  ASSERT_NE(node.storage().Find(U(hash)), nullptr);
  EXPECT_EQ(node.storage().Find(U(hash))->peers.size(), 2u);

  n = DhtBuildGetPeers(buf, sizeof(buf), U(Id(0x11)), U(hash), -1, U(std::string("g2")), 2, nullptr);
  ASSERT_EQ(receive(std::string(buf, static_cast<size_t>(n)), Addr6("2001:db8::6", 6881)), 1);
  DhtParsedMessage answer;
  ASSERT_TRUE(reply(&answer));
  EXPECT_EQ(answer.values.length, 0);
  // 36 bytes are the two stored peers of 18 bytes each. No IPv4 values are given to an IPv6 asker.
  EXPECT_EQ(answer.values6.length, 36);
  EXPECT_EQ(answer.nodes6.length, 0);  // the announcer has not replied yet, so it is not good
  close(fd4);
  close(fd6);
}

}  // namespace
}  // namespace qn

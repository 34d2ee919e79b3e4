/*
 * Drives DhtNode searches through DhtTestNet, where datagrams go into one in-process queue and the
 * clock moves only by hand. Most tests add nodes, have them ping one another through Introduce,
 * start a Search, then alternate Deliver with Advance until Record has logged a
 * kDhtEventSearchDone for that node. Checks read the search state through searches(), count
 * messages by parsing each datagram's bytes, and look at the per-node event lists. Introduce has
 * to run before a search, or the searcher's table holds no nodes to ask.
 */
#include "kernel/libevent/DhtSearches.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kernel/libevent/DhtNode.h"
#include "libevent/DhtTestNet.h"

namespace qn {
namespace {

using dhttest::Addr;
using dhttest::Datagram;
using dhttest::DhtTestNet;
using dhttest::Event;
using dhttest::Id;
using dhttest::Sa;
using dhttest::U;

// The info hash the tests search for: 20 bytes, 0x60 followed by 0x66 repeated, as Id builds it.
const std::string kHash = Id(0x60, 0x66);

// Returns the message type DhtParseMessage gives for |bytes|; a zero byte is appended past the
// end, as Receive also does, while the length passed stays the original size.
int TypeOf(const std::string& bytes, DhtParsedMessage* m) {
  std::string buf = bytes;
  buf.push_back('\0');
  return DhtParseMessage(U(buf), static_cast<int>(bytes.size()), m);
}

// Counts datagrams sent by node index |from| whose parsed type is |type|; callers pass either a
// copy of the queue (what is still unsent) or net.delivered (what Deliver handed on).
int CountSent(const std::vector<Datagram>& log, int from, int type) {
  int count = 0;
  for (const Datagram& d : log) {
    DhtParsedMessage m;
    if (d.from == from && TypeOf(d.bytes, &m) == type) ++count;
  }
  return count;
}

// Counts recorded events of kind |event|; tests use it as the loop guard that stops advancing once
// a search is done.
int CountEvents(const std::vector<Event>& events, int event) {
  int count = 0;
  for (const Event& e : events) count += e.event == event ? 1 : 0;
  return count;
}

// Builds the 6-byte compact endpoint: the 4 address bytes, then the 2 port bytes, both in network
// order as Addr stores them.
std::string Compact(const char* ip, int port) {
  sockaddr_in a = Addr(ip, port);
  return std::string(reinterpret_cast<const char*>(&a.sin_addr), 4) +
         std::string(reinterpret_cast<const char*>(&a.sin_port), 2);
}

// Every node pings every other and all answers are delivered, so each
// knows the others as good nodes.
void Introduce(DhtTestNet* net) {
  for (int i = 0; i < net->size(); ++i) {
    for (int j = 0; j < net->size(); ++j) {
      if (i != j) net->node(i)->PingNode(Sa(net->addr(j)), sizeof(sockaddr_in));
    }
  }
  // One Deliver is enough because it also delivers the pongs the pings cause, running until the
  // queue is empty.
  net->Deliver();
}

// Moves the clock by |seconds| and runs every node's timers, delivering
// what they send.
void Advance(DhtTestNet* net, int seconds) {
  net->clock += seconds;
  // Every node ticks before the single Deliver, so datagrams from any node's timers reach their
  // targets within the same step.
  for (int i = 0; i < net->size(); ++i) net->Tick(i);
  net->Deliver();
}

TEST(DhtSearchTest, SearchOnAnEmptyTableEndsAtOnce) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", Id(0x10));
  // With no known nodes the search finishes inside Search itself: it returns 1, reports done once
  // and sends nothing.
  EXPECT_EQ(node->Search(U(kHash), 9527, AF_INET, nullptr, 0, &DhtTestNet::Record, &net.events[0]),
            1);
  ASSERT_EQ(net.events[0].size(), 1u);
  EXPECT_EQ(net.events[0][0].event, kDhtEventSearchDone);
  EXPECT_EQ(net.events[0][0].info_hash, kHash);
  EXPECT_TRUE(net.queue.empty());

  // Only AF_INET is accepted here; AF_INET6 gives -1 with errno EAFNOSUPPORT.
  errno = 0;
  EXPECT_EQ(node->Search(U(kHash), 9527, AF_INET6, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
}

TEST(DhtSearchTest, HostAddressesAreKeptOnlyAsWholeAddresses) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", Id(0x10));
  std::string six(6, '\x0A');
  // Six bytes are not a whole number of 4-byte IPv4 addresses, so none are kept and hostaddrs_len
  // stays 0.
  ASSERT_EQ(node->Search(U(kHash), 9527, AF_INET, U(six), 6, nullptr, nullptr), 1);
  EXPECT_EQ(node->searches().searches().front().hostaddrs_len, 0);
  std::string many(600, '\x0A');
  // front() is the newest search, so the check below reads the one for Id(0x61); its 600 bytes are
  // kept as 512.
  ASSERT_EQ(node->Search(U(Id(0x61)), 9527, AF_INET, U(many), 600, nullptr, nullptr), 1);
  EXPECT_EQ(node->searches().searches().front().hostaddrs_len, 512);
}

TEST(DhtSearchTest, SearchWithoutPortEndsWhenItsClosestNodesReplied) {
  DhtTestNet net;
  net.Add("10.0.0.1", Id(0x10));
  // Ids 0x52..0x5A then 7s: each first byte XOR 0x60 (at most 0x5A^0x60 = 0x3A) is below 0x10^0x60
  // = 0x70, so every added node is closer to kHash than node 0.
  for (int i = 2; i <= 10; ++i) {
    net.Add(("10.0.0." + std::to_string(i)).c_str(), Id(static_cast<unsigned char>(0x50 + i), 7));
  }
  Introduce(&net);
  // Drops the ping traffic so the announce check below sees only what the search sent.
  net.delivered.clear();

  DhtNode* node = net.node(0);
  ASSERT_EQ(node->Search(U(kHash), 0, AF_INET, nullptr, 0, &DhtTestNet::Record, &net.events[0]), 1);
  const DhtSearchState& search = node->searches().searches().front();
  EXPECT_GE(search.entries.size(), 8u);
  // The search holds at least eight entries, but only three get_peers go out at first; the rest
  // are asked in later steps.
  EXPECT_EQ(CountSent({net.queue.begin(), net.queue.end()}, 0, kDhtGetPeers), 3);
  net.Deliver();
  // Each 30-second step runs the timers that send further queries; six rounds bound the wait.
  for (int round = 0; round < 6 && CountEvents(net.events[0], kDhtEventSearchDone) == 0; ++round) {
    Advance(&net, 30);
  }
  EXPECT_EQ(CountEvents(net.events[0], kDhtEventSearchDone), 1);
  EXPECT_TRUE(search.done);
  // Port 0 means nothing is announced, so node 0 delivered no announce_peer.
  EXPECT_EQ(CountSent(net.delivered, 0, kDhtAnnouncePeer), 0);
  for (const DhtSearchEntry& e : search.entries) {
    EXPECT_TRUE(e.replied);
    // Every entry has replied, each time with an 8-byte token.
    EXPECT_EQ(e.token_len, 8);
  }

  // A restart keeps the entries that replied lately and asks them again.
  size_t kept = search.entries.size();
  net.queue.clear();
  // Restarting the same hash reuses the search instead of adding one: it is no longer done, keeps
  // its entries and clears their tokens.
  ASSERT_EQ(node->Search(U(kHash), 0, AF_INET, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_FALSE(search.done);
  EXPECT_EQ(node->searches().Count(), 1);
  EXPECT_EQ(search.entries.size(), kept);
  EXPECT_EQ(search.entries[0].token_len, 0);
  // 16 seconds after the restart's step time, one Tick again sends three get_peers.
  net.clock = search.step_time + 16;
  net.Tick(0);
  EXPECT_EQ(CountSent({net.queue.begin(), net.queue.end()}, 0, kDhtGetPeers), 3);

  // An idle search expires an hour after its last step.
  net.queue.clear();
  const int64_t last_step = search.step_time;
  net.clock = std::max<int64_t>(last_step + DhtSearches::kExpiry + 1, node->expiry_time());
  // Jumps the clock from one expiry_time to the next and drops what each Tick sends, until the
  // search is gone; three hours after the last step bounds the loop.
  while (node->searches().Count() > 0 && net.clock < last_step + 3 * 3600) {
    net.Tick(0);
    net.queue.clear();
    net.clock = node->expiry_time();
  }
  EXPECT_EQ(node->searches().Count(), 0);
}

TEST(DhtSearchTest, WaitNeverPassesTheNextSearchStep) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", Id(0x10));
  net.Receive(0, [] {
    char buf[512];
    int n = DhtBuildPong(buf, sizeof(buf), U(Id(0x70)), U(std::string("pn\0\0", 4)), 4, nullptr);
    return std::string(buf, static_cast<size_t>(n));
  }(), Addr("10.1.0.2", 6881));
  ASSERT_EQ(node->Search(U(kHash), 9527, AF_INET, nullptr, 0, nullptr, nullptr), 1);
  ASSERT_TRUE(node->searches().has_search_time());
  EXPECT_EQ(node->searches().search_time(), net.clock);
  int64_t wait = -1;
  net.Tick(0, &wait);
  // The wait Periodic returns is the earlier of confirm_time and search_time minus now; since
  // search_time equals now, it falls in 0..24.
  EXPECT_EQ(wait, std::min(node->confirm_time(), node->searches().search_time()) - net.clock);
  EXPECT_LE(wait, 24);
  EXPECT_GE(wait, 0);
}

TEST(DhtSearchTest, RepliesOnlyHandOnUsableNodesAndPeers) {
  DhtTestNet net;
  DhtNode* node = net.Add("10.0.0.1", Id(0x10));
  const sockaddr_in peer = Addr("10.1.0.2", 6881);
  char buf[2048];
  int n = DhtBuildPong(buf, sizeof(buf), U(Id(0x70)), U(std::string("pn\0\0", 4)), 4, nullptr);
  net.Receive(0, std::string(buf, static_cast<size_t>(n)), peer);
  net.queue.clear();
  ASSERT_EQ(node->Search(U(kHash), 0, AF_INET, nullptr, 0, nullptr, nullptr), 1);
  std::vector<Datagram> sent = net.TakeSent(0);
  ASSERT_EQ(sent.size(), 1u);
  DhtParsedMessage query;
  ASSERT_EQ(TypeOf(sent[0].bytes, &query), kDhtGetPeers);
  // The reply has to carry the query's 4-byte transaction id to be matched to this search.
  std::string tid(reinterpret_cast<const char*>(query.tid.data), 4);

  auto info = [](const std::string& id, const char* ip, int port) {
    return id + Compact(ip, port);
  };
  // Of the three nodes, only 0x63 is usable: the first is on loopback and the second has port 0.
  std::string nodes = info(Id(0x61), "127.0.0.1", 6881) + info(Id(0x62), "10.1.0.3", 0) +
                      info(Id(0x63), "10.1.0.4", 6881);
  std::vector<std::string> values = {Compact("127.0.0.1", 9527), Compact("10.0.0.9", 0),
                                     Compact("10.0.0.9", 9527)};
  n = DhtBuildNodesReply(buf, sizeof(buf), U(Id(0x70)), U(nodes), static_cast<int>(nodes.size()),
                         nullptr, 0, U(std::string("tok")), 3, values, U(tid), 4, nullptr);
  net.Receive(0, std::string(buf, static_cast<size_t>(n)), peer);

  ASSERT_EQ(net.events[0].size(), 1u);
  EXPECT_EQ(net.events[0][0].event, kDhtEventValues);
  EXPECT_EQ(net.events[0][0].data, Compact("10.0.0.9", 9527));
  std::set<std::string> ids;
  for (const DhtSearchEntry& e : node->searches().searches().front().entries) {
    ids.insert(std::string(reinterpret_cast<const char*>(e.id), 20));
  }
  // The entries end up as the replying node 0x70 plus 0x63, the only usable node it named.
  EXPECT_EQ(ids, (std::set<std::string>{Id(0x63), Id(0x70)}));
}

TEST(DhtSearchTest, ThreeNodesFindEachOthersStoredPeers) {
  DhtTestNet net;
  net.Add("10.0.0.1", Id(0x10, 0x11));  // A announces
  net.Add("10.0.0.2", Id(0x50, 0x22));  // B
  net.Add("10.0.0.3", Id(0x90, 0x33));  // C searches
  Introduce(&net);

  const std::string hostaddrs = Compact("192.168.1.20", 1).substr(0, 4);
  ASSERT_EQ(net.node(0)->Search(U(kHash), 9527, AF_INET, U(hostaddrs), 4, &DhtTestNet::Record,
                                &net.events[0]),
            1);
  net.Deliver();
  for (int round = 0; round < 8 && CountEvents(net.events[0], kDhtEventSearchDone) == 0; ++round) {
    Advance(&net, 20);
  }
  ASSERT_EQ(CountEvents(net.events[0], kDhtEventSearchDone), 1);
  for (int i : {1, 2}) {
    const DhtStoredHash* stored = net.node(i)->storage().Find(U(kHash));
    ASSERT_NE(stored, nullptr) << "node " << i;
    // B and C each store two peers: A's own address and the given host address, both with port
    // 9527.
    EXPECT_EQ(stored->peers.size(), 2u);
  }

  // C searches with port 0, so it only collects values and announces nothing.
  ASSERT_EQ(net.node(2)->Search(U(kHash), 0, AF_INET, nullptr, 0, &DhtTestNet::Record,
                                &net.events[2]),
            1);
  net.Deliver();
  for (int round = 0; round < 8 && CountEvents(net.events[2], kDhtEventSearchDone) == 0; ++round) {
    Advance(&net, 20);
  }
  std::set<std::string> found;
  for (const Event& e : net.events[2]) {
    if (e.event != kDhtEventValues) continue;
    EXPECT_EQ(e.info_hash, kHash);
    // An event's data is a run of 6-byte compact peers, split here into single endpoints.
    for (size_t i = 0; i + 6 <= e.data.size(); i += 6) found.insert(e.data.substr(i, 6));
  }
  EXPECT_EQ(found, (std::set<std::string>{Compact("10.0.0.1", 9527),
                                          Compact("192.168.1.20", 9527)}));
  EXPECT_EQ(CountEvents(net.events[2], kDhtEventSearchDone), 1);
  // No datagram went to an address outside the net.
  EXPECT_TRUE(net.lost.empty());
}

}  // namespace
}  // namespace qn

/*
 * Checks the DHT message builders and parser against exact bencoded bytes. Each builder writes one
 * message kind into a caller's buffer and returns its length. If the buffer is one byte short, it
 * returns -1 and sets errno to ENOSPC. The parser reads a zero-terminated buffer into a
 * DhtParsedMessage, keeping each field only if it fits a capacity the caller may lower, and
 * returns the kind or -1. The tests build the expected bytes by hand, then feed malformed,
 * oversized and truncated input, and finally every prefix and single-byte change of three
 * messages.
 */
#include "kernel/libevent/DhtMessages.h"

#include <errno.h>
#include <string.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {
namespace {

// 20-byte values, the length Bytes() reads for the id, target and info_hash fields.
const std::string kId(20, 'A');
const std::string kHash(20, 'H');
// The length argument keeps the trailing zero byte, which a plain literal would drop.
const std::string kVersion("QRL\0", 4);

// Builders take unsigned byte pointers; this views a string's bytes that way without copying them.
const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Builds a 4-byte transaction id of two letters and two raw bytes; push_back keeps zero bytes,
// which a C string would stop at.
std::string Tid(const char* two, int a, int b) {
  std::string t(two);
  t.push_back(static_cast<char>(a));
  t.push_back(static_cast<char>(b));
  return t;
}

// Runs a builder on a buffer of size bytes and returns what it wrote; a failure yields an empty
// string, so the comparison that follows fails too.
std::string Built(const std::function<int(char*, int)>& build, int size = 2048) {
  std::vector<char> buf(static_cast<size_t>(size));
  int len = build(buf.data(), size);
  EXPECT_GE(len, 0);
  return len < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(len));
}

struct BuildCase {
  const char* name;
  std::function<int(char*, int)> build;
  std::string bytes;
};

TEST(DhtMessagesTest, EveryBuilderWritesItsBytes) {
  // Both ids are 4 bytes, one with zero raw bytes, so ids must be copied by length and not up to a
  // zero.
  const std::string pn = Tid("pn", 0, 0);
  const std::string gp = Tid("gp", 0x12, 0x34);
  const std::string token("TOKEN123");
  // hostaddrs is 8 raw bytes, nodes is one 26-byte entry (a 20-byte id plus 6 bytes), and values
  // holds one 6-byte and one 18-byte entry.
  const std::string hostaddrs("\xC0\xA8\x01\x14\xAC\x10\x00\x03", 8);
  const std::string nodes = std::string(20, 'N') + std::string("\x0A\x00\x00\x05\x25\x37", 6);
  const std::vector<std::string> values = {std::string("\x0A\x00\x00\x05\x25\x37", 6),
                                           std::string(16, '\x20') + "\x22\xB8"};
  const BuildCase cases[] = {
      {"ping",
       [&](char* b, int n) { return DhtBuildPing(b, n, U(kId), U(pn), 4, U(kVersion)); },
       "d1:ad2:id20:" + kId + "e1:q4:ping1:t4:" + pn + "1:v4:" + kVersion + "1:y1:qe"},
      {"ping without version",
       [&](char* b, int n) { return DhtBuildPing(b, n, U(kId), U(pn), 4, nullptr); },
       "d1:ad2:id20:" + kId + "e1:q4:ping1:t4:" + pn + "1:y1:qe"},
      {"find_node wanting both",
       [&](char* b, int n) {
         // want 3 writes both flags, n4 then n6.
         return DhtBuildFindNode(b, n, U(kId), U(kHash), 3, U(Tid("fn", 0, 0)), 4, U(kVersion));
       },
       "d1:ad2:id20:" + kId + "6:target20:" + kHash + "4:wantl2:n42:n6ee1:q9:find_node1:t4:" +
           Tid("fn", 0, 0) + "1:v4:" + kVersion + "1:y1:qe"},
      {"find_node without want",
       [&](char* b, int n) {
         // want -1 leaves the want key out, and a null version drops the v key.
         return DhtBuildFindNode(b, n, U(kId), U(kHash), -1, U(Tid("fn", 0, 0)), 4, nullptr);
       },
       "d1:ad2:id20:" + kId + "6:target20:" + kHash + "e1:q9:find_node1:t4:" +
           Tid("fn", 0, 0) + "1:y1:qe"},
      {"get_peers wanting IPv6",
       [&](char* b, int n) {
         // want 2 writes n6 alone.
         return DhtBuildGetPeers(b, n, U(kId), U(kHash), 2, U(gp), 4, U(kVersion));
       },
       "d1:ad2:id20:" + kId + "9:info_hash20:" + kHash + "4:wantl2:n6ee1:q9:get_peers1:t4:" +
           gp + "1:v4:" + kVersion + "1:y1:qe"},
      {"announce_peer",
       [&](char* b, int n) {
         return DhtBuildAnnouncePeer(b, n, U(kId), U(kHash), 9527, U(hostaddrs), 8, U(token), 8,
                                     U(Tid("ap", 0x12, 0x34)), 4, U(kVersion));
       },
       "d1:ad2:id20:" + kId + "9:info_hash20:" + kHash + "4:porti9527e9:hostaddrs8:" +
           hostaddrs + "5:token8:" + token + "e1:q13:announce_peer1:t4:" +
           Tid("ap", 0x12, 0x34) + "1:v4:" + kVersion + "1:y1:qe"},
      {"announce_peer without host addresses or token",
       [&](char* b, int n) {
         // Null host addresses and token still write both keys, each with an empty string.
         return DhtBuildAnnouncePeer(b, n, U(kId), U(kHash), 9527, nullptr, 0, nullptr, 0,
                                     U(Tid("ap", 0, 1)), 4, nullptr);
       },
       "d1:ad2:id20:" + kId + "9:info_hash20:" + kHash +
           "4:porti9527e9:hostaddrs0:5:token0:e1:q13:announce_peer1:t4:" + Tid("ap", 0, 1) +
           "1:y1:qe"},
      {"broadcast carries the swapped port",
       [&](char* b, int n) { return DhtBuildBroadcast(b, n, U(kId), U(kHash), 9527, U(kVersion)); },
       "d1:ad2:id20:" + kId + "9:info_hash20:" + kHash + "4:porti14117ee1:q9:broadcast1:v4:" +
           kVersion + "1:y1:qe"},
      {"pong",
       [&](char* b, int n) { return DhtBuildPong(b, n, U(kId), U(pn), 4, U(kVersion)); },
       "d1:rd2:id20:" + kId + "e1:t4:" + pn + "1:v4:" + kVersion + "1:y1:re"},
      {"nodes reply with nodes, token and values",
       [&](char* b, int n) {
         // Values are written as a list of byte strings after the token; the null IPv6 nodes
         // argument leaves nodes6 out.
         return DhtBuildNodesReply(b, n, U(kId), U(nodes), 26, nullptr, 0, U(token), 8, values,
                                   U(gp), 4, U(kVersion));
       },
       "d1:rd2:id20:" + kId + "5:nodes26:" + nodes + "5:token8:" + token + "6:valuesl6:" +
           values[0] + "18:" + values[1] + "ee1:t4:" + gp + "1:v4:" + kVersion + "1:y1:re"},
      {"nodes reply with IPv6 nodes only",
       [&](char* b, int n) {
         std::string n6 = std::string(20, 'M') + std::string(16, '\x20') + "\x01\x02";
         // With no nodes, token, values or version given, only nodes6 follows the id.
         return DhtBuildNodesReply(b, n, U(kId), nullptr, 0, U(n6), 38, nullptr, 0, {}, U(gp), 4,
                                   nullptr);
       },
       "d1:rd2:id20:" + kId + "6:nodes638:" + std::string(20, 'M') + std::string(16, '\x20') +
           "\x01\x02" + "e1:t4:" + gp + "1:y1:re"},
      {"broadcast_repley",
       [&](char* b, int n) {
         // The reply writes its port through DhtSwapPort just like the broadcast, so 9527 becomes
         // 14117. It keeps the a dictionary while y is r.
         return DhtBuildBroadcastReply(b, n, U(kId), U(kHash), 9527, U(kVersion));
       },
       "d1:ad2:id20:" + kId + "9:info_hash20:" + kHash +
           "4:porti14117ee1:q16:broadcast_repley1:v4:" + kVersion + "1:y1:re"},
      {"error 203",
       [&](char* b, int n) {
         // An error is a list of its code and its text, the text written with its own length of
         // 27.
         return DhtBuildError(b, n, 203, "Get_peers with no info_hash", U(gp), 4, U(kVersion));
       },
       "d1:eli203e27:Get_peers with no info_hashe1:t4:" + gp + "1:v4:" + kVersion + "1:y1:ee"},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Built(c.build), c.bytes);
    // One byte less than the message needs is refused with ENOSPC.
    std::vector<char> small(c.bytes.size() - 1);
    // errno is cleared first, so only this call can have set ENOSPC.
    errno = 0;
    EXPECT_EQ(c.build(small.data(), static_cast<int>(small.size())), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
}

TEST(DhtMessagesTest, SwappedPortRestoresNetworkOrder) {
  // 9527 = 0x2537, and swapping its bytes gives 0x3725 = 14117; swapping twice gives the port
  // back.
  EXPECT_EQ(DhtSwapPort(9527), 14117);
  EXPECT_EQ(DhtSwapPort(DhtSwapPort(8848)), 8848);
  EXPECT_EQ(DhtSwapPort(0x0102), 0x0201);
}

TEST(DhtMessagesTest, NodesReplyWithFiftyIpv6ValuesNeedsTheLargeBuffer) {
  // Fifty 18-byte values and eight 26-byte nodes are 900 + 208 bytes before any keys and length
  // prefixes.
  std::vector<std::string> values(50, std::string(18, '\x21'));
  std::string nodes(8 * 26, 'N');
  // The query-sized buffer must refuse this reply with ENOSPC, while the nodes-reply buffer below
  // holds it.
  char small[kDhtQueryBufferSize];
  errno = 0;
  EXPECT_EQ(DhtBuildNodesReply(small, sizeof(small), U(kId), U(nodes), 208, nullptr, 0,
                               U(std::string(8, 't')), 8, values, U(Tid("gp", 0, 0)), 4,
                               U(kVersion)),
            -1);
  EXPECT_EQ(errno, ENOSPC);
  char large[kDhtNodesReplyBufferSize];
  EXPECT_GT(DhtBuildNodesReply(large, sizeof(large), U(kId), U(nodes), 208, nullptr, 0,
                               U(std::string(8, 't')), 8, values, U(Tid("gp", 0, 0)), 4,
                               U(kVersion)),
            0);
}

// Parses |bytes| from a buffer of exactly their length plus the zero byte.
int Parse(const std::string& bytes, DhtParsedMessage* m, bool terminate = true) {
  // An exact-size heap buffer lets a sanitizer catch any read past the byte after the input.
  std::unique_ptr<unsigned char[]> buf(new unsigned char[bytes.size() + 1]);
  memcpy(buf.get(), bytes.data(), bytes.size());
  // That byte is 0 or 'x'; the parser refuses input that has no zero there.
  buf[bytes.size()] = terminate ? 0 : 'x';
  return DhtParseMessage(buf.get(), static_cast<int>(bytes.size()), m);
}

// Copies the field's recorded length, so an empty or refused field reads as an empty string.
std::string Field(const DhtField& f) {
  return std::string(reinterpret_cast<const char*>(f.data), static_cast<size_t>(f.length));
}

std::string Bytes(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p), 20); }

// Wraps args into a query: the id first in the a dictionary, then the caller's already
// length-prefixed query name, and tid "aa".
std::string Q(const std::string& args, const std::string& query) {
  return "d1:ad2:id20:" + kId + args + "e1:q" + query + "1:t2:aa1:y1:qe";
}

// Same shape for a reply, with the body placed after the id in the r dictionary.
std::string R(const std::string& body) {
  return "d1:rd2:id20:" + kId + body + "e1:t2:aa1:y1:re";
}

struct ParseCase {
  const char* name;
  std::string bytes;
  int type;
  std::function<void(const DhtParsedMessage&)> check;
};

TEST(DhtMessagesTest, ParsesEachTypeAndItsFields) {
  // With the default capacity, a 127-byte token is kept and a 128-byte one is not, since a token
  // must be strictly shorter than its capacity.
  const std::string token127(127, 'k');
  const std::string token128(128, 'k');
  // The oversized fields further down (nodes of 256, nodes6 of 1024, hostaddrs of 512, a tid of
  // 16) are dropped to length 0, while the message kind is still returned.
  const ParseCase cases[] = {
      {"ping", Q("", "4:ping"), kDhtPing,
       [](const DhtParsedMessage& m) {
         EXPECT_EQ(Field(m.tid), "aa");
         EXPECT_EQ(Bytes(m.id), kId);
         // An absent want reads as -1 and an absent port as 0.
         EXPECT_EQ(m.want, -1);
         EXPECT_EQ(m.port, 0);
       }},
      {"find_node with want n6 then n4",
       Q("6:target20:" + kHash + "4:wantl2:n62:n4e", "9:find_node"), kDhtFindNode,
       [](const DhtParsedMessage& m) {
         EXPECT_EQ(Bytes(m.target), kHash);
         // Flag order does not matter. Unknown entries such as n5 and xyz are skipped, which is
         // why the next case yields kDhtWant6 alone.
         EXPECT_EQ(m.want, 3);
       }},
      {"want with an unknown flag", Q("6:target20:" + kHash + "4:wantl2:n53:xyz2:n6e", "9:find_node"),
       kDhtFindNode, [](const DhtParsedMessage& m) { EXPECT_EQ(m.want, kDhtWant6); }},
      {"get_peers", Q("9:info_hash20:" + kHash, "9:get_peers"), kDhtGetPeers,
       [](const DhtParsedMessage& m) { EXPECT_EQ(Bytes(m.info_hash), kHash); }},
      {"announce_peer with empty host addresses",
       Q("9:info_hash20:" + kHash + "4:porti9527e9:hostaddrs0:5:token8:12345678",
         "13:announce_peer"),
       kDhtAnnouncePeer,
       [](const DhtParsedMessage& m) {
         EXPECT_EQ(m.port, 9527);
         // An empty hostaddrs is kept as length 0, and parsing goes on to the token.
         EXPECT_EQ(m.hostaddrs.length, 0);
         EXPECT_EQ(Field(m.token), "12345678");
       }},
      {"announce_peer with host addresses",
       Q("9:info_hash20:" + kHash + "4:porti1e9:hostaddrs8:ABCDEFGH5:token0:", "13:announce_peer"),
       kDhtAnnouncePeer,
       [](const DhtParsedMessage& m) {
         EXPECT_EQ(m.port, 1);
         EXPECT_EQ(Field(m.hostaddrs), "ABCDEFGH");
         EXPECT_EQ(m.token.length, 0);
       }},
      // Other BitTorrent clients sort their keys, so "implied_port" comes
      // before "port"; the port key must be matched whole.
      {"announce_peer of a common client, implied port",
       Q("12:implied_porti1e9:info_hash20:" + kHash + "4:porti6881e5:token8:12345678",
         "13:announce_peer"),
       kDhtAnnouncePeer,
       [](const DhtParsedMessage& m) {
         // 6881 must come from "port" itself and not from the earlier "implied_port", whose key
         // ends in the same word.
         EXPECT_EQ(m.port, 6881);
         EXPECT_TRUE(m.implied_port);
         EXPECT_EQ(Bytes(m.info_hash), kHash);
         EXPECT_EQ(Field(m.token), "12345678");
       }},
      {"announce_peer of a common client, explicit port",
       Q("12:implied_porti0e9:info_hash20:" + kHash + "4:porti6881e5:token8:12345678",
         "13:announce_peer"),
       kDhtAnnouncePeer,
       [](const DhtParsedMessage& m) {
         EXPECT_EQ(m.port, 6881);
         EXPECT_FALSE(m.implied_port);
       }},
      {"implied_port alone is no port",
       Q("12:implied_porti1e9:info_hash20:" + kHash + "5:token8:12345678", "13:announce_peer"),
       kDhtAnnouncePeer,
       [](const DhtParsedMessage& m) {
         // implied_port is read even when no port follows; the case after this one shows that only
         // the value 1 sets it.
         EXPECT_EQ(m.port, 0);
         EXPECT_TRUE(m.implied_port);
       }},
      {"implied_port other than 1", Q("12:implied_porti2e4:porti6881e", "4:ping"), kDhtPing,
       [](const DhtParsedMessage& m) { EXPECT_FALSE(m.implied_port); }},
      {"broadcast", Q("9:info_hash20:" + kHash + "4:porti14117e", "9:broadcast"), kDhtBroadcast,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.port, 14117); }},
      {"reply", R("5:nodes26:" + std::string(26, 'n')), kDhtReply,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.nodes.length, 26); }},
      {"reply with nodes6", R("6:nodes638:" + std::string(38, 'n')), kDhtReply,
       [](const DhtParsedMessage& m) {
         // nodes6 goes into its own field and leaves nodes empty.
         EXPECT_EQ(m.nodes6.length, 38);
         EXPECT_EQ(m.nodes.length, 0);
       }},
      {"error", "d1:eli203e4:oops" "e1:t2:aa1:y1:ee", kDhtError, nullptr},
      {"reply that also names broadcast_repley",
       "d1:ad2:id20:" + kId + "9:info_hash20:" + kHash + "4:porti14117ee1:q16:broadcast_repley1:y1:re",
       kDhtBroadcastReply, [](const DhtParsedMessage& m) { EXPECT_EQ(m.port, 14117); }},
      {"unknown query", Q("", "5:hello"), kDhtNotMessage, nullptr},
      {"no message kind", "d1:ad2:id20:" + kId + "ee", kDhtNotMessage, nullptr},
      {"port 0", Q("4:porti0e", "4:ping"), kDhtPing,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.port, 0); }},
      {"port 70000", Q("4:porti70000e", "4:ping"), kDhtPing,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.port, 0); }},
      {"port not closed by e", Q("4:porti80x", "4:ping"), kDhtPing,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.port, 0); }},
      {"token of 127 bytes", R("5:token127:" + token127), kDhtReply,
       [&](const DhtParsedMessage& m) { EXPECT_EQ(Field(m.token), token127); }},
      {"token of 128 bytes is no token", R("5:token128:" + token128), kDhtReply,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.token.length, 0); }},
      {"nodes of 256 bytes are refused", R("5:nodes256:" + std::string(256, 'n')), kDhtReply,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.nodes.length, 0); }},
      {"nodes6 of 1024 bytes are refused", R("6:nodes61024:" + std::string(1024, 'n')), kDhtReply,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.nodes6.length, 0); }},
      {"host addresses of 512 bytes are refused",
       Q("9:hostaddrs512:" + std::string(512, 'h'), "4:ping"), kDhtPing,
       [](const DhtParsedMessage& m) { EXPECT_EQ(m.hostaddrs.length, 0); }},
      {"transaction id of 16 bytes is refused", "d1:rd2:id20:" + kId + "e1:t16:" +
           std::string(16, 't') + "1:y1:re",
       kDhtReply, [](const DhtParsedMessage& m) { EXPECT_EQ(m.tid.length, 0); }},
      {"values of 6, 10 and 18 bytes",
       R("6:valuesl6:AAAAAA10:BBBBBBBBBB18:" + std::string(18, 'C') + "e"), kDhtReply,
       [](const DhtParsedMessage& m) {
         // Entries are sorted by length: 6 bytes go to values, 18 bytes to values6, and the
         // 10-byte entry to neither.
         EXPECT_EQ(Field(m.values), "AAAAAA");
         EXPECT_EQ(Field(m.values6), std::string(18, 'C'));
       }},
      {"values beyond the capacity are skipped",
       [] {
         // Four hundred 6-byte entries would be 2400 bytes. Adding the 342nd would bring the total
         // to 2052, past what fits, so it and the rest are dropped and no entry is cut.
         std::string items;
         for (int i = 0; i < 400; ++i) items += "6:ABCDEF";
         return R("6:valuesl" + items + "e");
       }(),
       kDhtReply,
       [](const DhtParsedMessage& m) {
         EXPECT_EQ(m.values.length, 2046);  // 341 whole peers of 6 bytes
       }},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    DhtParsedMessage m;
    EXPECT_EQ(Parse(c.bytes, &m), c.type);
    // Cases with no check only test the returned kind.
    if (c.check) c.check(m);
  }
}

TEST(DhtMessagesTest, AbsentTransactionIdKeepsTheCallersLength) {
  DhtParsedMessage m;
  // The reply has no t key.
  EXPECT_EQ(Parse("d1:rd2:id20:" + kId + "e1:y1:re", &m), kDhtReply);
  // tid's length and zero bytes stay as a fresh DhtParsedMessage holds them: kTidCapacity, which
  // is 16 here.
  EXPECT_EQ(m.tid.length, DhtParsedMessage::kTidCapacity);
  EXPECT_EQ(Field(m.tid), std::string(16, '\0'));
}

TEST(DhtMessagesTest, RefusesTruncatedAndUnterminatedInput) {
  const std::string ping = Q("", "4:ping");
  // Each input declares more bytes than follow, so the parser must return -1 at the end instead of
  // reading on.
  const std::string refused[] = {
      "d1:rd2:id20:" + kId + "5:token10:abc",             // token runs past the end
      "d1:rd2:id20:" + kId + "e1:t9:ab",                  // transaction id runs past the end
      "d1:ad2:id20:" + std::string(19, 'A'),              // id shorter than 20 bytes
      R("") + "9:info_hash20:" + std::string(5, 'H'),     // info hash cut short
      "d1:rd2:id20:" + kId + "6:valuesl6:AAAAAA18:CCC",   // a value runs past the end
      "d1:rd2:id20:" + kId + "5:nodes26:" + std::string(25, 'n'),
  };
  for (const std::string& bytes : refused) {
    DhtParsedMessage m;
    EXPECT_EQ(Parse(bytes, &m), -1) << bytes;
  }
  DhtParsedMessage m;
  // The same valid ping fails without a zero after it and parses with one.
  EXPECT_EQ(Parse(ping, &m, false), -1);
  EXPECT_EQ(Parse(ping, &m, true), kDhtPing);
}

TEST(DhtMessagesTest, SmallerCapacitiesAreHonoured) {
  DhtParsedMessage m;
  // Capacities set before parsing bound what is kept.
  m.token.capacity = 8;
  m.values.capacity = 12;
  EXPECT_EQ(Parse(R("5:token8:12345678" "6:valuesl6:AAAAAA6:BBBBBB6:CCCCCCe"), &m), kDhtReply);
  EXPECT_EQ(m.token.length, 0);  // 8 needs a capacity of 9
  // Values may fill their capacity exactly: two 6-byte entries make 12, and the third is dropped.
  EXPECT_EQ(Field(m.values), "AAAAAABBBBBB");
}

// Every prefix of every message kind, and every one-byte change of it, is
// read only inside its own bytes (run under a sanitizer to see a stray read).
TEST(DhtMessagesTest, EveryPrefixAndByteChangeStaysInsideTheInput) {
  // One announce_peer and one reply, each with every field filled, and one error.
  std::vector<std::string> messages = {
      Q("9:info_hash20:" + kHash + "4:porti9527e9:hostaddrs4:ABCD5:token8:12345678"
        "4:wantl2:n42:n6e", "13:announce_peer"),
      R("5:nodes26:" + std::string(26, 'n') + "6:nodes638:" + std::string(38, 'm') +
        "5:token8:tttttttt6:valuesl6:AAAAAA18:" + std::string(18, 'C') + "e"),
      "d1:eli203e4:oops" "e1:t2:aa1:y1:ee",
  };
  for (const std::string& full : messages) {
    // Prefixes run from empty to whole, and Parse copies each into its own exact-size buffer.
    for (size_t n = 0; n <= full.size(); ++n) {
      DhtParsedMessage m;
      int type = Parse(full.substr(0, n), &m);
      // Wherever the input is cut, the result is -1 or a known kind, and values never exceed their
      // capacity.
      EXPECT_GE(type, -1);
      EXPECT_LE(type, kDhtBroadcastReply);
      EXPECT_LE(m.values.length, m.values.capacity);
    }
    for (size_t i = 0; i < full.size(); ++i) {
      // Each byte is replaced in turn by a digit, a colon, an e or a zero: the characters that
      // change how bencode lengths and ends are read.
      for (char c : {'0', '9', ':', 'e', '\0'}) {
        std::string changed = full;
        changed[i] = c;
        DhtParsedMessage m;
        (void)Parse(changed, &m);
        // tid may fill its capacity, while the token must stay below its own.
        EXPECT_LT(m.tid.length, m.tid.capacity + 1);
        EXPECT_LT(m.token.length, m.token.capacity);
      }
    }
  }
}

}  // namespace
}  // namespace qn

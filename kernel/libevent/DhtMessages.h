// The bytes of the DHT messages on the discover port: the BitTorrent KRPC
// queries and replies (bencoded dictionaries over UDP) with our own
// additions: a version entry "v", the "hostaddrs" list of announce_peer and
// the LAN messages "broadcast" and "broadcast_repley" (spelled so on the
// wire). Other editions of the program read exactly these bytes, so every
// builder keeps its key order, which is not always the sorted bencode order.
//
// Builders write one message into |buf| of |size| bytes and answer its
// length, or -1 with errno ENOSPC when it does not fit (nothing usable is
// left in |buf| then). |version| is the 4-byte version tag, or null for a
// message without the "v" entry.
//
// The parser searches the received bytes for the bencoded text of each key;
// it is not a general bencode reader. It never reads outside the |length|
// received bytes and the one byte after them, which must be readable.
#ifndef QN_LIBEVENT_DHT_MESSAGES_H_
#define QN_LIBEVENT_DHT_MESSAGES_H_

#include <functional>
#include <string>
#include <vector>

namespace qn {

constexpr int kDhtIdSize = 20;
constexpr int kDhtQueryBufferSize = 512;
constexpr int kDhtNodesReplyBufferSize = 2048;
constexpr int kDhtNodeInfoSize = 26;   // id, IPv4 address, port
constexpr int kDhtNodeInfo6Size = 38;  // id, IPv6 address, port
constexpr int kDhtErrorProtocol = 203;

// Bits of the "want" list.
constexpr int kDhtWant4 = 1;
constexpr int kDhtWant6 = 2;

// Message types answered by DhtParseMessage.
enum DhtMessageType {
  kDhtNotMessage = -1,
  kDhtError = 0,
  kDhtReply = 1,
  kDhtPing = 2,
  kDhtFindNode = 3,
  kDhtGetPeers = 4,
  kDhtAnnouncePeer = 5,
  kDhtBroadcast = 6,
  kDhtBroadcastReply = 7,
};

// Queries.
int DhtBuildPing(char* buf, int size, const unsigned char* id, const unsigned char* tid,
                 int tid_len, const unsigned char* version);
// |want| <= 0 leaves the "want" list out.
int DhtBuildFindNode(char* buf, int size, const unsigned char* id, const unsigned char* target,
                     int want, const unsigned char* tid, int tid_len,
                     const unsigned char* version);
int DhtBuildGetPeers(char* buf, int size, const unsigned char* id, const unsigned char* info_hash,
                     int want, const unsigned char* tid, int tid_len,
                     const unsigned char* version);
// The host address list and the token are written even when empty.
int DhtBuildAnnouncePeer(char* buf, int size, const unsigned char* id,
                         const unsigned char* info_hash, int port, const unsigned char* hostaddrs,
                         int hostaddrs_len, const unsigned char* token, int token_len,
                         const unsigned char* tid, int tid_len, const unsigned char* version);
// LAN query, without a transaction id; |port| is written swapped (below).
int DhtBuildBroadcast(char* buf, int size, const unsigned char* id, const unsigned char* info_hash,
                      int port, const unsigned char* version);

// Replies. The pong is also the answer to announce_peer.
int DhtBuildPong(char* buf, int size, const unsigned char* id, const unsigned char* tid,
                 int tid_len, const unsigned char* version);
// Each part is written only when it is not empty; |values| holds compact
// peers of 6 or 18 bytes each.
int DhtBuildNodesReply(char* buf, int size, const unsigned char* id, const unsigned char* nodes,
                       int nodes_len, const unsigned char* nodes6, int nodes6_len,
                       const unsigned char* token, int token_len,
                       const std::vector<std::string>& values, const unsigned char* tid,
                       int tid_len, const unsigned char* version);
int DhtBuildBroadcastReply(char* buf, int size, const unsigned char* id,
                           const unsigned char* info_hash, int port,
                           const unsigned char* version);
// |message| is written without a terminating zero.
int DhtBuildError(char* buf, int size, int code, const char* message, const unsigned char* tid,
                  int tid_len, const unsigned char* version);

// The port as the LAN messages carry it: its two bytes in network order read
// as a little-endian number (9527 travels as 14117).
int DhtSwapPort(int port);

// One length-limited field of a parsed message: |capacity| is set by the
// caller (at most the size of |data|), |length| is what the parser found.
struct DhtField {
  unsigned char* data = nullptr;
  int capacity = 0;
  int length = 0;
};

// Receives the fields of one message. The buffers are owned here and sized
// for the capacities the node uses; a caller may set smaller capacities.
struct DhtParsedMessage {
  static constexpr int kTidCapacity = 16;
  static constexpr int kTokenCapacity = 128;
  static constexpr int kNodesCapacity = 256;
  static constexpr int kNodes6Capacity = 1024;
  static constexpr int kHostAddrsCapacity = 512;
  static constexpr int kValuesCapacity = 2048;

  DhtParsedMessage();
  DhtParsedMessage(const DhtParsedMessage&) = delete;
  DhtParsedMessage& operator=(const DhtParsedMessage&) = delete;

  // Transaction id: when the key is absent its length stays as set here
  // (the capacity, with zero bytes).
  DhtField tid;
  DhtField token;
  DhtField nodes;
  DhtField nodes6;
  DhtField values;
  DhtField values6;
  DhtField hostaddrs;
  unsigned char id[kDhtIdSize];
  unsigned char info_hash[kDhtIdSize];
  unsigned char target[kDhtIdSize];
  int port = 0;   // 1 to 65535, or 0
  // "implied_port" is 1: the announcer asks that the UDP source port of the
  // datagram be stored instead of |port| (other BitTorrent clients send it;
  // our own announces never do).
  bool implied_port = false;
  int want = -1;  // -1 when there is no "want" list

 private:
  unsigned char tid_buf_[kTidCapacity];
  unsigned char token_buf_[kTokenCapacity];
  unsigned char nodes_buf_[kNodesCapacity];
  unsigned char nodes6_buf_[kNodes6Capacity];
  unsigned char values_buf_[kValuesCapacity];
  unsigned char values6_buf_[kValuesCapacity];
  unsigned char hostaddrs_buf_[kHostAddrsCapacity];
};

using DhtDebugSink = std::function<void(const char* text)>;

// Parses |length| bytes at |buf|; buf[length] must be readable and zero,
// else the parse fails. Answers the DhtMessageType, or -1 for bytes that are
// not a message, that run short of a value they announce, or that are not
// followed by a zero byte. |debug|, when set, receives a trace of refusals.
int DhtParseMessage(const unsigned char* buf, int length, DhtParsedMessage* out,
                    const DhtDebugSink& debug = nullptr);

}  // namespace qn

#endif  // QN_LIBEVENT_DHT_MESSAGES_H_

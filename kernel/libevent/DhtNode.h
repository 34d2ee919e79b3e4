// The DHT node: a member of the BitTorrent DHT with our LAN messages. It
// keeps a routing table of other nodes, answers their queries, learns nodes
// from every message, keeps the table fresh, stores the peers announced to
// it, runs searches and carries "broadcast" and "broadcast_repley" for the
// discover server.
//
// The node opens no socket: the discover server hands it the UDP socket of
// the discover port (DhtInit, DhtSetSockets), feeds it every datagram and
// every time-out through DhtPeriodic, and receives its events through a
// callback. The process has one node, reached through the Dht* functions at
// the end; they run on the main event loop's thread and take no lock, except
// DhtSendBroadcast, which reads only the id and the version tag.
//
// A DhtNode object is that node's state. Its clock, random numbers, random
// bytes and sending come from a DhtEnvironment, so tests can drive several
// nodes in one process without sockets or waiting.
//
// Results follow the C convention of the socket layer: 1 or 0 for success,
// -1 with errno set (EBUSY, EINVAL, ENOSPC, EPERM for a blacklisted
// destination, EAFNOSUPPORT when there is no socket of the family).
#ifndef QN_LIBEVENT_DHT_NODE_H_
#define QN_LIBEVENT_DHT_NODE_H_

#include <stdint.h>
#include <sys/socket.h>

#include <functional>
#include <memory>

#include "kernel/libevent/DhtMessages.h"
#include "kernel/libevent/DhtSearches.h"
#include "kernel/libevent/DhtSecrets.h"
#include "kernel/libevent/DhtStorage.h"
#include "kernel/libevent/DhtTable.h"

namespace qn {

// Events given to the DhtCallback.
enum DhtEvent {
  kDhtEventValues = 1,       // a search got IPv4 peers: 6-byte compact peers
  kDhtEventValues6 = 2,      // the same for IPv6: 18-byte compact peers
  kDhtEventSearchDone = 3,   // an IPv4 search ended; no data
  kDhtEventSearchDone6 = 4,  // an IPv6 search ended; no data
  kDhtEventLanPeer = 5,      // broadcast or reply from an IPv4 sender: one 6-byte peer
  kDhtEventLanPeer6 = 6,     // the same from an IPv6 sender: one 18-byte peer
  kDhtEventBroadcast = 7,    // a broadcast query; data: the sender's socket address
};

// What the node takes from its surroundings.
struct DhtEnvironment {
  std::function<int64_t()> now;  // seconds since 1970
  std::function<int()> rand;     // 0 to RAND_MAX, like rand()
  DhtRandomBytes random_bytes;   // cryptographic bytes for ids and secrets
  // sendto(): the byte count, or -1 with errno.
  std::function<int(int fd, const void* data, int length, const sockaddr* to, int to_len)> send;
  DhtDebugSink debug;  // the trace of the node's decisions; unset = silent

  // The system clock, rand(), OpenSSL's random bytes and sendto().
  static DhtEnvironment System();
};

// Martian addresses never enter the table or the stored peers: IPv4 with
// port 0 or a first byte 0, 127 or 224 and above; IPv6 with port 0, in
// ff00::/8 or fe80::/10, ::, ::1 or IPv4-mapped; and any address shorter
// than its family's socket address.
bool DhtIsMartian(const sockaddr* addr, int addr_len);

class DhtNode {
 public:
  static constexpr int kBlacklistSize = 10;
  static constexpr int kRateLimit = 400;
  // The most host addresses of one announce_peer that are stored.
  static constexpr int kMaxHostAddrsPerAnnounce = 16;

  explicit DhtNode(DhtEnvironment env);
  ~DhtNode();
  DhtNode(const DhtNode&) = delete;
  DhtNode& operator=(const DhtNode&) = delete;

  // Starts the node on the sockets (-1 for none) with |id| (20 bytes) and a
  // 4-byte version tag or null: 1, or -1 with EBUSY when it runs already, or
  // the errno of a socket that cannot be made non-blocking, or EIO without
  // random bytes; on failure nothing stays made.
  int Init(int socket4, int socket6, const unsigned char* id, const unsigned char* version);
  // Swaps the sockets without touching the tables; -1 for none. A socket
  // taken away is never written to again. 0, or -1 when a socket cannot be
  // made non-blocking (nothing changed then).
  int SetSockets(int socket4, int socket6);
  // Frees the tables, the stored peers and the searches, also when the
  // sockets were taken away already: 1, or -1 with EINVAL when the node was
  // not started. The blacklist and the secrets stay.
  int Uninit();
  // One datagram (|buf| of |length| bytes followed by a readable zero byte;
  // null or 0 for a time-out) from |from|, then the timers. |*wait| = the
  // seconds until the node wants to be called again. 1, or -1 with EINVAL
  // when the byte after the datagram is not zero.
  int Periodic(const void* buf, int length, const sockaddr* from, int from_len, int64_t* wait,
               DhtCallback callback, void* closure);
  // Search for (and with a port, announce at) |info_hash|; see DhtSearches.
  int Search(const unsigned char* info_hash, int port, int family,
             const unsigned char* hostaddrs, int hostaddrs_len, DhtCallback callback,
             void* closure);
  // A ping with the transaction id "pn".
  int PingNode(const sockaddr* addr, int addr_len);
  // The broadcast query for |info_hash| and |port| through |socket|, without
  // the blacklist test: the byte count, or -1.
  int SendBroadcast(const unsigned char* info_hash, int port, const sockaddr* dest, int dest_len,
                    int socket) const;
  // broadcast_repley through the send step.
  int SendBroadcastReply(const unsigned char* info_hash, int port, const sockaddr* dest,
                         int dest_len);

  // Learns a node: confirm 0 learnt from another node, 1 a query came from
  // it, 2 a reply came from it.
  void NewNode(const unsigned char* id, const sockaddr* addr, int addr_len, int confirm);
  // Splits bucket |index| of |table| after pinging its cached address; false
  // when it cannot split.
  bool SplitBucket(DhtTable* table, int index);
  // Puts |addr| on the blacklist ring; with an id, that node is counted as
  // failed and every search forgets it.
  void BlacklistNode(const unsigned char* id, const sockaddr* addr, int addr_len);
  bool IsBlacklisted(const sockaddr* addr, int addr_len) const;
  // The rate limiter: true when a query may be handled now.
  bool TokenBucket();
  // The send step: -1 with EPERM for a blacklisted destination, EAFNOSUPPORT
  // without a socket of its family.
  int Send(const void* data, int length, const sockaddr* to, int to_len);
  // A query went to |node|: pinged + 1; from 3 on, its bucket's cached
  // address gets a ping and is cleared.
  void CountPing(DhtTable* table, DhtTableNode* node);
  // The node of |id| in the table of |family|, or null.
  DhtTableNode* FindTableNode(const unsigned char* id, int family);

  int SendPing(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len);
  int SendFindNode(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len,
                   const unsigned char* target, int want);
  int SendGetPeers(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len,
                   const unsigned char* info_hash, int want);
  int SendAnnouncePeer(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len,
                       const unsigned char* info_hash, int port,
                       const unsigned char* hostaddrs, int hostaddrs_len,
                       const unsigned char* token, int token_len);
  // The nodes reply to find_node and get_peers: the 8 closest good nodes of
  // each wanted family (|want| < 0: the requester's), and the token and the
  // stored peers of |info_hash| when given.
  int SendClosestNodes(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len,
                       const unsigned char* target, int want, const unsigned char* info_hash,
                       const unsigned char* token, int token_len);
  int SendError(const sockaddr* to, int to_len, const unsigned char* tid, int tid_len, int code,
                const char* message);

  // Table upkeep; each answers whether it sent a query.
  int BucketMaintenance(int family);
  int NeighbourhoodMaintenance(int family);
  // Removes nodes pinged more than 3 times and sets the next expiry time.
  void ExpireNodes(DhtTable* table);

  bool running() const { return socket4_ >= 0 || socket6_ >= 0; }
  int64_t now() const { return now_; }
  int Rand() const { return env_.rand(); }
  const unsigned char* id() const { return id_; }
  DhtTable* TableFor(int family);
  bool HasBothSockets() const { return socket4_ >= 0 && socket6_ >= 0; }
  DhtStorage& storage() { return storage_; }
  DhtSecrets& secrets() { return secrets_; }
  DhtSearches& searches() { return searches_; }
  int64_t confirm_time() const { return confirm_time_; }
  int64_t expiry_time() const { return expiry_time_; }

 private:
  void Debug(const char* text) const;
  void HandleReply(const DhtParsedMessage& m, const sockaddr* from, int from_len,
                   DhtCallback callback, void* closure);
  void HandleAnnounce(const DhtParsedMessage& m, const sockaddr* from, int from_len);
  void ReportLanPeer(const DhtParsedMessage& m, const sockaddr* from, DhtCallback callback,
                     void* closure);
  void LearnNodes(const DhtParsedMessage& m, DhtSearchState* search);
  void ReportValues(const DhtParsedMessage& m, const unsigned char* info_hash,
                    DhtCallback callback, void* closure);
  void PingCached(DhtBucket* bucket);
  int PickNode(DhtTable* table, int bucket, int* node) ;
  void FreeAll();

  DhtEnvironment env_;
  int socket4_ = -1;
  int socket6_ = -1;
  unsigned char id_[kDhtIdSize] = {};
  bool has_version_ = false;
  unsigned char version_[4] = {};
  std::unique_ptr<DhtTable> table4_;
  std::unique_ptr<DhtTable> table6_;
  int64_t now_ = 0;
  int64_t grow_time4_ = 0;
  int64_t grow_time6_ = 0;
  int64_t confirm_time_ = 0;
  int64_t expiry_time_ = 0;
  sockaddr_storage blacklist_[kBlacklistSize] = {};
  int blacklist_next_ = 0;
  int rate_tokens_ = 0;
  int64_t rate_time_ = 0;
  DhtStorage storage_;
  DhtSecrets secrets_;
  DhtSearches searches_;
};

// The process's node, and the operations the discover server calls on it.
DhtNode* DhtProcessNode();
int DhtInit(int socket4, int socket6, const unsigned char* id, const unsigned char* version);
int DhtSetSockets(int socket4, int socket6);
int DhtUninit();
int DhtPeriodic(const void* buf, int length, const sockaddr* from, int from_len, int64_t* wait,
                DhtCallback callback, void* closure);
int DhtPingNode(const sockaddr* addr, int addr_len);
int DhtSendBroadcast(const unsigned char* info_hash, int port, const sockaddr* dest,
                     int dest_len, int socket);
int DhtSendBroadcastReply(const unsigned char* info_hash, int port, const sockaddr* dest,
                          int dest_len);
int DhtSearch(const unsigned char* info_hash, int port, int family,
              const unsigned char* hostaddrs, int hostaddrs_len, DhtCallback callback,
              void* closure);

}  // namespace qn

#endif  // QN_LIBEVENT_DHT_NODE_H_

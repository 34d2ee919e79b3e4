// The discover server: finds the devices the kernel should talk to and hands
// their addresses to the rest of the kernel. It owns one UDP socket on the
// discover port (default 8848) and uses it three ways:
// - LAN: every 10 s a "broadcast" query for each info hash goes to the group
//   224.0.0.88 from every interface with an IPv4 address; a device holding
//   the same hash answers "broadcast_repley";
// - static peers: every 10 s the same query, unicast, to each static peer;
// - the DHT node runs on the same socket: the server feeds it every datagram,
//   drives its timers, searches and announces the info hashes, and receives
//   its events.
// Every peer found is held per info hash with the time it was last seen,
// mirrored into the DHTPeer table, dropped after 360 s of silence, and, when
// new and under one of this device's own hashes, handed to the inner workers
// with an IssueDeviceInfoRequest. Devices of other accounts heard on the LAN
// are kept under "STRANGER" for the nearby-device probe.
//
// Security: an info hash is no secret (the account's travels in every LAN
// query), so anyone can make up peers under this device's own hashes as
// easily as strangers. Every key therefore takes few new peers from one
// address in a window and keeps a bounded number, the one seen longest ago
// going first; a real device heard again is taken again, under its own
// address's window.
//
// Everything but Initialize, CleanUp and the static-peer operations runs on
// the main loop's thread, which alone touches the peer sets, the search
// flags, the DHT node and the read event.
#ifndef QN_LIBEVENT_DISCOVER_SERVER_H_
#define QN_LIBEVENT_DISCOVER_SERVER_H_

#include <netinet/in.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/libevent/DhtPeerSet.h"
#include "kernel/libevent/IDiscoverDataSource.h"
#include "kernel/libevent/IDiscoverServer.h"
#include "kernel/platform/OsUdpSocket.h"
#include "kernel/utils/PeerHooks.h"
#include "kernel/utils/StrangerBound.h"

struct event;

namespace qn {

class SuperNode;
class ZmqSocket;

// The LAN group and the tag that the node puts into every message.
constexpr const char kDiscoverGroup[] = "224.0.0.88";
constexpr unsigned char kDhtVersionTag[4] = {'Q', 'R', 'L', 0};

class DiscoverServer : public IDiscoverServer, public IDiscoverPeerEraser {
 public:
  struct Options {
    int64_t broadcast_interval_ms = 10000;
    int64_t static_peer_interval_ms = 10000;
    int64_t expiry_interval_ms = 360000;
    int64_t peer_lifetime_s = 360;
    // The peers of one key (an info hash, or the strangers): kept at most,
    // and new ones taken from one address in every window.
    size_t peer_limit = 256;
    int peer_per_address = 8;
    int64_t peer_window_s = 60;
    // Seconds since 1970; OsTimeInS when empty.
    std::function<int64_t()> now;
  };

  // |data_source| (not owned) null: Initialize makes its own.
  explicit DiscoverServer(IDiscoverDataSource* data_source = nullptr);
  DiscoverServer(IDiscoverDataSource* data_source, Options options);
  ~DiscoverServer() override;

  DiscoverServer(const DiscoverServer&) = delete;
  DiscoverServer& operator=(const DiscoverServer&) = delete;

  err_t Startup(ILibEventBase* loop) override;
  err_t Shutdown(ILibEventBase* loop) override;
  err_t Initialize(int route_port) override;
  void CleanUp() override;
  void ResetSocketAsync() override;
  void CloseSocketAsync() override;
  void BroadcastAsync() override;
  void DhtAnnounceAsync() override;
  void ErasePeer(const MsgDiscoverPeerEraseRequest& request) override;
  err_t SetDiscoverPort(int port) override;
  err_t GetStaticPeers(std::vector<IpPort>* peers) override;
  err_t AddStaticPeers(const std::vector<IpPort>& peers) override;
  err_t DeleteStaticPeers(const std::vector<IpPort>& peers) override;
  err_t SaveStaticPeers(const std::vector<IpPort>& peers) override;

  // The work of the jobs and the posted operations, on the loop thread.
  void Broadcast();
  void SendToStaticPeers();
  void CheckPeerExpired();
  void DhtAnnounce();
  void HandlePeerErase(const MsgDiscoverPeerEraseRequest& request);
  // Forgets the peers found at the addresses of |peers| (any port), with
  // their DHTPeer rows, so that the next answer from there counts as a new
  // peer and its device is asked who it is: an address the user enters
  // binds the device that answers there (a partner who moved), even when
  // discovery had already heard from that address.
  void ForgetPeersAt(const std::vector<IpPort>& peers);
  err_t ResetSocket();
  void CloseSocket();
  err_t DoSetDiscoverPort(int port);

  // The DHT node's events (its callback), and the peers they bring.
  void OnDhtEvent(int event, const unsigned char* info_hash, const unsigned char* data,
                  int length);
  void OnDhtPeersFound(const std::vector<std::string>& peers, const std::string& key,
                       bool is_lan);
  void OnDhtPeers6Found(const std::vector<std::string>& peers, const std::string& key,
                        bool is_lan);

  // The peer sets, by key (raw info hash or kStrangerKey). Loop thread.
  const std::map<std::string, DhtPeerSet>& peer_sets() const { return peer_sets_; }
  bool has_socket() const { return udp_socket_ != nullptr; }

 private:
  struct Job;
  static void RunJob(void* job);
  static void OnUdpReadBridge(int fd, short kinds, void* self);
  static void DhtCallbackBridge(void* closure, int event, const unsigned char* info_hash,
                                const void* data, int length);

  // A socket for "udp://*:port", bound and in the LAN group; |resetting|
  // picks the log texts of ResetSocket.
  err_t NewUdpSocket(int port, bool resetting, std::unique_ptr<OsUdpSocket>* out);
  err_t BindUdpSocket(int port);
  // Posts |work| (called with this server) to the loop.
  void Post(void (*work)(void*));
  err_t RebindSocket(int port);
  void StartReadEvent();
  void FreeReadEvent();
  void OnUdpRead(short kinds);
  bool IsOwnInfoHash(const std::string& hash);
  DhtPeerSet* FindOrAddPeerSet(const std::string& key);
  // The bound of the peers found under |key|, made on first use.
  StrangerBound* PeerBound(const std::string& key);
  void OnPeersFound(const std::vector<std::string>& peers, const std::string& key, bool is_lan,
                    bool is_ipv6);
  void SendIssueDeviceInfoRequests(const std::string& name, bool is_ipv6,
                                   const std::vector<DhtPeer>& peers);
  void SendIssueDeviceInfoRequest(const std::string& host, int port, const std::string* sync_uuid,
                                  bool is_ipv6);
  void SendToStaticPeer(const IpPort& peer);
  void SendToPeers(const std::vector<IpPort>& peers);
  // ForgetPeersAt on the loop thread, then SendToPeers: what the user just
  // entered.
  void ContactEnteredPeers(const std::vector<IpPort>& peers);
  // The broadcast query of |hash| to |destination| from every local IPv4
  // address, each from the discover port; the last send's result.
  int SendBroadcastFromInterfaces(const std::string& hash, const sockaddr_in& destination);
  // Drops the peer of |set| seen longest ago, with its DHTPeer row; it
  // leaves |added| and |changed| too.
  void DropOldestPeer(DhtPeerSet* set, std::vector<DhtPeer>* added,
                      std::vector<DhtPeer>* changed);
  // Empties the peer sets and the DHTPeer rows that mirror them.
  void ClearPeerSets();
  // A name for |hash| fit for the log: the hash itself is key material.
  std::string HashTag(const std::string& hash);
  int64_t Now() const;
  void PostJob(void (*work)(DiscoverServer*), int64_t interval_ms);

  Options options_;
  // By the keys of the peer sets.
  std::map<std::string, StrangerBound> peer_bounds_;
  std::unique_ptr<ZmqSocket> push_socket_;
  ILibEventBase* loop_ = nullptr;
  std::unique_ptr<OsUdpSocket> udp_socket_;
  int64_t wait_ = 0;
  IDiscoverDataSource* data_source_;
  std::unique_ptr<IDiscoverDataSource> own_data_source_;
  std::map<std::string, DhtPeerSet> peer_sets_;
  std::map<std::string, bool> search_flags_;
  event* read_event_ = nullptr;
  std::unique_ptr<SuperNode> super_node_;
  std::vector<std::unique_ptr<Job>> jobs_;
};

// The process's discover server (built without a data source).
DiscoverServer* GetDiscoverServer();

}  // namespace qn

#endif  // QN_LIBEVENT_DISCOVER_SERVER_H_

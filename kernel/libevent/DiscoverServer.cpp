/*
 * Runs peer discovery on one event loop: a UDP socket on the discover port feeds a DHT node
 * through a libevent read event, and periodic jobs send LAN broadcasts, expire peers and contact
 * static peers. Peers the node reports are kept per info hash in peer sets, each held to a
 * StrangerBound and mirrored in the DHTPeer table; new peers are handed to the kernel as
 * device-info requests over a ZeroMQ push socket. Initialize must come before Startup(loop), which
 * starts the node and the jobs; Shutdown stops them and CleanUp frees the sockets. Entry points
 * such as ErasePeer, SetDiscoverPort and the Async methods post their work to the loop.
 */
#include "kernel/libevent/DiscoverServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <event2/event.h>
#include <event2/util.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
#include "kernel/database/ConfigStore.h"
#include "kernel/libevent/DhtNode.h"
#include "kernel/libevent/DiscoverDataSource.h"
#include "kernel/libevent/SuperNode.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

namespace {

// Deletes the DHTPeer row that mirrors |peer| of the set |set_name|.
void AppendPeerRowDelete(const std::string& set_name, const DhtPeer& peer, bool is_ipv6,
                         OperationList* deletes) {
  // Strings are bound, while the port and the family are written into the statement as integers; a
  // row matches only when set name, host, port and family all agree.
  Selection where("%s = ? AND %s = ? AND %s = %d AND %s = %d", "info_hash", "peer_host",
                  "peer_port", peer.port, "peer_is_ipv6", is_ipv6 ? 1 : 0);
  where.BindString(set_name);
  where.BindString(peer.host);
  deletes->NewDeleteWithSelection(kDHTPeerUri, where);
}

constexpr int kMaxDatagram = 2048;
// Compact peer entries as the node delivers them: 4 address bytes then a 2-byte big-endian port,
// or 16 address bytes then the port for IPv6.
constexpr int kCompactPeer4 = 6;
constexpr int kCompactPeer6 = 18;

// E.g. 2500 ms gives {2 s, 500000 us}.
timeval MsToTimeval(int64_t ms) {
  timeval tv;
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

std::string HexOf(const std::string& bytes) {
  std::string hex;
  HexEncode('x', bytes, &hex);
  return hex;
}

// Posted operations that carry a value.
struct PortCall {
  DiscoverServer* server;
  int port;
};
struct EraseCall {
  DiscoverServer* server;
  MsgDiscoverPeerEraseRequest request;
};
// peers points into the caller's vector, so this call is passed only through DispatchSync.
struct ForgetCall {
  DiscoverServer* server;
  const std::vector<IpPort>* peers;
};

void RunBroadcast(void* self) { static_cast<DiscoverServer*>(self)->Broadcast(); }
void RunDhtAnnounce(void* self) { static_cast<DiscoverServer*>(self)->DhtAnnounce(); }
// A socket that cannot come back is logged; the next return to the
// foreground tries again.
void RunResetSocket(void* self) { (void)static_cast<DiscoverServer*>(self)->ResetSocket(); }
void RunCloseSocket(void* self) { static_cast<DiscoverServer*>(self)->CloseSocket(); }
void RunPeerErase(void* arg) {
  // The posted EraseCall is owned here and freed once run.
  std::unique_ptr<EraseCall> call(static_cast<EraseCall*>(arg));
  call->server->HandlePeerErase(call->request);
}
err_t RunForgetPeers(void* arg) {
  ForgetCall* call = static_cast<ForgetCall*>(arg);
  call->server->ForgetPeersAt(*call->peers);
  return ERR_SUCCESS;
}
err_t RunSetDiscoverPort(void* arg) {
  PortCall* call = static_cast<PortCall*>(arg);
  return call->server->DoSetDiscoverPort(call->port);
}

}  // namespace

// One periodic job: does its work, then posts itself again after its
// interval. The loop drops it when it stops.
struct DiscoverServer::Job {
  DiscoverServer* server;
  void (*work)(DiscoverServer*);
  int64_t interval_ms;
};

DiscoverServer::DiscoverServer(IDiscoverDataSource* data_source)
    : DiscoverServer(data_source, Options()) {}

DiscoverServer::DiscoverServer(IDiscoverDataSource* data_source, Options options)
    : options_(std::move(options)), data_source_(data_source) {}

DiscoverServer::~DiscoverServer() { CleanUp(); }

// Time in seconds: options_.now when set, else the OS clock; peer ages and the expiry limit both
// use it.
int64_t DiscoverServer::Now() const { return options_.now ? options_.now() : OsTimeInS(); }

err_t DiscoverServer::Initialize(int /*route_port*/) {
  push_socket_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PUSH, 0));
  // A failed connect is logged by the socket; device-info requests are then
  // lost, discovery goes on.
  (void)push_socket_->Connect(kInnerPullFronterUri);
  // With no data source given, the server makes and owns one; CleanUp drops it.
  if (data_source_ == nullptr) {
    own_data_source_.reset(new DiscoverDataSource());
    data_source_ = own_data_source_.get();
  }
  err_t err = BindUdpSocket(data_source_->GetDiscoverPort());
  // A failed bind returns before the super node is made; with no socket bound, Startup then fails.
  if (err != ERR_SUCCESS) return err;
  std::vector<std::string> urls;
  data_source_->GetBootstrapNodes(&urls);
  super_node_.reset(new SuperNode(urls));
  return ERR_SUCCESS;
}

void DiscoverServer::CleanUp() {
  // The read event is freed before the socket it watches is closed.
  FreeReadEvent();
  super_node_.reset();
  if (udp_socket_) {
    udp_socket_->Shutdown("rw");
    udp_socket_.reset();
  }
  if (own_data_source_) {
    data_source_ = nullptr;
    own_data_source_.reset();
  }
  push_socket_.reset();
}

err_t DiscoverServer::NewUdpSocket(int port, bool resetting,
                                   std::unique_ptr<OsUdpSocket>* out) {
  std::unique_ptr<OsUdpSocket> socket(new OsUdpSocket(StringPrintf("udp://*:%d", port)));
  // When resetting, DhtSetSockets makes the socket non-blocking instead.
  if (!resetting && evutil_make_socket_nonblocking(socket->Handle()) != 0) {
    QN_LOG_ERROR("evutil_make_socket_nonblocking fail");
  }
  // The broadcast senders bind the discover port on each interface address
  // beside this socket, so both sides allow the shared port.
  int one = 1;
  setsockopt(socket->Handle(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  int rc = socket->Bind();
  // A port already in use is reported apart from other bind failures, as ERR_ADDR_IN_USE.
  if (rc == EADDRINUSE) {
    QN_LOG_ERROR("port(%d) has been used", port);
    return ERR_ADDR_IN_USE;
  }
  if (rc != 0) {
    if (resetting) {
      QN_LOG_ERROR("udp_socket_.Bind() fail");
    } else {
      QN_LOG_ERROR("new_socket_.Bind(%s) fail", socket->Uri().c_str());
    }
    return ERR_OS_SOCKET;
  }
  // The socket also joins the discover multicast group on the interfaces; if that fails, the new
  // socket is not kept.
  if (socket->JoinMulticastGroupOnInterfaces(kDiscoverGroup) != 0) {
    QN_LOG_ERROR("Enable udp broadcast fail");
    return ERR_OS_SOCKET;
  }
  *out = std::move(socket);
  return ERR_SUCCESS;
}

err_t DiscoverServer::BindUdpSocket(int port) {
  std::unique_ptr<OsUdpSocket> socket;
  // The new socket is made first, so a failure leaves the current socket and the node in service.
  err_t err = NewUdpSocket(port, false, &socket);
  if (err != ERR_SUCCESS) return err;
  if (udp_socket_) {
    FreeReadEvent();
    // The node must never write to the old socket once it is closed.
    if (loop_ != nullptr) (void)DhtSetSockets(-1, -1);
  }
  udp_socket_ = std::move(socket);
  return ERR_SUCCESS;
}

err_t DiscoverServer::Startup(ILibEventBase* loop) {
  loop_ = loop;
  std::string id = data_source_ != nullptr ? data_source_->GetDhtId() : std::string();
  // The node needs a socket and an id of exactly kDhtIdSize bytes; an empty or short id from the
  // data source fails here.
  if (!udp_socket_ || id.size() != kDhtIdSize ||
      DhtInit(udp_socket_->Handle(), -1, reinterpret_cast<const unsigned char*>(id.data()),
              kDhtVersionTag) < 0) {
    QN_LOG_ERROR("dht_init() fail.");
    return ERR_GENERAL;
  }
  // Jobs of an earlier run ended with its loop.
  jobs_.clear();
  // Each job's first run is posted without delay, and later runs follow at its interval.
  // DhtAnnounce is not among them: it runs only when DhtAnnounceAsync posts it.
  PostJob([](DiscoverServer* s) { s->Broadcast(); }, options_.broadcast_interval_ms);
  PostJob([](DiscoverServer* s) { s->CheckPeerExpired(); }, options_.expiry_interval_ms);
  PostJob([](DiscoverServer* s) { s->SendToStaticPeers(); }, options_.static_peer_interval_ms);
  StartReadEvent();
  SetDiscoverPeerEraser(this);
  if (super_node_) super_node_->ResolveNext();
  return ERR_SUCCESS;
}

err_t DiscoverServer::Shutdown(ILibEventBase* /*loop*/) {
  SetDiscoverPeerEraser(nullptr);
  FreeReadEvent();
  (void)DhtUninit();  // -1 only when the node never started
  // Every peer set and every DHTPeer row goes along with the node.
  ClearPeerSets();
  return ERR_SUCCESS;
}

void DiscoverServer::PostJob(void (*work)(DiscoverServer*), int64_t interval_ms) {
  // The server keeps its jobs: a stopping loop drops them without running.
  jobs_.emplace_back(new Job{this, work, interval_ms});
  loop_->DispatchAsync(RunJob, jobs_.back().get(), nullptr, nullptr);
}

void DiscoverServer::RunJob(void* arg) {
  Job* job = static_cast<Job*>(arg);
  job->work(job->server);
  timeval delay = MsToTimeval(job->interval_ms);
  // Posts the same job again after interval_ms, e.g. 30000 ms as {30 s, 0}; the chain stops only
  // when the loop drops it.
  job->server->loop_->DispatchAsync(RunJob, job, &delay, nullptr);
}

void DiscoverServer::FreeReadEvent() {
  if (read_event_ != nullptr) {
    event_free(read_event_);
    read_event_ = nullptr;
  }
}

void DiscoverServer::StartReadEvent() {
  FreeReadEvent();
  // Without a socket or a running loop nothing watches the socket; ResetSocket and RebindSocket
  // call this again later.
  if (!udp_socket_ || loop_ == nullptr || loop_->GetBase() == nullptr) return;
  // Without EV_PERSIST each wakeup is one-shot, so OnUdpRead adds the event again with the node's
  // next wait.
  read_event_ = event_new(loop_->GetBase(), udp_socket_->Handle(), EV_READ, OnUdpReadBridge, this);
  if (read_event_ == nullptr) {
    QN_LOG_ERROR("event_new fail");
    return;
  }
  srand(static_cast<unsigned>(OsTimeInS()));
  // The first wakeup comes after a random 0 to 999999 microseconds, even if no datagram arrives.
  timeval tv = {0, static_cast<suseconds_t>(rand() % 1000000)};
  event_add(read_event_, &tv);
}

void DiscoverServer::OnUdpReadBridge(int /*fd*/, short kinds, void* self) {
  static_cast<DiscoverServer*>(self)->OnUdpRead(kinds);
}

void DiscoverServer::OnUdpRead(short kinds) {
  if ((kinds & EV_READ) != 0 && udp_socket_) {
    std::string datagram;
    std::string from;
    int n = udp_socket_->RecvFrom(&datagram, 0, &from);
    if (n < 0) {
      QN_LOG_ERROR("udp_socket_ receive message failed.");
    } else {
      // std::string keeps a zero byte after its data, as the node needs. A
      // datagram that the node cannot use is dropped.
      (void)DhtPeriodic(n > 0 ? datagram.data() : nullptr, n,
                        reinterpret_cast<const sockaddr*>(from.data()),
                        static_cast<int>(from.size()), &wait_, DhtCallbackBridge, this);
    }
  }
  // A timeout runs the node's periodic work with no datagram.
  if ((kinds & EV_TIMEOUT) != 0) {
    // Only a datagram can make the node fail, and there is none here.
    (void)DhtPeriodic(nullptr, 0, nullptr, 0, &wait_, DhtCallbackBridge, this);
  }
  if (read_event_ != nullptr) {
    // wait_ is the number of whole seconds DhtPeriodic asked for before its next call; the event
    // waits that long for a datagram first.
    timeval tv = {static_cast<time_t>(wait_), 0};
    event_add(read_event_, &tv);
  }
}

void DiscoverServer::DhtCallbackBridge(void* closure, int event, const unsigned char* info_hash,
                                       const void* data, int length) {
  static_cast<DiscoverServer*>(closure)->OnDhtEvent(
      event, info_hash, static_cast<const unsigned char*>(data), length);
}

bool DiscoverServer::IsOwnInfoHash(const std::string& hash) {
  std::vector<std::string> hashes;
  data_source_->GetInfoHashes(&hashes);
  for (const std::string& own : hashes) {
    if (own == hash) return true;
  }
  return false;
}

void DiscoverServer::OnDhtEvent(int event, const unsigned char* info_hash,
                                const unsigned char* data, int length) {
  // The node's hashes are kDhtIdSize raw bytes; a null hash becomes an empty key.
  std::string hash = info_hash != nullptr
                         ? std::string(reinterpret_cast<const char*>(info_hash), kDhtIdSize)
                         : std::string();
  const char* bytes = reinterpret_cast<const char*>(data);
  switch (event) {
    case kDhtEventValues:
    case kDhtEventValues6: {
      int size = event == kDhtEventValues ? kCompactPeer4 : kCompactPeer6;
      std::vector<std::string> peers;
      // Takes whole entries only: with IPv4 and length 14, the entries at 0 and 6 are taken and
      // the last 2 bytes dropped.
      for (int i = 0; bytes != nullptr && i + size <= length; i += size) {
        peers.emplace_back(bytes + i, size);
      }
      OnPeersFound(peers, hash, false, event == kDhtEventValues6);
      break;
    }
    case kDhtEventSearchDone:
    case kDhtEventSearchDone6: {
      // Clears the flag DhtAnnounce set, so the next announce searches this hash again.
      auto flag = search_flags_.find(hash);
      if (flag != search_flags_.end()) flag->second = false;
      break;
    }
    case kDhtEventLanPeer:
    case kDhtEventLanPeer6: {
      int size = event == kDhtEventLanPeer ? kCompactPeer4 : kCompactPeer6;
      // A LAN report carries exactly one compact peer; any other length is ignored.
      if (bytes == nullptr || length != size) break;
      std::vector<std::string> peers(1, std::string(bytes, size));
      // A LAN peer announcing one of our hashes is filed under that hash; any other goes under
      // kStrangerKey, so all strangers share one set and one bound.
      std::string key = IsOwnInfoHash(hash) ? hash : std::string(kStrangerKey);
      OnPeersFound(peers, key, true, event == kDhtEventLanPeer6);
      break;
    }
    case kDhtEventBroadcast:
      // Here data is the asker's socket address. Only broadcasts for our own hashes are answered,
      // with this device's route port.
      if (bytes != nullptr && IsOwnInfoHash(hash)) {
        // A reply that cannot be sent is the asker's loss; it asks again.
        (void)DhtSendBroadcastReply(info_hash, Config::route_port(),
                                    reinterpret_cast<const sockaddr*>(data), length);
      }
      break;
    default:
      break;
  }
}

DhtPeerSet* DiscoverServer::FindOrAddPeerSet(const std::string& key) {
  auto found = peer_sets_.find(key);
  if (found != peer_sets_.end()) return &found->second;
  DhtPeerSet& set = peer_sets_[key];
  // The set is named by the hex form of its key; that name is the info_hash of its DHTPeer rows
  // and is compared with Sha1Hex results when requests are sent.
  set.name = HexOf(key);
  return &set;
}

StrangerBound* DiscoverServer::PeerBound(const std::string& key) {
  auto found = peer_bounds_.find(key);
  if (found != peer_bounds_.end()) return &found->second;
  // Names for the log: the hash itself is key material.
  const char* what = "Peers of a shared sync";
  if (key == kStrangerKey) {
    what = "Stranger peers";
  } else if (HashTag(key) == "account") {
    what = "Peers of the account";
  }
  // One bound per key, made on first use with the limits from options_.
  StrangerBound::Limits limits{options_.peer_limit, options_.peer_per_address,
                               options_.peer_window_s};
  return &peer_bounds_.emplace(key, StrangerBound(what, limits)).first->second;
}

void DiscoverServer::OnDhtPeersFound(const std::vector<std::string>& peers,
                                     const std::string& key, bool is_lan) {
  OnPeersFound(peers, key, is_lan, false);
}

void DiscoverServer::OnDhtPeers6Found(const std::vector<std::string>& peers,
                                      const std::string& key, bool is_lan) {
  OnPeersFound(peers, key, is_lan, true);
}

void DiscoverServer::OnPeersFound(const std::vector<std::string>& peers, const std::string& key,
                                  bool is_lan, bool is_ipv6) {
  DhtPeerSet* set = FindOrAddPeerSet(key);
  std::map<std::string, DhtPeer>& map = is_ipv6 ? set->peers6 : set->peers4;
  const size_t size = is_ipv6 ? kCompactPeer6 : kCompactPeer4;
  StrangerBound* bound = PeerBound(key);
  int64_t now = Now();
  std::vector<DhtPeer> added;
  std::vector<DhtPeer> changed;
  for (const std::string& compact : peers) {
    if (compact.size() != size) continue;
    // Entries are keyed by their compact bytes, so the same address and port reported again only
    // refreshes the entry.
    auto found = map.find(compact);
    if (found == map.end()) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(compact.data());
      // The port is the last two bytes, big-endian: bytes 0x1F and 0x90 give 8080.
      int port = (b[size - 2] << 8) | b[size - 1];
      if (!IsValidPort(port)) {
        // Kernel requests and the table take only ports a device may use.
        QN_LOG_WARN("Recv Invalid port(%d)", port);
        continue;
      }
      sockaddr_storage address;
      memset(&address, 0, sizeof(address));
      if (is_ipv6) {
        sockaddr_in6* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        memcpy(&a6->sin6_addr, b, 16);
      } else {
        sockaddr_in* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        memcpy(&a4->sin_addr, b, 4);
      }
      DhtPeer peer;
      if (OsSockaddrToIpString(reinterpret_cast<sockaddr*>(&address), &peer.host) != 0) {
        QN_LOG_ERROR(is_ipv6 ? "transform ipv6 addr to str failed."
                             : "transform ipv4 addr to str failed.");
        continue;
      }
      // Anyone can make up peers under any key: few from one address, and
      // the oldest go when the set is full.
      if (!bound->AdmitFrom(peer.host, now)) continue;
      // Before a peer is added, the oldest peers of the set, counting both families, are dropped
      // for as long as the bound asks for it.
      while (!set->peers4.empty() || !set->peers6.empty()) {
        if (!bound->MustDropOldest(set->peers4.size() + set->peers6.size())) break;
        DropOldestPeer(set, &added, &changed);
      }
      if (!is_ipv6) QN_LOG_INFO("Found DHTPeer %s", peer.host.c_str());
      peer.port = port;
      peer.last_seen = now;
      peer.is_lan = is_lan;
      map[compact] = peer;
      added.push_back(peer);
    } else {
      // A known peer is refreshed, and it is stored again only when it is first seen on the LAN.
      found->second.last_seen = now;
      if (is_lan && !found->second.is_lan) {
        found->second.is_lan = true;
        changed.push_back(found->second);
      }
    }
  }
  // Added and changed peers go to the table in one StorePeers call; only added ones lead to
  // device-info requests.
  changed.insert(changed.end(), added.begin(), added.end());
  if (!changed.empty()) data_source_->StorePeers(set->name, is_ipv6, changed);
  if (!added.empty()) SendIssueDeviceInfoRequests(set->name, is_ipv6, added);
}

void DiscoverServer::SendIssueDeviceInfoRequests(const std::string& name, bool is_ipv6,
                                                 const std::vector<DhtPeer>& peers) {
  // A set named by the account-name hash gets requests without a sync uuid. Any other set gets one
  // request per shared sync whose uuid hashes to the set's name, so the stranger set or a hash
  // that matches nothing gets none.
  std::string account_hash;
  Sha1Hex(data_source_->GetAccountName(), &account_hash);
  for (const DhtPeer& peer : peers) {
    if (name == account_hash) {
      SendIssueDeviceInfoRequest(peer.host, peer.port, nullptr, is_ipv6);
      continue;
    }
    std::vector<std::string> uuids;
    data_source_->GetSharedSyncUuids(&uuids);
    for (const std::string& uuid : uuids) {
      std::string hash;
      Sha1Hex(uuid, &hash);
      if (hash == name) SendIssueDeviceInfoRequest(peer.host, peer.port, &uuid, is_ipv6);
    }
  }
}

void DiscoverServer::SendIssueDeviceInfoRequest(const std::string& host, int port,
                                                const std::string* sync_uuid, bool is_ipv6) {
  // Without a push socket nothing is sent.
  if (!push_socket_) return;
  QN_LOG_INFO("Send IssueDeviceInfoRequest(%s:%d)", host.c_str(), port);
  IssueDeviceInfoRequest request;
  MsgUri* uri = request.body.mutable_uri();
  uri->set_host(host);
  uri->set_port(port);
  uri->set_is_ipv6(is_ipv6);
  if (sync_uuid != nullptr) request.body.set_sync_uuid(*sync_uuid);
  if (Request::SendTo(request, *push_socket_) != ERR_SUCCESS) {
    QN_LOG_ERROR("Send IssueDeviceInfoRequest fail");
  }
}

void DiscoverServer::Broadcast() {
  sockaddr_in destination;
  // Sent to the discover group at the configured discover port, once per own hash and local IPv4
  // interface.
  if (!OsMakeIpv4Address(kDiscoverGroup, Config::discover_port(), &destination)) return;
  std::vector<std::string> hashes;
  data_source_->GetInfoHashes(&hashes);
  // Failures are logged there; the next round sends again.
  for (const std::string& hash : hashes) (void)SendBroadcastFromInterfaces(hash, destination);
}

int DiscoverServer::SendBroadcastFromInterfaces(const std::string& hash,
                                                const sockaddr_in& destination) {
  std::vector<sockaddr_in> ipv4;
  std::vector<sockaddr_in6> ipv6;
  (void)OsGetIpAddresses(&ipv4, &ipv6);  // none listed: nothing is sent
  const bool multicast = IN_MULTICAST(ntohl(destination.sin_addr.s_addr));
  // Holds the result of the last send; it stays -1 when no interface sent anything.
  int result = -1;
  for (const sockaddr_in& local : ipv4) {
    // A fresh socket per interface, bound to that interface's address and the discover port, so
    // each broadcast leaves from a known source.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
      QN_LOG_ERROR("socket failed!");
      // A socket or option failure stops the remaining interfaces; a bind failure skips only this
      // one.
      break;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
      QN_LOG_ERROR("setsockopt failed!");
      close(fd);
      break;
    }
    sockaddr_in source = local;
    source.sin_port = htons(static_cast<uint16_t>(Config::discover_port()));
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0) {
      QN_LOG_ERROR("bind failed: %s", strerror(errno));
      close(fd);
      continue;
    }
    if (multicast) {
      // Leave through this interface, whatever the routes say.
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof(local.sin_addr));
    }
    result = DhtSendBroadcast(reinterpret_cast<const unsigned char*>(hash.data()),
                              Config::route_port(),
                              reinterpret_cast<const sockaddr*>(&destination),
                              sizeof(destination), fd);
    close(fd);
  }
  if (result < 0) QN_LOG_ERROR("Broadcast failed: %s", strerror(errno));
  return result;
}

void DiscoverServer::SendToStaticPeers() {
  std::vector<IpPort> peers;
  if (data_source_->GetStaticPeers(&peers) != ERR_SUCCESS) return;
  SendToPeers(peers);
}

void DiscoverServer::SendToStaticPeer(const IpPort& peer) {
  sockaddr_in destination;
  // Static peers are IPv4 only; an invalid port or address sends nothing. The send takes the same
  // per-interface path as Broadcast, without choosing a multicast interface.
  if (!IsValidPort(peer.port) || !OsMakeIpv4Address(peer.ip, peer.port, &destination)) return;
  std::vector<std::string> hashes;
  data_source_->GetInfoHashes(&hashes);
  // Failures are logged there; the next round sends again.
  for (const std::string& hash : hashes) (void)SendBroadcastFromInterfaces(hash, destination);
}

void DiscoverServer::SendToPeers(const std::vector<IpPort>& peers) {
  for (const IpPort& peer : peers) SendToStaticPeer(peer);
}

std::string DiscoverServer::HashTag(const std::string& hash) {
  std::vector<std::string> hashes;
  data_source_->GetInfoHashes(&hashes);
  // Position 0 of GetInfoHashes is tagged account and later positions shared sync #i; anything
  // else is foreign. The tag is used for logs and bound names only.
  for (size_t i = 0; i < hashes.size(); ++i) {
    if (hashes[i] != hash) continue;
    return i == 0 ? std::string("account") : StringPrintf("shared sync #%zu", i);
  }
  return "foreign";
}

void DiscoverServer::DhtAnnounce() {
  std::vector<sockaddr_in> ipv4;
  std::vector<sockaddr_in6> ipv6;
  (void)OsGetIpAddresses(&ipv4, &ipv6);  // none listed: announce without
  // Each local IPv4 address as its 4 raw bytes, concatenated: two interfaces give 8 bytes.
  std::string hostaddrs;
  for (const sockaddr_in& a : ipv4) {
    hostaddrs.append(reinterpret_cast<const char*>(&a.sin_addr), 4);
  }
  std::vector<std::string> hashes;
  data_source_->GetInfoHashes(&hashes);
  for (const std::string& hash : hashes) {
    // One search per hash at a time: the flag stays set until the node reports the search done.
    bool& running = search_flags_[hash];
    if (running) continue;  // its search is still running
    running = true;
    int rc = DhtSearch(reinterpret_cast<const unsigned char*>(hash.data()), Config::route_port(),
                       AF_INET, reinterpret_cast<const unsigned char*>(hostaddrs.data()),
                       static_cast<int>(hostaddrs.size()), DhtCallbackBridge, this);
    if (rc == 1) {
      QN_LOG_INFO("DHT Announce %s", HashTag(hash).c_str());
    } else {
      QN_LOG_ERROR("dht_search failed.");
      // No search runs, so nothing would ever clear the flag.
      running = false;
    }
  }
}

void DiscoverServer::DropOldestPeer(DhtPeerSet* set, std::vector<DhtPeer>* added,
                                    std::vector<DhtPeer>* changed) {
  std::map<std::string, DhtPeer>* oldest_map = nullptr;
  std::map<std::string, DhtPeer>::iterator oldest;
  for (std::map<std::string, DhtPeer>* map : {&set->peers4, &set->peers6}) {
    for (auto it = map->begin(); it != map->end(); ++it) {
      // The comparison is strict, so on equal last_seen the first one found is dropped, the IPv4
      // map coming first.
      if (oldest_map == nullptr || it->second.last_seen < oldest->second.last_seen) {
        oldest_map = map;
        oldest = it;
      }
    }
  }
  if (oldest_map == nullptr) return;
  const DhtPeer dropped = oldest->second;
  bool is_ipv6 = oldest_map == &set->peers6;
  oldest_map->erase(oldest);
  OperationList deletes;
  AppendPeerRowDelete(set->name, dropped, is_ipv6, &deletes);
  // The dropped peer's row is deleted at once, in its own batch.
  GetContentResolver()->ApplyBatch(kContentProviderAuthority, deletes);
  // A peer added or changed earlier in the same OnPeersFound call and now dropped is taken off
  // both lists, so it is neither stored nor asked for its device.
  for (std::vector<DhtPeer>* list : {added, changed}) {
    for (auto it = list->begin(); it != list->end();) {
      if (it->host == dropped.host && it->port == dropped.port) {
        it = list->erase(it);
      } else {
        ++it;
      }
    }
  }
}

void DiscoverServer::CheckPeerExpired() {
  // E.g. now 1000 and lifetime 600 give limit 400: last_seen 399 expires, 400 stays.
  int64_t limit = Now() - options_.peer_lifetime_s;
  OperationList deletes;
  for (auto& entry : peer_sets_) {
    DhtPeerSet& set = entry.second;
    for (int family = 0; family < 2; ++family) {
      std::map<std::string, DhtPeer>& map = family == 0 ? set.peers4 : set.peers6;
      for (auto it = map.begin(); it != map.end();) {
        if (it->second.last_seen >= limit) {
          ++it;
          continue;
        }
        QN_LOG_INFO("Node(%s) has expired", it->second.host.c_str());
        AppendPeerRowDelete(set.name, it->second, family == 1, &deletes);
        it = map.erase(it);
      }
    }
  }
  // All expired rows are deleted in one batch.
  if (deletes.GetCount() > 0) {
    GetContentResolver()->ApplyBatch(kContentProviderAuthority, deletes);
  }
}

void DiscoverServer::HandlePeerErase(const MsgDiscoverPeerEraseRequest& request) {
  std::string key;
  // The request names the set in hex; an unknown set changes nothing, not even table rows.
  HexDecode(request.info_hash_hex(), &key);
  auto found = peer_sets_.find(key);
  if (found == peer_sets_.end()) return;
  DhtPeerSet& set = found->second;
  // Erasing all clears both families and every row of this hash.
  if (request.erase_all()) {
    set.peers4.clear();
    set.peers6.clear();
    Selection where("%s = ?", "info_hash");
    where.BindString(request.info_hash_hex());
    GetContentResolver()->DeleteWithSelection(kDHTPeerUri, &where);
    return;
  }
  OperationList deletes;
  for (const MsgUri& uri : request.peers()) {
    Selection where("%s = ? AND %s = ? AND %s = %d", "info_hash", "peer_host", "peer_port",
                    uri.port());
    where.BindString(request.info_hash_hex());
    where.BindString(uri.host());
    deletes.NewDeleteWithSelection(kDHTPeerUri, where);
    std::map<std::string, DhtPeer>& map = uri.is_ipv6() ? set.peers6 : set.peers4;
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it->second.host == uri.host() && it->second.port == uri.port()) {
        map.erase(it);
        break;
      }
    }
  }
  if (deletes.GetCount() > 0) {
    GetContentResolver()->ApplyBatch(kContentProviderAuthority, deletes);
  }
}

void DiscoverServer::ForgetPeersAt(const std::vector<IpPort>& peers) {
  std::set<std::string> hosts;
  for (const IpPort& peer : peers) {
    // Addresses are compared in normalised form, so different spellings of one address match;
    // addresses that do not normalise are ignored.
    const std::string normal = NormalPeerAddress(peer.ip);
    if (!normal.empty()) hosts.insert(normal);
  }
  if (hosts.empty()) return;
  for (auto& entry : peer_sets_) {
    for (std::map<std::string, DhtPeer>* map : {&entry.second.peers4, &entry.second.peers6}) {
      for (auto it = map->begin(); it != map->end();) {
        // Entries at a listed host are dropped from every set, whatever their port.
        it = hosts.count(NormalPeerAddress(it->second.host)) != 0 ? map->erase(it) : ++it;
      }
    }
  }
  // Table rows are deleted by host only, in one batch.
  OperationList deletes;
  for (const std::string& host : hosts) {
    Selection where("%s = ?", "peer_host");
    where.BindString(host);
    deletes.NewDeleteWithSelection(kDHTPeerUri, where);
  }
  GetContentResolver()->ApplyBatch(kContentProviderAuthority, deletes);
}

void DiscoverServer::ContactEnteredPeers(const std::vector<IpPort>& peers) {
  if (peers.empty()) return;
  // Forgetting first means an answer from these addresses is taken as a new peer, which brings a
  // fresh device-info request rather than a mere refresh.
  if (loop_ != nullptr) {
    // call holds a pointer to the caller's vector, so it is run through DispatchSync.
    ForgetCall call{this, &peers};
    // Without a running loop there are no peer sets to forget from.
    (void)loop_->DispatchSync(RunForgetPeers, &call);
  }
  // Sent from the calling thread, whether or not a loop is running.
  SendToPeers(peers);
}

void DiscoverServer::ClearPeerSets() {
  peer_sets_.clear();
  // The rows mirror the sets: the nearby-device probe must not ask
  // addresses that discovery has forgotten.
  GetContentResolver()->DeleteWithSelection(kDHTPeerUri, nullptr);
}

err_t DiscoverServer::RebindSocket(int port) {
  err_t err = BindUdpSocket(port);
  if (err != ERR_SUCCESS) return err;
  (void)DhtSetSockets(udp_socket_->Handle(), -1);  // made non-blocking already
  // Peers found through the old port are dropped along with their rows.
  ClearPeerSets();
  StartReadEvent();
  return ERR_SUCCESS;
}

err_t DiscoverServer::DoSetDiscoverPort(int port) {
  // Rebind first, then persist, then update Config, so a port that cannot be bound is never saved.
  err_t err = RebindSocket(port);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("woker->SetDiscoverPort(%d) fail : %s", port, ErrorText(err));
    return err;
  }
  err = SaveDiscoverPort(port);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SaveDiscoverPort fail.");
    return err;
  }
  Config::set_discover_port(port);
  return ERR_SUCCESS;
}

err_t DiscoverServer::ResetSocket() {
  // Only replaces a socket that CloseSocket removed; while one is open nothing happens.
  if (udp_socket_) return ERR_SUCCESS;
  std::unique_ptr<OsUdpSocket> socket;
  err_t err = NewUdpSocket(data_source_->GetDiscoverPort(), true, &socket);
  if (err != ERR_SUCCESS) return err;
  // This also makes the socket non-blocking.
  if (DhtSetSockets(socket->Handle(), -1) < 0) {
    QN_LOG_ERROR("dht_reset_socket fail");
    return ERR_OS_SOCKET;
  }
  udp_socket_ = std::move(socket);
  StartReadEvent();
  return ERR_SUCCESS;
}

void DiscoverServer::CloseSocket() {
  if (!udp_socket_) return;
  FreeReadEvent();
  // The node must not write to a closed socket, nor to another that takes
  // its number.
  (void)DhtSetSockets(-1, -1);
  udp_socket_->Shutdown("rw");
  udp_socket_.reset();
}

void DiscoverServer::Post(void (*work)(void*)) {
  // Without a loop the work is dropped silently.
  if (loop_ != nullptr) loop_->DispatchAsync(work, this, nullptr, nullptr);
}

void DiscoverServer::ResetSocketAsync() { Post(RunResetSocket); }

void DiscoverServer::CloseSocketAsync() { Post(RunCloseSocket); }

void DiscoverServer::BroadcastAsync() { Post(RunBroadcast); }

void DiscoverServer::DhtAnnounceAsync() { Post(RunDhtAnnounce); }

void DiscoverServer::ErasePeer(const MsgDiscoverPeerEraseRequest& request) {
  // Also needs a running base; otherwise the request is dropped.
  if (loop_ == nullptr || loop_->GetBase() == nullptr) return;
  loop_->DispatchAsync(RunPeerErase, new EraseCall{this, request}, nullptr, DeleteArg<EraseCall>);
}

err_t DiscoverServer::SetDiscoverPort(int port) {
  if (loop_ == nullptr) return ERR_LIBEVENT;
  PortCall call{this, port};
  // Runs on the loop and returns DoSetDiscoverPort's result.
  return loop_->DispatchSync(RunSetDiscoverPort, &call);
}

err_t DiscoverServer::GetStaticPeers(std::vector<IpPort>* peers) {
  // Before Initialize, or after CleanUp with an owned source, there is no data source.
  if (data_source_ == nullptr) return ERR_NOT_STARTUP;
  return data_source_->GetStaticPeers(peers);
}

err_t DiscoverServer::AddStaticPeers(const std::vector<IpPort>& peers) {
  if (data_source_ == nullptr) return ERR_NOT_STARTUP;
  // Stored first: the device that answers there is bound for being at an
  // entered address.
  data_source_->AddStaticPeers(peers);
  ContactEnteredPeers(peers);
  return ERR_SUCCESS;
}

err_t DiscoverServer::DeleteStaticPeers(const std::vector<IpPort>& peers) {
  if (data_source_ == nullptr) return ERR_NOT_STARTUP;
  data_source_->DeleteStaticPeers(peers);
  return ERR_SUCCESS;
}

err_t DiscoverServer::SaveStaticPeers(const std::vector<IpPort>& peers) {
  if (data_source_ == nullptr) return ERR_NOT_STARTUP;
  std::vector<IpPort> saved;
  (void)data_source_->GetStaticPeers(&saved);  // 0 with a vector
  std::vector<IpPort> fresh;
  // fresh keeps the entries not already saved with the same ip and port: saved {A:1} and given
  // {A:1, B:2} give {B:2}.
  for (const IpPort& peer : peers) {
    bool known = false;
    for (const IpPort& old : saved) {
      if (old.ip == peer.ip && old.port == peer.port) known = true;
    }
    if (!known) fresh.push_back(peer);
  }
  // Stored first: the device that answers there is bound for being at an
  // entered address.
  err_t err = data_source_->SaveStaticPeers(peers);
  // Only new entries are contacted, even when saving failed; the save's error is still returned.
  ContactEnteredPeers(fresh);
  return err;
}

DiscoverServer* GetDiscoverServer() {
  // Made on first call with no data source, so Initialize creates its own.
  static DiscoverServer server;
  return &server;
}

}  // namespace qn

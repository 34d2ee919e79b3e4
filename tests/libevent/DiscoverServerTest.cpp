#include "kernel/libevent/DiscoverServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zmq.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/libevent/DhtNode.h"
#include "kernel/libevent/DiscoverDataSource.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/PeerHooks.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/ZmqContext.h"
#include "libevent/LogCapture.h"
#include "platform/PrivateNetwork.h"
#include "utils/ScriptedPeer.h"
#include "utils/TempStore.h"

namespace qn {
namespace {

constexpr char kUuid[] = "00000000-0000-4000-8000-00000000000d";
constexpr char kSharedUuid[] = "11111111-0000-4000-8000-000000000001";

struct Row {
  std::string info_hash;
  std::string host;
  int port;
  int is_lan;
  bool operator==(const Row& o) const {
    return info_hash == o.info_hash && host == o.host && port == o.port && is_lan == o.is_lan;
  }
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.info_hash << " " << row.host << ":" << row.port << " lan " << row.is_lan;
}

std::vector<Row> Rows() {
  const char* projection[] = {"info_hash", "peer_host", "peer_port", "peer_is_lan"};
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kDHTPeerUri, projection, 4, nullptr, "info_hash, peer_host, peer_is_lan"));
  std::vector<Row> rows;
  while (cursor->MoveToNext()) {
    rows.push_back({cursor->GetString(0), cursor->GetString(1), cursor->GetInt(2),
                    cursor->GetInt(3)});
  }
  return rows;
}

std::string Compact(const char* ip, int port) {
  unsigned char bytes[6];
  inet_pton(AF_INET, ip, bytes);
  bytes[4] = static_cast<unsigned char>(port >> 8);
  bytes[5] = static_cast<unsigned char>(port & 0xff);
  return std::string(reinterpret_cast<char*>(bytes), 6);
}

std::string Digest(const std::string& text) {
  std::string digest;
  Sha1Digest(text, &digest);
  return digest;
}

std::string HexSha1(const std::string& text) {
  std::string hex;
  Sha1Hex(text, &hex);
  return hex;
}

int FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t length = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

// What the inner workers would receive on their pull endpoint.
class InnerPull {
 public:
  // The device-info requests queued so far.
  std::vector<MsgIssueDeviceInfoRequest> Take() {
    std::vector<MsgIssueDeviceInfoRequest> out;
    for (const test::ScriptedPeer::Received& received : peer_.TakeWhenQuiet(50)) {
      MsgHead head;
      EXPECT_TRUE(received.Head(&head));
      EXPECT_EQ(MC_ISSUE_DEVICE_INFO_REQUEST, head.code());
      MsgIssueDeviceInfoRequest request;
      if (received.frames.size() == 2) {
        EXPECT_TRUE(received.Body(&request));
      }
      out.push_back(request);
    }
    return out;
  }

 private:
  test::ScriptedPeer peer_{nullptr, ZMQ_PULL, kInnerPullFronterUri};
};

class DiscoverServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitGlobalContext(); }

  void SetUp() override {
    Config::set_device_uuid(kUuid);
    Config::set_account_name("alice");
    Config::set_route_port(9527);
    ContentValues local(8);
    local.PutInt("id", 0);
    local.PutString("uuid", kUuid, false);
    local.PutString("name", "me", false);
    local.PutInt("route_port", 9527);
    local.PutInt("data_port", 9526);
    local.PutInt("status", 1);
    local.PutInt("type", 2);
    local.PutInt("is_mine", 1);
    ASSERT_GE(GetContentResolver()->Insert(kDeviceUri, local, 0), 0);
  }

  DiscoverServer::Options ClockOptions() {
    DiscoverServer::Options options;
    options.now = [this] { return now_; };
    return options;
  }

  // Small bounds of the found peers: 5 kept under a key, 3 new ones from one
  // address in a minute.
  DiscoverServer::Options BoundOptions() {
    DiscoverServer::Options options = ClockOptions();
    options.peer_limit = 5;
    options.peer_per_address = 3;
    options.peer_window_s = 60;
    return options;
  }

  TempStore store_;
  int64_t now_ = 1000000;
};

// Each case runs in a network of its own: the server binds the discover port
// on every interface and multicasts.
#define IN_PRIVATE_NETWORK(body)                                   \
  do {                                                             \
    if (!RunInPrivateNetwork([&] body)) {                          \
      GTEST_SKIP() << "needs root for a private network namespace"; \
    }                                                              \
  } while (0)

TEST_F(DiscoverServerTest, FoundPeersAreMirroredAndAnnouncedOnce) {
  IN_PRIVATE_NETWORK({
    Config::set_discover_port(FreeUdpPort());
    ContentValues sync(5);
    sync.PutString("uuid", kSharedUuid, false);
    sync.PutString("name", "shared", false);
    sync.PutInt64("last_sync", -1);
    sync.PutInt("type", 3);
    sync.PutInt("status", 1);
    ASSERT_GE(GetContentResolver()->Insert(kSyncUri, sync, 0), 0);
    InnerPull pull;
    DiscoverServer server(nullptr, ClockOptions());
    ASSERT_EQ(ERR_SUCCESS, server.Initialize(9527));
    const std::string account = Digest("alice");
    const std::string shared = Digest(kSharedUuid);
    const std::string account_hex = HexSha1("alice");
    const std::string b = Compact("10.0.0.2", 9527);
    const std::string c = Compact("10.0.0.3", 9600);
    auto event = [&](int kind, const std::string& hash, const std::string& data) {
      server.OnDhtEvent(kind, reinterpret_cast<const unsigned char*>(hash.data()),
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
    };

    // A LAN broadcast of the account: recorded, stored, handed on.
    event(kDhtEventLanPeer, account, b);
    EXPECT_EQ((std::vector<Row>{{account_hex, "10.0.0.2", 9527, 1}}), Rows());
    std::vector<MsgIssueDeviceInfoRequest> sent = pull.Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("10.0.0.2", sent[0].uri().host());
    EXPECT_EQ(9527, sent[0].uri().port());
    EXPECT_FALSE(sent[0].uri().is_ipv6());
    EXPECT_FALSE(sent[0].has_sync_uuid());

    // Heard again 10 s later: only its time changes.
    now_ += 10;
    event(kDhtEventLanPeer, account, b);
    EXPECT_EQ(1u, Rows().size());
    EXPECT_TRUE(pull.Take().empty());
    EXPECT_EQ(now_, server.peer_sets().at(account).peers4.at(b).last_seen);

    // First found by a search, then on the LAN: a second row, no second
    // request.
    event(kDhtEventValues, account, c + Compact("10.0.0.4", 80));
    EXPECT_EQ(1u, pull.Take().size());
    event(kDhtEventLanPeer, account, c);
    EXPECT_TRUE(pull.Take().empty());
    EXPECT_EQ((std::vector<Row>{{account_hex, "10.0.0.2", 9527, 1},
                                {account_hex, "10.0.0.3", 9600, 0},
                                {account_hex, "10.0.0.3", 9600, 1}}),
              Rows());

    // A device of another account: a stranger, no request.
    event(kDhtEventLanPeer, Digest("bob"), Compact("10.0.0.9", 9527));
    EXPECT_TRUE(pull.Take().empty());
    EXPECT_EQ(Row({"535452414e474552", "10.0.0.9", 9527, 1}), Rows().back());

    // A peer of a shared sync: the request names the sync.
    event(kDhtEventValues, shared, Compact("10.0.0.5", 9527));
    sent = pull.Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kSharedUuid, sent[0].sync_uuid());

    // Truncated or odd-sized data changes nothing.
    size_t rows = Rows().size();
    event(kDhtEventLanPeer, account, b.substr(0, 5));
    event(kDhtEventValues, account, std::string("\x0a\x00", 2));
    EXPECT_EQ(rows, Rows().size());
    EXPECT_TRUE(pull.Take().empty());
  });
}

// Anyone can make up peers, under the hash of another account as under this
// device's own hashes (the account's travels in every LAN query): under
// every key few new ones are taken from one address in a window, and the set
// keeps a bounded number with its rows (the one seen longest ago goes first).
TEST_F(DiscoverServerTest, FoundPeersAreBoundedPerAddressAndInAllUnderEveryKey) {
  struct Case {
    const char* name;
    int hosts;
    int ports_per_host;
    size_t kept;
    const char* first_kept;  // the host of the oldest peer left
  };
  const Case cases[] = {
      {"one host, many ports", 1, 20, 3, "10.1.0.1"},
      {"many hosts", 20, 1, 5, "10.1.0.16"},
      {"many hosts, many ports", 20, 20, 5, "10.1.0.19"},
  };
  const std::pair<const char*, std::string> keys[] = {
      {"strangers", kStrangerKey}, {"the account", Digest("alice")},
      {"a shared sync", Digest(kSharedUuid)}};
  for (const auto& named_key : keys) {
    const std::string& key = named_key.second;
    for (const Case& c : cases) {
      IN_PRIVATE_NETWORK({
        SCOPED_TRACE(std::string(c.name) + " under " + named_key.first);
        Config::set_discover_port(FreeUdpPort());
        DiscoverServer server(nullptr, BoundOptions());
        ASSERT_EQ(ERR_SUCCESS, server.Initialize(9527));
        for (int host = 1; host <= c.hosts; ++host) {
          std::string ip = "10.1.0." + std::to_string(host);
          for (int port = 0; port < c.ports_per_host; ++port) {
            server.OnDhtPeersFound({Compact(ip.c_str(), 9000 + port)}, key, true);
          }
          now_ += 1;
        }
        const DhtPeerSet& set = server.peer_sets().at(key);
        EXPECT_EQ(c.kept, set.peers4.size());
        EXPECT_EQ(c.kept, Rows().size());
        const DhtPeer* oldest = nullptr;
        for (const auto& entry : set.peers4) {
          if (oldest == nullptr || entry.second.last_seen < oldest->last_seen) {
            oldest = &entry.second;
          }
        }
        ASSERT_NE(nullptr, oldest);
        EXPECT_EQ(c.first_kept, oldest->host);
        GetContentResolver()->DeleteWithSelection(kDHTPeerUri, nullptr);
      });
    }
  }
}

// A flood of made-up peers under the account's hash draws a device-info
// request only for what the bound takes in, and a real device of the
// account that announces itself meanwhile is still stored and asked; when
// the flood pushes it out, it is taken again the next time it is heard.
TEST_F(DiscoverServerTest, AFloodUnderTheAccountHashIsCutAndItsDevicesAreStillFound) {
  IN_PRIVATE_NETWORK({
    Config::set_discover_port(FreeUdpPort());
    InnerPull pull;
    // Requests that servers of earlier tests pushed while nobody pulled.
    pull.Take();
    DiscoverServer server(nullptr, BoundOptions());
    ASSERT_EQ(ERR_SUCCESS, server.Initialize(9527));
    const std::string account = Digest("alice");
    auto event = [&](int kind, const std::string& data) {
      server.OnDhtEvent(kind, reinterpret_cast<const unsigned char*>(account.data()),
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
    };
    auto has_row = [](const char* host) {
      for (const Row& row : Rows()) {
        if (row.host == host) return true;
      }
      return false;
    };

    // One address replaying the hash with ever new ports, on the LAN.
    for (int port = 20000; port < 20100; ++port) {
      event(kDhtEventLanPeer, Compact("10.2.0.1", port));
    }
    EXPECT_EQ(3u, Rows().size());
    EXPECT_EQ(3u, pull.Take().size());

    // Many made-up addresses, as search values.
    std::string values;
    for (int host = 1; host <= 40; ++host) {
      values += Compact(("10.2.1." + std::to_string(host)).c_str(), 9527);
    }
    event(kDhtEventValues, values);
    EXPECT_EQ(5u, Rows().size());
    pull.Take();

    // The real device announces itself while the flood runs.
    now_ += 1;
    event(kDhtEventLanPeer, Compact("10.0.0.2", 9527));
    EXPECT_EQ(5u, Rows().size());
    EXPECT_TRUE(has_row("10.0.0.2"));
    std::vector<MsgIssueDeviceInfoRequest> sent = pull.Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("10.0.0.2", sent[0].uri().host());

    // The flood pushes it out; it is heard again 10 s later and taken again.
    now_ += 1;
    values.clear();
    for (int host = 1; host <= 5; ++host) {
      values += Compact(("10.2.2." + std::to_string(host)).c_str(), 9527);
    }
    event(kDhtEventValues, values);
    EXPECT_FALSE(has_row("10.0.0.2"));
    pull.Take();
    now_ += 10;
    event(kDhtEventLanPeer, Compact("10.0.0.2", 9527));
    EXPECT_TRUE(has_row("10.0.0.2"));
    sent = pull.Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("10.0.0.2", sent[0].uri().host());
    EXPECT_EQ(5u, server.peer_sets().at(account).peers4.size());
  });
}

TEST_F(DiscoverServerTest, SilentPeersExpireWithTheirRows) {
  IN_PRIVATE_NETWORK({
    Config::set_discover_port(FreeUdpPort());
    DiscoverServer server(nullptr, ClockOptions());
    ASSERT_EQ(ERR_SUCCESS, server.Initialize(9527));
    const std::string account = Digest("alice");
    const std::string old_peer = Compact("10.0.0.2", 9527);
    const std::string fresh_peer = Compact("10.0.0.3", 9527);
    server.OnDhtPeersFound({old_peer}, account, false);
    server.OnDhtPeersFound({old_peer}, account, true);
    now_ += 200;
    server.OnDhtPeersFound({fresh_peer}, account, true);
    now_ += 160;  // the old peer is 360 s old: not yet
    server.CheckPeerExpired();
    EXPECT_EQ(3u, Rows().size());
    now_ += 1;
    server.CheckPeerExpired();
    std::vector<Row> rows = Rows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("10.0.0.3", rows[0].host);
    EXPECT_EQ(1u, server.peer_sets().at(account).peers4.size());
    now_ += 1000;
    server.CheckPeerExpired();
    EXPECT_TRUE(Rows().empty());
    // The emptied set stays.
    EXPECT_EQ(1u, server.peer_sets().count(account));
  });
}

TEST_F(DiscoverServerTest, EraseTakesPeersAndRowsTogether) {
  IN_PRIVATE_NETWORK({
    Config::set_discover_port(FreeUdpPort());
    DiscoverServer server(nullptr, ClockOptions());
    ASSERT_EQ(ERR_SUCCESS, server.Initialize(9527));
    const std::string account = Digest("alice");
    server.OnDhtPeersFound({Compact("10.0.0.2", 9527), Compact("10.0.0.3", 9527)}, account, true);
    server.OnDhtPeersFound({Compact("10.0.0.9", 9527)}, kStrangerKey, true);

    MsgDiscoverPeerEraseRequest unknown;
    unknown.set_info_hash_hex(HexSha1("nobody"));
    unknown.set_erase_all(true);
    server.HandlePeerErase(unknown);
    EXPECT_EQ(3u, Rows().size());

    MsgDiscoverPeerEraseRequest one;
    one.set_info_hash_hex(HexSha1("alice"));
    MsgUri* uri = one.add_peers();
    uri->set_host("10.0.0.2");
    uri->set_port(9527);
    uri->set_is_ipv6(false);
    // A host text from elsewhere is a bound value, never SQL.
    MsgUri* odd = one.add_peers();
    odd->set_host("x' OR '1'='1");
    odd->set_port(9527);
    server.HandlePeerErase(one);
    EXPECT_EQ(2u, Rows().size());
    EXPECT_EQ(1u, server.peer_sets().at(account).peers4.size());

    MsgDiscoverPeerEraseRequest all;
    all.set_info_hash_hex(HexSha1("alice"));
    all.set_erase_all(true);
    server.HandlePeerErase(all);
    std::vector<Row> rows = Rows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("535452414e474552", rows[0].info_hash);
    EXPECT_TRUE(server.peer_sets().at(account).peers4.empty());
  });
}

// An address the user enters is forgotten under every key, whatever port
// discovery heard it at, so that the next answer from there counts as new
// and its device is asked who it is again; other addresses stay known.
TEST_F(DiscoverServerTest, AnEnteredAddressIsAskedAgainThoughDiscoveryKnewIt) {
  IN_PRIVATE_NETWORK({
    Config::set_discover_port(FreeUdpPort());
    InnerPull pull;
    DiscoverServer server(nullptr, ClockOptions());
    ASSERT_EQ(ERR_SUCCESS, server.Initialize(9527));
    const std::string account = Digest("alice");
    const std::string moved = Compact("10.0.0.50", 9527);
    server.OnDhtPeersFound({moved, Compact("10.0.0.2", 9527)}, account, true);
    server.OnDhtPeersFound({Compact("10.0.0.50", 9600)}, kStrangerKey, true);
    ASSERT_EQ(2u, pull.Take().size());
    server.OnDhtPeersFound({moved}, account, true);
    ASSERT_TRUE(pull.Take().empty());  // heard before: not asked again

    server.ForgetPeersAt({{"::ffff:10.0.0.50", 8848}, {"not an address", 8848}});
    std::vector<Row> rows = Rows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("10.0.0.2", rows[0].host);
    EXPECT_EQ(1u, server.peer_sets().at(account).peers4.size());
    EXPECT_TRUE(server.peer_sets().at(kStrangerKey).peers4.empty());

    server.OnDhtPeersFound({moved}, account, true);
    std::vector<MsgIssueDeviceInfoRequest> sent = pull.Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("10.0.0.50", sent[0].uri().host());
  });
}

TEST_F(DiscoverServerTest, PortInUseFailsInitialize) {
  IN_PRIVATE_NETWORK({
    int port = FreeUdpPort();
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    Config::set_discover_port(port);
    LogCapture log;
    DiscoverServer server(nullptr, ClockOptions());
    EXPECT_EQ(ERR_ADDR_IN_USE, server.Initialize(9527));
    EXPECT_TRUE(log.Has(2, StringPrintf("port(%d) has been used", port)));
    EXPECT_FALSE(server.has_socket());
    close(holder);
  });
}

err_t OnLoop(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return ERR_SUCCESS;
}

// Runs |fn| on |loop| and waits for it.
void RunOnLoop(LibEventBase* loop, std::function<void()> fn) {
  ASSERT_EQ(ERR_SUCCESS, loop->DispatchSync(OnLoop, &fn));
}

TEST_F(DiscoverServerTest, RunningServerOnItsLoop) {
  IN_PRIVATE_NETWORK({
    const int first_port = FreeUdpPort();
    Config::set_discover_port(first_port);
    LogCapture log;
    LibEventBase loop;
    DiscoverServer server(nullptr, ClockOptions());
    ASSERT_EQ(ERR_SUCCESS, server.Initialize(9527));
    loop.RegisterVirtualServer(&server);
    ASSERT_EQ(ERR_SUCCESS, loop.Startup());
    const std::string account = Digest("alice");
    RunOnLoop(&loop, [&] {
      EXPECT_TRUE(DhtProcessNode()->running());
      server.OnDhtPeersFound({Compact("10.0.0.2", 9527)}, account, true);
    });
    EXPECT_EQ(1u, Rows().size());

    // Registered as the peer eraser while it runs.
    IssueDiscoverPeerErase("alice");
    RunOnLoop(&loop, [] {});
    EXPECT_TRUE(Rows().empty());

    // Announcing logs a tag, never the hash, which is key material.
    RunOnLoop(&loop, [&] { server.DhtAnnounce(); });
    EXPECT_TRUE(log.Has(0, "DHT Announce account"));
    EXPECT_FALSE(log.Has(0, HexSha1("alice")));

    // Background mode: the socket leaves the DHT node too, and comes back.
    server.CloseSocketAsync();
    RunOnLoop(&loop, [&] {
      EXPECT_FALSE(server.has_socket());
      EXPECT_FALSE(DhtProcessNode()->running());
    });
    server.ResetSocketAsync();
    RunOnLoop(&loop, [&] {
      EXPECT_TRUE(server.has_socket());
      EXPECT_TRUE(DhtProcessNode()->running());
    });

    // A port in use: the old socket and the setting stay.
    int busy_port = FreeUdpPort();
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(busy_port));
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    EXPECT_EQ(ERR_ADDR_IN_USE, server.SetDiscoverPort(busy_port));
    EXPECT_EQ(first_port, Config::discover_port());
    RunOnLoop(&loop, [&] { EXPECT_TRUE(server.has_socket()); });
    close(holder);

    // A free port: the peers are forgotten with their rows, the port saved.
    RunOnLoop(&loop, [&] { server.OnDhtPeersFound({Compact("10.0.0.3", 9527)}, account, true); });
    EXPECT_EQ(1u, Rows().size());
    int next_port = FreeUdpPort();
    EXPECT_EQ(ERR_SUCCESS, server.SetDiscoverPort(next_port));
    EXPECT_EQ(next_port, Config::discover_port());
    EXPECT_TRUE(Rows().empty());
    Selection where("%s = 'discover_port'", "name");
    std::string saved;
    ASSERT_TRUE(GetContentResolver()->QueryStringWithSelection(kConfigUri, "value", &saved, &where));
    EXPECT_EQ(std::to_string(next_port), saved);

    // Stopping forgets the peers and their rows, and the eraser.
    RunOnLoop(&loop, [&] { server.OnDhtPeersFound({Compact("10.0.0.4", 9527)}, account, true); });
    loop.Shutdown();
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(DhtProcessNode()->running());
    log.Clear();
    IssueDiscoverPeerErase("alice");
    EXPECT_TRUE(log.Has(0, "Discover server has not startup"));
    loop.UnregisterVirtualServer(&server);
  });
}

}  // namespace
}  // namespace qn

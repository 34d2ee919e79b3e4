/*
 * Checks DiscoverDataSource against the content store: the DHT id it derives and keeps, the
 * found-peer rows it clears and writes, the info hashes it builds from syncs, and the static peer
 * and bootstrap host lists. Each test's fixture holds a TempStore and gets the same Config values
 * from SetUp. Results are read back through GetContentResolver with kConfigUri, kSyncUri,
 * kDHTPeerUri or kStaticPeerUri. Constructing a DiscoverDataSource has effects the tests rely on:
 * it writes or replaces the dhtid config row and empties the found-peer table.
 */
#include "kernel/libevent/DiscoverDataSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/StringUtils.h"
#include "libevent/LogCapture.h"
#include "utils/TempStore.h"

namespace qn {
namespace {

// Device uuid set in SetUp; the expected DHT id is derived from it with Sha1Hex.
constexpr char kUuid[] = "0a1b2c3d-0000-4000-8000-00000000000a";

class DiscoverDataSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config::set_device_uuid(kUuid);
    Config::set_account_name("alice");
    Config::set_discover_port(8848);
  }

  // Counts the rows of |uri| by walking a cursor that selects only rowid.
  static int Count(const Uri& uri) {
    const char* projection[] = {"rowid"};
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(uri, projection, 1, nullptr, nullptr));
    int n = 0;
    while (cursor->MoveToNext()) ++n;
    return n;
  }

  // Inserts one sync row; the tests vary only type and status.
  static void InsertSync(const std::string& uuid, int type, int status) {
    ContentValues values(5);
    values.PutString("uuid", uuid, true);
    values.PutInt64("last_sync", -1);
    values.PutString("name", "s", true);
    values.PutInt("type", type);
    values.PutInt("status", status);
    ASSERT_GE(GetContentResolver()->Insert(kSyncUri, values, 0), 0);
  }

  // Reads back the static peers and fails the test unless GetStaticPeers returns ERR_SUCCESS.
  static std::vector<IpPort> Saved(DiscoverDataSource* source) {
    std::vector<IpPort> peers;
    EXPECT_EQ(ERR_SUCCESS, source->GetStaticPeers(&peers));
    return peers;
  }

  TempStore store_;
};

TEST_F(DiscoverDataSourceTest, DhtIdIsStoredOnceAndSurvivesRestarts) {
  std::string expected_hex;
  Sha1Hex(kUuid, &expected_hex);
  std::string first;
  {
    DiscoverDataSource source;
    first = source.GetDhtId();
  }
  // The id is the 20-byte SHA-1 of the uuid, and the config row named dhtid holds its hex form.
  ASSERT_EQ(20u, first.size());
  std::string hex;
  HexEncode('x', first, &hex);
  EXPECT_EQ(expected_hex, hex);
  Selection where("%s = 'dhtid'", "name");
  std::string stored;
  ASSERT_TRUE(GetContentResolver()->QueryStringWithSelection(kConfigUri, "value", &stored, &where));
  EXPECT_EQ(expected_hex, stored);

  // A later start with another uuid keeps the stored id.
  Config::set_device_uuid("0a1b2c3d-0000-4000-8000-00000000000b");
  DiscoverDataSource again;
  EXPECT_EQ(first, again.GetDhtId());
}

TEST_F(DiscoverDataSourceTest, MalformedDhtIdRowIsReplacedNotReadShort) {
  ContentValues values(2);
  values.PutString("name", "dhtid", false);
  values.PutString("value", "abc", false);
  ASSERT_GE(GetContentResolver()->Insert(kConfigUri, values, 0), 0);
  // A 3-character value is not a 40-character hex id, so the source makes a 20-byte id and
  // overwrites the row with its 40-character hex.
  DiscoverDataSource source;
  EXPECT_EQ(20u, source.GetDhtId().size());
  Selection where("%s = 'dhtid'", "name");
  std::string stored;
  ASSERT_TRUE(GetContentResolver()->QueryStringWithSelection(kConfigUri, "value", &stored, &where));
  EXPECT_EQ(40u, stored.size());
}

TEST_F(DiscoverDataSourceTest, StartEmptiesFoundPeers) {
  ContentValues values(5);
  values.PutString("info_hash", "00", false);
  values.PutString("peer_host", "10.0.0.1", false);
  values.PutInt("peer_port", 9527);
  values.PutInt("peer_is_lan", 1);
  values.PutInt("peer_is_ipv6", 0);
  ASSERT_GE(GetContentResolver()->Insert(kDHTPeerUri, values, 0), 0);
  // Constructing the source alone deletes the row inserted above.
  DiscoverDataSource source;
  EXPECT_EQ(0, Count(kDHTPeerUri));
}

TEST_F(DiscoverDataSourceTest, InfoHashesFollowTheSharedSyncs) {
  DiscoverDataSource source;
  std::string account;
  Sha1Digest("alice", &account);
  std::vector<std::string> hashes;
  source.GetInfoHashes(&hashes);
  ASSERT_EQ(1u, hashes.size());
  EXPECT_EQ(account, hashes[0]);

  const std::string shared = "11111111-0000-4000-8000-000000000001";
  InsertSync(shared, 3, 1);
  InsertSync("22222222-0000-4000-8000-000000000002", 1, 1);  // not shared
  InsertSync("33333333-0000-4000-8000-000000000003", 3, 2);  // removed
  hashes.clear();
  source.GetInfoHashes(&hashes);
  std::string shared_hash;
  Sha1Digest(shared, &shared_hash);
  // A sync counts only with type 3 and status 1; its hash comes after the account hash, which is
  // always first.
  ASSERT_EQ(2u, hashes.size());
  EXPECT_EQ(account, hashes[0]);
  EXPECT_EQ(shared_hash, hashes[1]);

  Selection where("%s = ?", "uuid");
  where.BindString(shared);
  ContentValues removed(1);
  removed.PutInt("status", 2);
  // Setting the shared sync's status to 2 removes its hash on the next call.
  GetContentResolver()->UpdateWithSelection(kSyncUri, removed, &where);
  hashes.clear();
  source.GetInfoHashes(&hashes);
  EXPECT_EQ(1u, hashes.size());
}

TEST_F(DiscoverDataSourceTest, StaticPeersKeepOnlyValidEntries) {
  LogCapture log;
  DiscoverDataSource source;
  source.AddStaticPeers({{"10.0.0.7", 80},
                         {"10.0.0.7", 8848},
                         {"10.0.0.7", 70000},
                         {"not an address", 8848},
                         {"10.0.0.7', 1); --", 8848}});
  EXPECT_TRUE(log.Has(1, "Recv Invalid port(80)"));
  EXPECT_TRUE(log.Has(1, "Recv Invalid port(70000)"));
  std::vector<IpPort> peers = Saved(&source);
  ASSERT_EQ(1u, peers.size());
  EXPECT_EQ("10.0.0.7", peers[0].ip);
  EXPECT_EQ(8848, peers[0].port);

  // The same peer again leaves one row.
  source.AddStaticPeers({{"10.0.0.7", 8848}});
  EXPECT_EQ(1, Count(kStaticPeerUri));

  source.AddStaticPeers({{"10.0.0.8", 8850}});
  source.DeleteStaticPeers({{"10.0.0.7", 8848}});
  peers = Saved(&source);
  ASSERT_EQ(1u, peers.size());
  EXPECT_EQ("10.0.0.8", peers[0].ip);

  // A null output list gives ERR_GENERAL.
  EXPECT_EQ(ERR_GENERAL, source.GetStaticPeers(nullptr));
}

TEST_F(DiscoverDataSourceTest, SaveReplacesTheWholeList) {
  DiscoverDataSource source;
  // Onto an empty table: the delete removes nothing and still succeeds.
  ASSERT_EQ(ERR_SUCCESS, source.SaveStaticPeers({{"10.0.0.1", 8848}, {"10.0.0.2", 8849}}));
  EXPECT_EQ(2u, Saved(&source).size());
  ASSERT_EQ(ERR_SUCCESS, source.SaveStaticPeers({{"10.0.0.3", 8848}}));
  std::vector<IpPort> peers = Saved(&source);
  ASSERT_EQ(1u, peers.size());
  EXPECT_EQ("10.0.0.3", peers[0].ip);
  // An empty list leaves the table empty.
  ASSERT_EQ(ERR_SUCCESS, source.SaveStaticPeers({}));
  EXPECT_EQ(0, Count(kStaticPeerUri));
}

TEST_F(DiscoverDataSourceTest, StorePeersChecksHostAndPort) {
  DiscoverDataSource source;
  std::vector<DhtPeer> peers(5);
  peers[0] = {"10.0.0.5", 9527, 0, true};
  peers[1] = {"10.0.0.6", 80, 0, false};            // port below 1024
  peers[2] = {"evil'); DROP TABLE Device; --", 9527, 0, false};
  peers[3] = {"fe80::1", 9527, 0, false};           // not of this family
  peers[4] = {"10.0.0.5", 9527, 0, false};          // second row: not LAN
  // Only the first and last peers are stored: port 80 is below 1024, a host that is not an address
  // is rejected, and fe80::1 is not of this call's family.
  source.StorePeers("6162", false, peers);
  const char* projection[] = {"info_hash", "peer_host", "peer_port", "peer_is_lan",
                              "peer_is_ipv6"};
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kDHTPeerUri, projection, 5, nullptr, "peer_is_lan DESC"));
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_STREQ("6162", cursor->GetString(0));
  EXPECT_STREQ("10.0.0.5", cursor->GetString(1));
  EXPECT_EQ(9527, cursor->GetInt(2));
  EXPECT_EQ(1, cursor->GetInt(3));
  EXPECT_EQ(0, cursor->GetInt(4));
  ASSERT_TRUE(cursor->MoveToNext());
  EXPECT_EQ(0, cursor->GetInt(3));
  EXPECT_FALSE(cursor->MoveToNext());
}

TEST_F(DiscoverDataSourceTest, BootstrapUrlsAreOnlyTheHostsTheUserNamed) {
  DiscoverDataSource source;
  std::vector<std::string> urls;
  source.GetBootstrapNodes(&urls);
  EXPECT_TRUE(urls.empty()) << "no bootstrap host is preset";

  struct Case {
    std::vector<std::string> hosts;
    err_t result;
    std::vector<std::string> urls;
  } cases[] = {
      {{"dht.example.org", "127.0.0.1:7000"},
       ERR_SUCCESS,
       {"udp://dht.example.org:8848", "udp://127.0.0.1:7000"}},
      // Entries that are not a host with an optional port are left out.
      {{"udp://10.0.0.1:8848", "a b", "host:", "host:0", "host:70000", "host:12x", "[::1]:80",
        "", std::string(254, 'a'), "10.9.0.1"},
       ERR_INVALID_FORMAT,
       {"udp://10.9.0.1:8848"}},
      {{}, ERR_SUCCESS, {}},
  };
  // Each case replaces the whole host list: a host without a port gets :8848, any bad entry makes
  // the result ERR_INVALID_FORMAT while the valid ones are still kept, and an empty list clears
  // every URL.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosts.size());
    EXPECT_EQ(c.result, DiscoverDataSource::SetBootstrapHosts(c.hosts));
    urls.clear();
    source.GetBootstrapNodes(&urls);
    EXPECT_EQ(c.urls, urls);
  }
}

}  // namespace
}  // namespace qn

// The discover server's view of the kernel's settings and database: the
// discover port, the DHT id (Config row "dhtid"), the bootstrap URLs, the
// info hashes (SHA-1 of the account name and of every shared sync's uuid),
// the static peers, and the DHTPeer table where found peers are written.
//
// It keeps two caches that follow the database on the writing thread: the
// hashes of the shared syncs (it observes the Sync table) and the static
// peers (its StaticPeerObserver). Both are read under their own lock, so
// every operation may be called from any thread.
#ifndef QN_LIBEVENT_DISCOVER_DATA_SOURCE_H_
#define QN_LIBEVENT_DISCOVER_DATA_SOURCE_H_

#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentObserver.h"
#include "kernel/libevent/IDiscoverDataSource.h"
#include "kernel/libevent/StaticPeerObserver.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/utils/PeerInput.h"

namespace qn {

class DiscoverDataSource : public IDiscoverDataSource, public ContentObserver {
 public:
  // Port of a bootstrap URL whose entry names none.
  static constexpr int kBootstrapPort = 8848;

  // Empties DHTPeer (found peers are not kept across starts), loads both
  // caches and starts observing the Sync and StaticPeer tables. The content
  // framework must be running.
  DiscoverDataSource();
  ~DiscoverDataSource() override;

  DiscoverDataSource(const DiscoverDataSource&) = delete;
  DiscoverDataSource& operator=(const DiscoverDataSource&) = delete;

  // Longest host name of a bootstrap entry (a DNS name).
  static constexpr size_t kMaxBootstrapHostLength = 253;

  // The bootstrap hosts of this process: each entry a host name or IPv4
  // address, optionally followed by ":" and a port (kBootstrapPort when
  // none). None is preset, so nothing is contacted until the user names a
  // host. Entries that are not of that form are logged and left out
  // (ERR_INVALID_FORMAT; the others are kept). Read by the discover server
  // when it is initialised, so a change counts from the next start.
  static err_t SetBootstrapHosts(const std::vector<std::string>& hosts);
  static std::vector<std::string> GetBootstrapHosts();
  static bool IsValidBootstrapHost(const std::string& entry);

  int GetDiscoverPort() override;
  // The Config row "dhtid" decoded; made from the SHA-1 of the device uuid
  // and stored when there is none (or it does not hold 40 hex digits).
  std::string GetDhtId() override;
  void GetBootstrapNodes(std::vector<std::string>* urls) override;
  void GetInfoHashes(std::vector<std::string>* hashes) override;
  void SetDiscoverPort(int port) override;
  // One insert-or-replace per peer with a valid address and port, in one
  // batch; others are logged and skipped.
  void StorePeers(const std::string& info_hash_text, bool is_ipv6,
                  const std::vector<DhtPeer>& peers) override;
  std::string GetAccountName() override;
  void GetSharedSyncUuids(std::vector<std::string>* uuids) override;
  err_t GetStaticPeers(std::vector<IpPort>* peers) override;
  // Static peers are IPv4 addresses with a valid port; other entries are
  // logged and skipped.
  void AddStaticPeers(const std::vector<IpPort>& peers) override;
  void DeleteStaticPeers(const std::vector<IpPort>& peers) override;
  err_t SaveStaticPeers(const std::vector<IpPort>& peers) override;

  void* GetChangeContext() override { return nullptr; }
  // The Sync table changed: reloads the shared-sync hashes.
  void OnHandleChange(void* context) override;

 private:
  OsMutex mutex_;
  std::vector<std::string> shared_hashes_;
  std::unique_ptr<StaticPeerObserver> static_peers_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DISCOVER_DATA_SOURCE_H_

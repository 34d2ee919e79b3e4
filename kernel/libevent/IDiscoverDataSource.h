// What the discover server learns from the kernel's settings and database,
// and where it writes the peers it finds.
#ifndef QN_LIBEVENT_I_DISCOVER_DATA_SOURCE_H_
#define QN_LIBEVENT_I_DISCOVER_DATA_SOURCE_H_

#include <string>
#include <vector>

#include "kernel/libevent/DhtPeerSet.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/IpPort.h"

namespace qn {

class IDiscoverDataSource {
 public:
  virtual ~IDiscoverDataSource() = default;
  virtual int GetDiscoverPort() = 0;
  // The device's DHT id: 20 raw bytes.
  virtual std::string GetDhtId() = 0;
  // Appends the bootstrap URLs ("udp://host:port").
  virtual void GetBootstrapNodes(std::vector<std::string>* urls) = 0;
  // Appends the 20-byte info hashes: the account's first, then one per
  // shared sync.
  virtual void GetInfoHashes(std::vector<std::string>* hashes) = 0;
  virtual void SetDiscoverPort(int port) = 0;
  // Writes |peers| found under the set named |info_hash_text| into DHTPeer.
  virtual void StorePeers(const std::string& info_hash_text, bool is_ipv6,
                          const std::vector<DhtPeer>& peers) = 0;
  virtual std::string GetAccountName() = 0;
  // Appends the uuid of every shared sync in use.
  virtual void GetSharedSyncUuids(std::vector<std::string>* uuids) = 0;
  // The static peers the user entered; ERR_GENERAL when |peers| is null.
  virtual err_t GetStaticPeers(std::vector<IpPort>* peers) = 0;
  virtual void AddStaticPeers(const std::vector<IpPort>& peers) = 0;
  virtual void DeleteStaticPeers(const std::vector<IpPort>& peers) = 0;
  // Replaces the whole list; ERR_CONTENT unless every write was applied.
  virtual err_t SaveStaticPeers(const std::vector<IpPort>& peers) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_DISCOVER_DATA_SOURCE_H_

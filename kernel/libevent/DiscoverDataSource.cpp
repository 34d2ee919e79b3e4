/*
 * Gives the discovery service its settings and stores what it finds, through the content resolver
 * and Config. Bootstrap hosts live in a process-wide list behind g_bootstrap_mutex. The info
 * hashes are the SHA-1 of the account name plus the SHA-1 of each shared sync entry's uuid;
 * OnHandleChange recomputes them and is the Sync observer registered by the constructor. Found
 * peers go to the DHTPeer table, which each construction empties, and static peers go to the
 * StaticPeer table, both written in batches of operations.
 */
#include "kernel/libevent/DiscoverDataSource.h"

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/libevent/UrlParser.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

// Guards g_bootstrap_hosts, which SetBootstrapHosts replaces and GetBootstrapHosts copies.
OsMutex g_bootstrap_mutex;
// No bootstrap host is preset: the user names one, or the DHT starts only
// from the devices found on the LAN and at static addresses.
std::vector<std::string> g_bootstrap_hosts;

constexpr int kDhtIdHexLength = 40;

// An empty text passes, so callers also check the length.
bool IsHexText(const std::string& text) {
  for (char c : text) {
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

// Whether a static peer may be stored; logs why not.
bool IsStorableStaticPeer(const IpPort& peer) {
  if (!IsValidPort(peer.port)) {
    QN_LOG_WARN("Recv Invalid port(%d)", peer.port);
    return false;
  }
  if (!IsValidPeerAddress(peer.ip, false, nullptr)) {
    QN_LOG_WARN("Invalid static peer address, skipped");
    return false;
  }
  return true;
}

void AddStaticPeerInsert(OperationList* list, const IpPort& peer) {
  InsertOperation* insert = list->NewInsert(kStaticPeerUri, kConflictReplace);
  insert->GetContentValues()->PutString("ip", peer.ip, true);
  insert->GetContentValues()->PutInt("port", peer.port);
}

}  // namespace

DiscoverDataSource::DiscoverDataSource() {
  // Found peers are not kept across starts.
  GetContentResolver()->DeleteWithSelection(kDHTPeerUri, nullptr);
  // Fills shared_hashes_ before the observer is registered, so GetInfoHashes has the shared
  // entries from the start.
  OnHandleChange(nullptr);
  if (!GetContentResolver()->RegisterContentObserver(kSyncUri, false, this)) {
    QN_LOG_ERROR("RegisterContentObserver(Sync) fail");
  }
  static_peers_.reset(new StaticPeerObserver());
}

DiscoverDataSource::~DiscoverDataSource() {
  static_peers_.reset();
  GetContentResolver()->UnregisterContentObserver(kSyncUri, this);
}

// Refused entries are logged and left out, but the valid ones still replace the whole list, and
// the result is then ERR_INVALID_FORMAT. An empty input clears the list.
err_t DiscoverDataSource::SetBootstrapHosts(const std::vector<std::string>& hosts) {
  std::vector<std::string> valid;
  err_t result = ERR_SUCCESS;
  for (const std::string& entry : hosts) {
    if (IsValidBootstrapHost(entry)) {
      valid.push_back(entry);
    } else {
      QN_LOG_WARN("Bootstrap host (%s) refused", entry.c_str());
      result = ERR_INVALID_FORMAT;
    }
  }
  MutexAuto lock(&g_bootstrap_mutex);
  g_bootstrap_hosts = valid;
  return result;
}

bool DiscoverDataSource::IsValidBootstrapHost(const std::string& entry) {
  // Accepts only host or host:port; a scheme is refused because GetBootstrapNodes adds one itself.
  if (entry.find("://") != std::string::npos) return false;
  UrlParser url(entry);
  const std::string& host = url.host();
  if (host.size() > kMaxBootstrapHostLength || !IsValidHostName(host)) return false;
  if (entry.size() == host.size()) return true;  // no port: the default one
  const std::string& port = url.port_string();
  // The port must be 1 to 5 digits with a value from 1 to 65535, so host:0 and host:70000 are both
  // refused.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return url.port() >= 1 && url.port() <= 65535;
}

std::vector<std::string> DiscoverDataSource::GetBootstrapHosts() {
  MutexAuto lock(&g_bootstrap_mutex);
  // Returns a copy, so callers iterate without holding the mutex.
  return g_bootstrap_hosts;
}

int DiscoverDataSource::GetDiscoverPort() { return Config::discover_port(); }

// The id is kept in the Config table as 40 hex characters and returned decoded as 20 bytes. A
// missing or malformed value is rebuilt as the SHA-1 hex of the device uuid.
std::string DiscoverDataSource::GetDhtId() {
  Selection where(" %s = 'dhtid' ", "name");
  std::string value;
  bool found = GetContentResolver()->QueryStringWithSelection(kConfigUri, "value", &value, &where);
  if (!found || value.size() != kDhtIdHexLength || !IsHexText(value)) {
    // With no row, kConflictIgnore leaves standing a row that another thread stored meanwhile. A
    // malformed row needs kConflictReplace to be overwritten.
    int conflict = kConflictIgnore;
    if (found) {
      // A row that does not hold an id would give the node an id of the
      // wrong length: it is replaced.
      QN_LOG_WARN("Config dhtid is malformed, made again");
      conflict = kConflictReplace;
    }
    Sha1Hex(Config::device_uuid(), &value);
    ContentValues values(2);
    values.PutString("name", "dhtid", false);
    values.PutString("value", value, true);
    if (GetContentResolver()->Insert(kConfigUri, values, conflict) < 0) {
      QN_LOG_ERROR("insert myid to TableConfig fialed.");
    }
    // Another thread may have stored one meanwhile: that one counts.
    std::string stored;
    // If the re-read fails or is malformed, the value computed here is used.
    if (GetContentResolver()->QueryStringWithSelection(kConfigUri, "value", &stored, &where) &&
        stored.size() == kDhtIdHexLength && IsHexText(stored)) {
      value = stored;
    }
  }
  std::string id;
  HexDecode(value, &id);
  return id;
}

void DiscoverDataSource::GetBootstrapNodes(std::vector<std::string>* urls) {
  for (const std::string& host : GetBootstrapHosts()) {
    if (UrlParser(host).port_string().empty()) {
      urls->push_back(StringPrintf("udp://%s:%d", host.c_str(), kBootstrapPort));
    } else {
      urls->push_back("udp://" + host);
    }
  }
}

void DiscoverDataSource::GetInfoHashes(std::vector<std::string>* hashes) {
  std::string account_hash;
  // The account hash always comes first, before the hashes of the shared entries.
  Sha1Digest(Config::account_name(), &account_hash);
  hashes->push_back(account_hash);
  MutexAuto lock(&mutex_);
  hashes->insert(hashes->end(), shared_hashes_.begin(), shared_hashes_.end());
}

void DiscoverDataSource::SetDiscoverPort(int port) { Config::set_discover_port(port); }

// Builds one batch of replacing inserts. It skips peers with a bad port or an address that is not
// of the family |is_ipv6| names, and applies nothing when every peer is skipped. A batch result
// other than the operation count is logged.
void DiscoverDataSource::StorePeers(const std::string& info_hash_text, bool is_ipv6,
                                    const std::vector<DhtPeer>& peers) {
  OperationList list;
  for (const DhtPeer& peer : peers) {
    if (!IsValidPort(peer.port)) {
      QN_LOG_WARN("Recv Invalid port(%d)", peer.port);
      continue;
    }
    bool host_is_ipv6 = false;
    if (!IsValidPeerAddress(peer.host, true, &host_is_ipv6) || host_is_ipv6 != is_ipv6) {
      QN_LOG_WARN("Recv Invalid peer address, skipped");
      continue;
    }
    InsertOperation* insert = list.NewInsert(kDHTPeerUri, kConflictReplace);
    ContentValues* values = insert->GetContentValues();
    values->PutString("info_hash", info_hash_text, true);
    values->PutString("peer_host", peer.host, true);
    values->PutInt("peer_port", peer.port);
    values->PutInt("peer_is_lan", peer.is_lan ? 1 : 0);
    values->PutInt("peer_is_ipv6", is_ipv6 ? 1 : 0);
  }
  if (list.GetCount() == 0) return;
  if (GetContentResolver()->ApplyBatch(kContentProviderAuthority, list) != list.GetCount()) {
    QN_LOG_ERROR("Store DHTPeer fail");
  }
}

std::string DiscoverDataSource::GetAccountName() { return Config::account_name(); }

void DiscoverDataSource::GetSharedSyncUuids(std::vector<std::string>* uuids) {
  const char* projection[] = {"uuid"};
  // Only shared entries in normal status give info hashes.
  Selection where(" %s = %d AND %s = %d", "type", TableSync::TYPE_SHARED, "status",
                  TableSync::STATUS_NORMAL);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kSyncUri, projection, 1, &where, nullptr));
  while (cursor && cursor->MoveToNext()) {
    const char* uuid = cursor->GetString(0);
    // Null strings are skipped.
    if (uuid != nullptr) uuids->push_back(uuid);
  }
}

err_t DiscoverDataSource::GetStaticPeers(std::vector<IpPort>* peers) {
  if (peers == nullptr) return ERR_GENERAL;
  // |peers| is cleared first, so earlier contents never mix with the observer's list.
  peers->clear();
  static_peers_->GetStaticPeers(peers);
  return ERR_SUCCESS;
}

void DiscoverDataSource::AddStaticPeers(const std::vector<IpPort>& peers) {
  OperationList list;
  for (const IpPort& peer : peers) {
    if (IsStorableStaticPeer(peer)) AddStaticPeerInsert(&list, peer);
  }
  if (list.GetCount() > 0 &&
      GetContentResolver()->ApplyBatch(kContentProviderAuthority, list) != list.GetCount()) {
    QN_LOG_ERROR("Add StaticPeer fail");
  }
}

// Peers with an invalid port are skipped. Each delete matches ip and port, with the ip bound as a
// parameter, and the batch result is not checked.
void DiscoverDataSource::DeleteStaticPeers(const std::vector<IpPort>& peers) {
  OperationList list;
  for (const IpPort& peer : peers) {
    if (!IsValidPort(peer.port)) {
      QN_LOG_WARN("Recv Invalid port(%d)", peer.port);
      continue;
    }
    Selection where("%s = ? AND %s = %d", "ip", "port", peer.port);
    where.BindString(peer.ip);
    list.NewDeleteWithSelection(kStaticPeerUri, where);
  }
  if (list.GetCount() > 0) GetContentResolver()->ApplyBatch(kContentProviderAuthority, list);
}

err_t DiscoverDataSource::SaveStaticPeers(const std::vector<IpPort>& peers) {
  OperationList list;
  // The delete and the inserts go in one batch, so the table is replaced by the storable peers in
  // a single apply.
  list.NewDelete(kStaticPeerUri, nullptr);
  // Counts only the inserts; a peer that cannot be stored is logged and left out.
  int expected = 0;
  for (const IpPort& peer : peers) {
    if (!IsStorableStaticPeer(peer)) continue;
    AddStaticPeerInsert(&list, peer);
    ++expected;
  }
  int applied = GetContentResolver()->ApplyBatch(kContentProviderAuthority, list);
  // The delete counts the rows it removed, which may be none.
  if (applied < 0 || applied < expected) return ERR_CONTENT;
  return ERR_SUCCESS;
}

// The hashes are computed outside the lock and swapped in under it, so GetInfoHashes sees either
// the old list or the new one, never a partial one.
void DiscoverDataSource::OnHandleChange(void* /*context*/) {
  std::vector<std::string> uuids;
  GetSharedSyncUuids(&uuids);
  std::vector<std::string> hashes;
  for (const std::string& uuid : uuids) {
    std::string digest;
    Sha1Digest(uuid, &digest);
    hashes.push_back(digest);
  }
  MutexAuto lock(&mutex_);
  shared_hashes_.swap(hashes);
}

}  // namespace qn

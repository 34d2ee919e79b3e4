/*
 * Turns changes to peer records into requests for the discovery server and into tree rescans. One
 * process-wide atomic pointer holds the registered eraser. Each erase function builds a
 * MsgDiscoverPeerEraseRequest and passes it through Erase, which logs and drops it while no eraser
 * is set. IssueDiscoverPeerEraseByDevice and IssueRefreshWithSyncId first read rows through the
 * content resolver.
 */
#include "kernel/utils/PeerHooks.h"

#include <atomic>
#include <memory>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

namespace {

// Atomic so that registration and issuing may run on different threads; only the pointer itself is
// atomic.
std::atomic<IDiscoverPeerEraser*> g_eraser{nullptr};

void Erase(const MsgDiscoverPeerEraseRequest& request) {
  IDiscoverPeerEraser* eraser = g_eraser.load();
  if (eraser == nullptr) {
    QN_LOG_INFO("Discover server has not startup, erase dropped.");
    return;
  }
  eraser->ErasePeer(request);
}

}  // namespace

void SetDiscoverPeerEraser(IDiscoverPeerEraser* eraser) { g_eraser.store(eraser); }

void IssueDiscoverPeerErase(const char* text) {
  MsgDiscoverPeerEraseRequest request;
  std::string hash;
  // A null text is hashed as the empty string, so the request still goes out.
  Sha1Hex(text != nullptr ? text : "", &hash);
  request.set_info_hash_hex(hash);
  request.set_erase_all(true);
  Erase(request);
}

void IssueDiscoverPeerEraseByDevice(int device_id, int route_port) {
  MsgDiscoverPeerEraseRequest request;
  std::string hash;
  Sha1Hex(Config::account_name(), &hash);
  request.set_info_hash_hex(hash);
  request.set_erase_all(false);
  // Read below by index: column 0 is ip, column 1 is is_ipv6.
  const char* projection[] = {"ip", "is_ipv6"};
  Selection where("%s = %d", "device_id", device_id);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kDeviceIPUri, projection, 2, &where, nullptr));
  while (cursor->MoveToNext()) {
    const char* ip = cursor->GetString(0);
    // Rows without an address are skipped; if every row is skipped, the request still goes out
    // with no peers and erase_all false.
    if (ip == nullptr) continue;
    MsgUri* uri = request.add_peers();
    uri->set_host(ip);
    uri->set_port(route_port);
    uri->set_is_ipv6(cursor->GetBool(1));
  }
  Erase(request);
}

void IssueRefreshWithSyncId(int sync_id) {
  const char* projection[] = {"id"};
  Selection where("%s = %d AND %s = %d", "sync_id", sync_id, "status", TableTree::STATUS_NORMAL);
  std::vector<int> ids;
  {
    std::unique_ptr<ICursor2> cursor(
        GetContentResolver()->QueryWithSelection(kTreeUri, projection, 1, &where, nullptr));
    while (cursor->MoveToNext()) ids.push_back(cursor->GetInt(0));
  }
  for (int id : ids) IssueRefresh(id);
}

}  // namespace qn

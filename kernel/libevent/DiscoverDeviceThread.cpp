/*
 * Runs one nearby-device probe on its own thread. Run reads the static peers and every address in
 * the DHTPeer table, sends each address a device-description request through IssueRequests, and
 * appends each new valid answer to devices_ under mutex_. Other threads read copies of that list
 * through devices() and device() and poll done(), which is set only after the request batch is
 * gone. Abort only raises a flag that Run and the requests check, and the destructor both aborts
 * and joins, so ending a probe means destroying it.
 */
#include "kernel/libevent/DiscoverDeviceThread.h"

#include <memory>
#include <string>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/database/SyncStore.h"
#include "kernel/libevent/IssueDeviceMetaReq.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/IssueRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

struct KnownDevice {
  int id = -1;
  bool is_mine = false;
};

// The Device row of |uuid|: its id (-1 when there is none) and whether it is
// a device of this account. That flag is set only by a device-information
// exchange encrypted with the account key, so it, and not anything a plain
// answer says, tells a device of this account.
KnownDevice DeviceByUuid(const std::string& uuid) {
  KnownDevice known;
  Selection where("%s = ?", "uuid");
  where.BindString(uuid);
  const char* projection[] = {"id", "is_mine"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 2, &where, nullptr));
  // Only the first matching row is read; with no row, id stays -1 and is_mine false.
  if (cursor && cursor->MoveToNext()) {
    known.id = cursor->GetInt(0);
    known.is_mine = cursor->GetInt(1) != 0;
  }
  return known;
}

}  // namespace

DiscoverDeviceThread::DiscoverDeviceThread(int sync_id, int probe_id,
                                           StaticPeerSource static_peers, int timeout_ms)
    : OsThread("DiscoverDeivce"),
      sync_id_(sync_id),
      probe_id_(probe_id),
      static_peers_(std::move(static_peers)),
      timeout_ms_(timeout_ms),
      abortion_(this) {}

DiscoverDeviceThread::~DiscoverDeviceThread() {
  Abort();
  Join();
}

bool DiscoverDeviceThread::Abort() {
  aborted_.store(true);
  return true;
}

std::vector<DiscoveredDevice> DiscoverDeviceThread::devices() {
  MutexAuto lock(&mutex_);
  return devices_;
}

bool DiscoverDeviceThread::device(int index, DiscoveredDevice* out) {
  MutexAuto lock(&mutex_);
  if (index < 0 || index >= static_cast<int>(devices_.size())) return false;
  *out = devices_[index];
  return true;
}

int DiscoverDeviceThread::Run() {
  std::vector<IpPort> static_peers;
  // A failing source gives no static peers rather than stopping the probe.
  if (static_peers_ && static_peers_(&static_peers) != ERR_SUCCESS) static_peers.clear();

  {
    IssueRequests<IssueDeviceMetaReq> requests(timeout_ms_, &abortion_);
    const char* projection[] = {"peer_host", "peer_port", "peer_is_ipv6"};
    {
      std::unique_ptr<ICursor2> cursor(
          GetContentResolver()->QueryWithSelection(kDHTPeerUri, projection, 3, nullptr, nullptr));
      while (cursor && cursor->MoveToNext()) {
        const char* host = cursor->GetString(0);
        // Rows without a host are skipped; port and family are used as stored.
        if (host == nullptr) continue;
        requests.IssueRequest(
            std::make_unique<IssueDeviceMetaReq>(host, cursor->GetInt(1), cursor->GetInt(2) != 0));
      }
    }
    // Read once per probe, not once per answer.
    const std::string own_uuid = Config::device_uuid();
    const int own_discover_port = Config::discover_port();

    // Ends on abort, or when RecvNextResponse has nothing left to give and returns null.
    while (!IsAborted()) {
      IssueDeviceMetaReq* answered = requests.RecvNextResponse();
      if (answered == nullptr) break;
      if (answered->error() != ERR_SUCCESS) {
        QN_LOG_WARN("DeviceMetaRequest fail : %s", ErrorText(answered->error()));
        continue;
      }
      const MsgDeviceMetaResponse& answer = answered->answer();
      const MsgDevice& device = answer.device();
      // The record must describe the device that answered.
      if (!IsValidUuid(device.uuid()) || device.uuid() != answered->responder_uuid()) continue;
      // An answer from this device itself is left out.
      if (device.uuid() == own_uuid) continue;
      bool known = false;
      {
        MutexAuto lock(&mutex_);
        for (const DiscoveredDevice& found : devices_) {
          if (found.uuid == device.uuid()) known = true;
        }
      }
      if (known) continue;

      DiscoveredDevice found;
      found.name = device.name();
      found.uuid = device.uuid();
      found.ip = answered->host();
      found.route_port = device.route_port();
      found.data_port = device.data_port();
      found.type = MsgDeviceTypeToApiDeviceType(device.type());
      const KnownDevice row = DeviceByUuid(device.uuid());
      found.is_mine = row.is_mine;
      found.is_ipv6 = answered->is_ipv6();
      int perm = 0;
      // Shared means the device has a Device row and a sharing permission for this probe's sync
      // other than PERM_DISCONNECT; an unknown device or a failed lookup counts as not shared.
      found.is_shared = row.id != -1 &&
                        GetShareSyncPerm(row.id, sync_id_, &perm) == ERR_SUCCESS &&
                        perm != TableSync::PERM_DISCONNECT;
      found.discover_port = own_discover_port;
      for (const IpPort& peer : static_peers) {
        if (peer.ip == found.ip) {
          found.discover_port = peer.port;
          found.is_static = true;
          break;
        }
      }
      {
        MutexAuto lock(&mutex_);
        // The id is the entry's position in devices_, so it matches the index that device() takes.
        found.id = static_cast<int>(devices_.size());
        devices_.push_back(found);
      }
      // A device of this account is stored already, and its record and
      // addresses change only through the encrypted exchange; the plain
      // answer is not stored.
    }
  }
  // Set after the request batch is destroyed, so done() being true means Run will add no more
  // devices.
  done_.store(true);
  return 0;
}

}  // namespace qn

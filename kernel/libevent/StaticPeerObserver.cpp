/*
 * Keeps a mutex-guarded copy of the static peer rows. The constructor loads them once, then
 * registers for change notices. Each notice rebuilds the list without the lock and swaps it in,
 * and readers copy it under the lock.
 */
#include "kernel/libevent/StaticPeerObserver.h"

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/utils/Log.h"

namespace qn {

StaticPeerObserver::StaticPeerObserver() {
  // Loading comes before registering, so the list is filled even when registration fails.
  OnHandleChange(nullptr);
  if (!GetContentResolver()->RegisterContentObserver(kStaticPeerUri, false, this)) {
    QN_LOG_ERROR("RegisterContentObserver(StaticPeer) fail");
  }
}

StaticPeerObserver::~StaticPeerObserver() {
  GetContentResolver()->UnregisterContentObserver(kStaticPeerUri, this);
}

void StaticPeerObserver::GetStaticPeers(std::vector<IpPort>* peers) {
  MutexAuto lock(&mutex_);
  *peers = peers_;
}

void StaticPeerObserver::OnHandleChange(void* /*context*/) {
  const char* projection[] = {"ip", "port"};
  std::vector<IpPort> loaded;
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kStaticPeerUri, projection, 2, nullptr, nullptr));
  while (cursor && cursor->MoveToNext()) {
    const char* ip = cursor->GetString(0);
    IpPort peer;
    peer.ip = ip != nullptr ? ip : "";
    peer.port = cursor->GetInt(1);
    loaded.push_back(peer);
  }
  // Only the swap holds the lock, so a slow query never blocks readers.
  MutexAuto lock(&mutex_);
  peers_.swap(loaded);
}

}  // namespace qn

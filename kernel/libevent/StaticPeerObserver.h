// The cached list of static peers: the StaticPeer rows, reloaded whenever the
// table changes.
#ifndef QN_LIBEVENT_STATIC_PEER_OBSERVER_H_
#define QN_LIBEVENT_STATIC_PEER_OBSERVER_H_

#include <vector>

#include "kernel/database/ContentObserver.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/utils/IpPort.h"

namespace qn {

class StaticPeerObserver : public ContentObserver {
 public:
  // Loads the rows and observes the table.
  StaticPeerObserver();
  // Stops observing.
  ~StaticPeerObserver() override;

  StaticPeerObserver(const StaticPeerObserver&) = delete;
  StaticPeerObserver& operator=(const StaticPeerObserver&) = delete;

  // Replaces |peers| with the cached list.
  void GetStaticPeers(std::vector<IpPort>* peers);

  void* GetChangeContext() override { return nullptr; }
  // Reloads every row, on the thread that committed.
  void OnHandleChange(void* context) override;

 private:
  OsMutex mutex_;
  std::vector<IpPort> peers_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_STATIC_PEER_OBSERVER_H_

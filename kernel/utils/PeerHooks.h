// Requests that the persistence of peer records makes of the kernel's higher
// levels: the discovery server forgets peers, and the trees of a sync are
// rescanned. The discovery server registers itself when it starts; until
// then an erase request is logged and dropped.
#ifndef QN_UTILS_PEER_HOOKS_H_
#define QN_UTILS_PEER_HOOKS_H_

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

// The discovery server's removal of peers found under one info hash
// (implemented by qn::DiscoverServer).
class IDiscoverPeerEraser {
 public:
  virtual ~IDiscoverPeerEraser() = default;
  // Hands the request to the server's loop.
  virtual void ErasePeer(const MsgDiscoverPeerEraseRequest& request) = 0;
};

// Installs |eraser| (null: back to "not started"); the discover server
// registers itself when it starts and unregisters when it stops. It must
// outlive its registration.
void SetDiscoverPeerEraser(IDiscoverPeerEraser* eraser);

// Every peer found under the SHA-1 hex of |text|.
void IssueDiscoverPeerErase(const char* text);
// The addresses of one device (each DeviceIP row with |route_port|) under the
// account's hash.
void IssueDiscoverPeerEraseByDevice(int device_id, int route_port);

// A rescan of every normal tree of the sync (qn::IssueRefresh per tree).
void IssueRefreshWithSyncId(int sync_id);

}  // namespace qn

#endif  // QN_UTILS_PEER_HOOKS_H_

// A worker of the outer pool ("inproc://outer_backend", two of them):
// answers every request that a peer device sends to the route port, one
// handler per request code (FileRequestHandlers.h, DeviceRequestHandlers.h).
// Each handler gets the request's PeerOrigin as its context. A request whose
// body arrived encrypted with the account key binds the address it came from
// to the sending device (PeerAddressStore.h).
#ifndef QN_WORKER_OUTER_WORKER_H_
#define QN_WORKER_OUTER_WORKER_H_

#include "kernel/utils/InnerRequests.h"
#include "kernel/worker/Worker.h"

namespace qn {

class OuterWorker : public Worker {
 public:
  OuterWorker();

 protected:
  err_t Initialize() override { return ConnectSockets(kOuterBackendUri); }
  void HandleOneMessage() override;
};

}  // namespace qn

#endif  // QN_WORKER_OUTER_WORKER_H_

// A worker of the sync pool ("inproc://sync_backend", four of them): syncs
// one pair of trees per request. Its handler of MC_SYNC_REQUEST comes with
// the pair sync; until then a request is answered with an error, which
// still frees the local tree in the router.
#ifndef QN_WORKER_SYNC_WORKER_H_
#define QN_WORKER_SYNC_WORKER_H_

#include "kernel/utils/InnerRequests.h"
#include "kernel/worker/Worker.h"

namespace qn {

class SyncWorker : public Worker {
 public:
  SyncWorker() : Worker("SyncWorker") {}

 protected:
  err_t Initialize() override { return ConnectSockets(kSyncBackendUri); }
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_WORKER_H_

// A worker of the outer pool ("inproc://outer_backend", two of them):
// answers the requests of peer devices. Its handlers come with those
// requests; until then a peer is answered with an error.
#ifndef QN_WORKER_OUTER_WORKER_H_
#define QN_WORKER_OUTER_WORKER_H_

#include "kernel/utils/InnerRequests.h"
#include "kernel/worker/Worker.h"

namespace qn {

class OuterWorker : public Worker {
 public:
  OuterWorker() : Worker("OuterWorker") {}

 protected:
  err_t Initialize() override { return ConnectSockets(kOuterBackendUri); }
};

}  // namespace qn

#endif  // QN_WORKER_OUTER_WORKER_H_

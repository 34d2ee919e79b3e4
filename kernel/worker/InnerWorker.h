// A worker of the inner pool ("inproc://inner_backend", two of them): does
// the kernel's own background jobs. Its handlers come with those jobs; until
// then a job is answered with an error, which the router drops.
#ifndef QN_WORKER_INNER_WORKER_H_
#define QN_WORKER_INNER_WORKER_H_

#include "kernel/utils/InnerRequests.h"
#include "kernel/worker/Worker.h"

namespace qn {

class InnerWorker : public Worker {
 public:
  InnerWorker() : Worker("InnerWorker") {}

 protected:
  err_t Initialize() override { return ConnectSockets(kInnerBackendUri); }
};

}  // namespace qn

#endif  // QN_WORKER_INNER_WORKER_H_

// A worker of the inner pool ("inproc://inner_backend", two of them): does
// the kernel's own background jobs. The change monitor's reports become row
// changes here; the user interface's monitor report is answered at once.
#ifndef QN_WORKER_INNER_WORKER_H_
#define QN_WORKER_INNER_WORKER_H_

#include "kernel.pb.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/MessageHandler.h"
#include "kernel/worker/Worker.h"

namespace qn {

// MC_REPORT_UI_MONITOR_REQUEST: nothing to do but answer.
class ReportUiMonitorHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;
};

class InnerWorker : public Worker {
 public:
  InnerWorker();

 protected:
  err_t Initialize() override { return ConnectSockets(kInnerBackendUri); }
};

}  // namespace qn

#endif  // QN_WORKER_INNER_WORKER_H_

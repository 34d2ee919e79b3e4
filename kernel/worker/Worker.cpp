#include "kernel/worker/Worker.h"

#include <errno.h>
#include <zmq.h>

#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqIdentify.h"

namespace qn {

Worker::Worker(const char* name)
    : OsThread(name), req_(*GetGlobalContext(), ZMQ_REQ, 0), sub_(*GetGlobalContext(), ZMQ_SUB, 0) {}

Worker::~Worker() = default;

void Worker::AddHandler(MsgCode code, MessageHandler* handler) {
  owned_handlers_.emplace_back(handler);
  handlers_[code] = handler;
}

err_t Worker::ConnectSockets(const char* backend) {
  (void)req_.Connect(backend);  // see the header
  (void)sub_.Connect(kExitUri);
  return ERR_SUCCESS;
}

err_t Worker::Startup() {
  err_t error = Initialize();
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Initialize fail : %s", ErrorText(error));
    return error;
  }
  if (OsThread::Startup() != 0) {
    QN_LOG_ERROR("Start thread fail");
    return ERR_OS_THREAD;
  }
  return ERR_SUCCESS;
}

int Worker::Run() {
  ZmqIdentify ready(kReadyMsg);
  if (ready.SendTo(req_, 0) != ERR_SUCCESS) return 1;  // logged; the router never hears of us
  for (;;) {
    zmq_pollitem_t items[2] = {{req_.handle(), 0, ZMQ_POLLIN, 0},
                               {sub_.handle(), 0, ZMQ_POLLIN, 0}};
    if (zmq_poll(items, 2, -1) < 0) {
      if (zmq_errno() == ETERM) return 0;  // the context is going
      continue;
    }
    if (items[0].revents & ZMQ_POLLIN) HandleOneMessage();
    if (items[1].revents & ZMQ_POLLIN) break;
  }
  return 0;
}

void Worker::HandleOneMessage() {
  MessageContainer container(&handlers_, true);
  // A failure is answered with an error reply and logged there; the worker
  // goes on with the next request.
  (void)container.HandleSingleRequestOrError(req_, this);
}

}  // namespace qn

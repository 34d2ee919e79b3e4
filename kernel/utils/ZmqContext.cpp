/*
 * Wraps one libzmq context and keeps a single process-wide instance in a plain pointer.
 * InitGlobalContext creates it once; CleanupGlobalContext deletes it and resets the pointer to
 * null, so Init may run again afterwards.
 */
#include "kernel/utils/ZmqContext.h"

#include <zmq.h>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {
ZmqContext* g_context = nullptr;
}  // namespace

ZmqContext::ZmqContext() : context_(zmq_ctx_new()) {
  if (context_ == nullptr) QN_LOG_ERROR("zmq_ctx_new() fail : %s", zmq_strerror(zmq_errno()));
}

ZmqContext::~ZmqContext() {
  if (context_ == nullptr) return;
  // zmq_ctx_term is retried only when a signal interrupted it; any other failure ends the loop.
  while (zmq_ctx_term(context_) != 0 && zmq_errno() == EINTR) {
  }
}

err_t ZmqContext::SetOption(int option, int value) {
  if (zmq_ctx_set(context_, option, value) != 0) {
    QN_LOG_ERROR("zmq_ctx_set(%d) fail : %s", option, zmq_strerror(zmq_errno()));
    return ERR_ZMQ;
  }
  return ERR_SUCCESS;
}

void InitGlobalContext() {
  if (g_context != nullptr) return;
  g_context = new ZmqContext();
  // Logs its failure; the context still works with libzmq's default.
  (void)g_context->SetOption(ZMQ_IO_THREADS, 4);
}

ZmqContext* GetGlobalContext() { return g_context; }

void CleanupGlobalContext() {
  delete g_context;
  g_context = nullptr;
}

}  // namespace qn

// The ZeroMQ context and the process-wide context of the kernel.
#ifndef QN_UTILS_ZMQ_CONTEXT_H_
#define QN_UTILS_ZMQ_CONTEXT_H_

#include "kernel/utils/ErrorCode.h"

namespace qn {

class ZmqContext {
 public:
  // A new context (zmq_ctx_new).
  ZmqContext();
  // Waits until every socket of the context is closed and its linger ran out.
  ~ZmqContext();

  ZmqContext(const ZmqContext&) = delete;
  ZmqContext& operator=(const ZmqContext&) = delete;

  // Sets a context option (ZMQ_IO_THREADS ...); ERR_SUCCESS or ERR_ZMQ.
  err_t SetOption(int option, int value);

  void* handle() const { return context_; }

 private:
  void* context_;
};

// Creates the process-wide context with 4 I/O threads when there is none.
void InitGlobalContext();
// The process-wide context; null before InitGlobalContext and after cleanup.
ZmqContext* GetGlobalContext();
// Destroys the process-wide context, when there is one.
void CleanupGlobalContext();

}  // namespace qn

#endif  // QN_UTILS_ZMQ_CONTEXT_H_

// A kernel thread that serves one kind of request behind the router. The
// worker connects a REQ socket to its pool's backend endpoint, tells the
// router once that it is ready, and then answers one request at a time
// through its table of message handlers; each reply also tells the router
// that the worker is free again. An empty message on the kernel's exit
// broadcast ends the thread after the request in hand is finished.
//
// Kinds (thread name, backend, count): refresh ("RefreshWorker",
// "inproc://refresh_backend", 1), sync ("SyncWorker", "inproc://sync_backend",
// 4), outer ("OuterWorker", "inproc://outer_backend", 2), inner
// ("InnerWorker", "inproc://inner_backend", 2).
#ifndef QN_WORKER_WORKER_H_
#define QN_WORKER_WORKER_H_

#include <memory>
#include <string>
#include <vector>

#include "kernel/platform/OsThread.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/MessageContainer.h"
#include "kernel/utils/MessageHandler.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

class Worker : public OsThread {
 public:
  // The worker's sockets on the process-wide context, which must exist.
  explicit Worker(const char* name);
  // Deletes every handler and closes the sockets; the thread must have
  // ended.
  ~Worker() override;

  // Initialize (its error is logged "Initialize fail : %s" and returned),
  // then the thread; ERR_OS_THREAD when the thread cannot start.
  err_t Startup();

  // Sends the ready report, then serves requests until the exit broadcast.
  int Run() override;

 protected:
  // Reads one request and has its handler answer; a request that cannot be
  // read, names no handler, or whose handler fails gets an error reply.
  virtual void HandleOneMessage();
  // Connects the REQ socket to the pool's backend and the SUB socket to
  // "inproc://exit".
  virtual err_t Initialize() = 0;

  // What every kind's Initialize does: the REQ socket to |backend|, the SUB
  // socket to the exit broadcast. Unchecked, as a connect to an in-process
  // name does not fail once the context exists. ERR_SUCCESS.
  err_t ConnectSockets(const char* backend);
  // Adds the handler of |code|; the worker owns it.
  void AddHandler(MsgCode code, MessageHandler* handler);

  ZmqSocket& req() { return req_; }
  ZmqSocket& sub() { return sub_; }
  const MessageHandlerMap& handlers() const { return handlers_; }

 private:
  ZmqSocket req_;
  ZmqSocket sub_;
  std::vector<std::unique_ptr<MessageHandler>> owned_handlers_;
  MessageHandlerMap handlers_;
};

}  // namespace qn

#endif  // QN_WORKER_WORKER_H_

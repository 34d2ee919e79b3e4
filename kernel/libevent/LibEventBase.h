// An event-loop thread over libevent: it owns an event base and a DNS base,
// starts and stops its services on its own thread and runs functions that
// other threads hand to it.
#ifndef QN_LIBEVENT_LIB_EVENT_BASE_H_
#define QN_LIBEVENT_LIB_EVENT_BASE_H_

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/libevent/ILibEventBase.h"
#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/platform/IRunnable.h"
#include "kernel/platform/OsEvent.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/OsRunnableThread.h"

namespace qn {

class UserEvent;

// Switches libevent's locking to pthreads; once per process, before any
// event base is made. Every loop calls it; code that makes a base of its own
// calls it first. 0, or -1 when libevent refuses.
int InitLibEventThreads();

class LibEventBase : public ILibEventBase, public IRunnable, public IUserEventDelegate {
 public:
  LibEventBase();
  // Does not stop a running loop.
  ~LibEventBase() override;

  LibEventBase(const LibEventBase&) = delete;
  LibEventBase& operator=(const LibEventBase&) = delete;

  void RegisterVirtualServer(ILibEventVirtualServer* server) override;
  void UnregisterVirtualServer(ILibEventVirtualServer* server) override;
  err_t Startup() override;
  void Shutdown() override;
  err_t DispatchSync(err_t (*fn)(void*), void* arg) override;
  void DispatchAsync(void (*fn)(void*), void* arg, const timeval* delay,
                     void (*drop)(void*)) override;
  event_base* GetBase() override { return base_.load(); }
  evdns_base* GetDnsBase() override { return dns_base_.load(); }

  // The loop thread.
  int Run() override;
  // The dispatch event: runs the queued DispatchSync calls.
  void OnUserEvent(UserEvent* event, short kinds) override;

  // A name server (IPv4 or IPv6 address text) that every loop started
  // afterwards adds to the system's resolver configuration; empty, the
  // default, adds none.
  static void SetExtraNameserver(const std::string& address);
  static std::string GetExtraNameserver();

  class SyncBlock;
  class AsyncBlock;

 private:
  err_t SetUp();
  void TearDown();
  void RunPendingBlocks();
  static void StopStep(void* self);
  static void RunAsyncBlock(evutil_socket_t socket, short kinds, void* block);

  OsMutex dispatch_mutex_;
  std::atomic<event_base*> base_{nullptr};
  std::atomic<evdns_base*> dns_base_{nullptr};
  std::unique_ptr<OsRunnableThread> thread_;
  std::unique_ptr<OsEvent> ready_;
  err_t setup_result_ = ERR_SUCCESS;
  UserEvent* user_event_ = nullptr;
  std::deque<std::shared_ptr<SyncBlock>> pending_;
  // Queued DispatchAsync calls, by the address that event_base_once carries.
  std::unordered_map<AsyncBlock*, std::unique_ptr<AsyncBlock>> async_blocks_;
  std::vector<ILibEventVirtualServer*> servers_;
};

// The main loop (transfer server, discovery, reporters) and the task loop
// (history recorder, transfer lists).
ILibEventBase* GetEventBase();
ILibEventBase* GetTaskEventBase();

}  // namespace qn

#endif  // QN_LIBEVENT_LIB_EVENT_BASE_H_

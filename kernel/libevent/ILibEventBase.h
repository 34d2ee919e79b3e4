// An event-loop thread and the services that it starts and stops.
#ifndef QN_LIBEVENT_I_LIB_EVENT_BASE_H_
#define QN_LIBEVENT_I_LIB_EVENT_BASE_H_

#include "kernel/utils/ErrorCode.h"

struct event_base;
struct evdns_base;
struct timeval;

namespace qn {

class ILibEventBase;

// A service hosted by a loop: started on the loop thread once the loop is set
// up, shut down on it after the loop has been broken.
class ILibEventVirtualServer {
 public:
  virtual ~ILibEventVirtualServer() = default;
  virtual err_t Startup(ILibEventBase* loop) = 0;
  virtual err_t Shutdown(ILibEventBase* loop) = 0;
};

class ILibEventBase {
 public:
  virtual ~ILibEventBase() = default;
  // Adds |server| unless it is listed already. Only while the loop is
  // stopped.
  virtual void RegisterVirtualServer(ILibEventVirtualServer* server) = 0;
  // Removes |server| when listed. Only while the loop is stopped.
  virtual void UnregisterVirtualServer(ILibEventVirtualServer* server) = 0;
  // Starts the loop thread; returns once the loop is ready and every
  // server's Startup has run on it, or with the error that stopped the set-up.
  virtual err_t Startup() = 0;
  // Stops the loop and joins its thread.
  virtual void Shutdown() = 0;
  // Runs fn(arg) on the loop thread and answers its result; the caller waits.
  // ERR_LIBEVENT at once while the loop is not running. Never from the loop
  // thread.
  virtual err_t DispatchSync(err_t (*fn)(void*), void* arg) = 0;
  // Runs fn(arg) on the loop thread after |delay| (null: as soon as the loop
  // gets to it); returns at once. Dropped while the loop is not running, and
  // when the loop stops before the call is due. A call that owns |arg| names
  // |drop| (DeleteArg<T> for a plain new'd T): the loop calls drop(arg) in
  // place of fn(arg) whenever it drops the call, so the argument is freed
  // either way. Null |drop|: |arg| is the caller's to keep alive and free.
  virtual void DispatchAsync(void (*fn)(void*), void* arg, const timeval* delay,
                             void (*drop)(void*)) = 0;
  // The loop's event base and DNS base; null while it is not running.
  virtual event_base* GetBase() = 0;
  virtual evdns_base* GetDnsBase() = 0;
};

// The |drop| of a DispatchAsync call whose argument is a new'd T.
template <typename T>
void DeleteArg(void* arg) {
  delete static_cast<T*>(arg);
}

}  // namespace qn

#endif  // QN_LIBEVENT_I_LIB_EVENT_BASE_H_

// The kernel's message broker: one thread that owns the TCP route port on
// which peer devices send their requests, and the in-process endpoints
// through which kernel threads hand work to the four worker pools (outer,
// inner, refresh, sync). It gives every request to the worker of the
// matching kind that became ready most recently, carries each reply back to
// the socket that asked, and merges refresh and sync requests so that at
// most one refresh runs per tree and at most one sync per local tree. It
// also answers three commands on "inproc://router_cmd": start the route,
// shut it down, move it to another port.
//
// Lifecycle: construct (sockets open, nothing bound) after the process-wide
// ZeroMQ context exists; Startup binds and starts the thread; an empty
// message published on "inproc://exit" ends the loop; Shutdown joins it;
// deletion closes every socket. While the thread runs the router registers
// its issuer with qn::SetSyncIssuer, so that the tree and sync code's
// requests reach the workers, and issues the sync requests that the pair
// lock set kept while their pair was held (qn::SetKeptSyncIssuer).
//
// Only the router thread touches the sockets and tables once it runs; other
// threads reach it only through its endpoints. The router never waits for a
// worker: a worker that hangs or has gone only takes itself out of service.
#ifndef QN_ROUTER_H_
#define QN_ROUTER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <vector>

#include "kernel/platform/OsThread.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/MessageContainer.h"
#include "kernel/utils/ZmqIdentify.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

// The route port tried first at every start.
constexpr int kDefaultRoutePort = 9527;

class Router : public OsThread {
 public:
  // States of a tree in the refresh table and of a local tree's sync status.
  enum { kIdle = 1, kRunning = 2, kPending = 3 };

  // The syncs of one local tree: its state and the remote trees waiting,
  // each with the OR of the is_manual flags merged into it.
  struct SyncStatus {
    int state = kIdle;
    std::map<int32_t, bool> pending;
  };

  // Takes the process-wide context, which must exist. |first_route_port|:
  // the port the route tries first (the built-in default; tests pick a free
  // one).
  explicit Router(int first_route_port = kDefaultRoutePort);
  ~Router() override;

  // BindSockets, then the thread; ERR_OS_THREAD when the thread cannot start.
  err_t Startup();
  // Waits for the thread to end (the kernel publishes its exit message
  // first) and withdraws the issuer.
  void Shutdown();

  // The outer fronter. After Startup they run only on the router thread,
  // through the commands.
  // Binds "tcp://*:<port>", trying the first route port, then ports the
  // system offers while the port is in use. A port other than the stored
  // route port is saved and becomes the route port. ERR_SUCCESS when a route
  // exists already; ERR_OS_SOCKET when no free port can be had; else the bind
  // error.
  err_t RouteStartup();
  // Closes the outer fronter.
  void RouteShutdown();
  // Moves the route to |port|: the new socket replaces the outer fronter
  // (also while the route is down) only once it is bound; on failure the
  // current one stays and the bind error is returned.
  err_t SetOuterFronterPort(int port);

  int Run() override;

 private:
  typedef std::shared_ptr<ZmqIdentify> Identity;
  typedef std::vector<Identity> ReadyList;

  // RouteStartup (its failure is logged and the kernel starts without a
  // route), then the in-process endpoints.
  void BindSockets();

  void HandleOuterFronter();
  void HandleOuterBackend();
  void HandleInnerFronter();
  void HandleInnerPullFronter();
  void HandleInnerBackend();
  void HandleRefreshFronter();
  void HandleRefreshBackend();
  void HandleSyncFronter();
  void HandleSyncBackend();
  void HandleCommand();

  // Takes the last ready worker of |ready| and sends its envelope (more
  // follows) on |backend|; a worker that has gone is dropped and the next
  // one tried. Null when none is left.
  Identity SendToLastReady(ReadyList* ready, const ZmqSocket& backend);
  // Worker envelope, empty requester envelope, then |request|. False when
  // the worker has gone.
  bool SendToWorker(const ZmqSocket& backend, ZmqIdentify& worker, const Message& request);
  // Gives |request| to an idle refresh worker (true) or reports that none is
  // left (false).
  bool DispatchRefresh(const RefreshRequest& request);
  bool DispatchSync(const SyncRequest& request);
  // After a refresh worker became free: the last pending request, or the
  // worker goes to the ready list.
  void RefreshWorkerFree(const Identity& worker);
  void SyncWorkerFree(const Identity& worker);
  // Enters the remote tree of |request| into |status|, OR-ing is_manual.
  static void MergeSyncRequest(SyncStatus* status, const MsgSyncRequest& request);

  int first_route_port_;
  ZmqContext* context_;
  std::unique_ptr<ZmqSocket> outer_fronter_;
  ZmqSocket outer_backend_;
  ZmqSocket inner_fronter_;
  ZmqSocket inner_pull_fronter_;
  ZmqSocket inner_backend_;
  ZmqSocket sync_fronter_;
  ZmqSocket sync_backend_;
  ZmqSocket refresh_fronter_;
  ZmqSocket refresh_backend_;
  ZmqSocket router_cmd_;
  ZmqSocket exit_;

  ReadyList outer_ready_;
  ReadyList inner_ready_;
  ReadyList refresh_ready_;
  ReadyList sync_ready_;

  std::map<int32_t, int> refresh_states_;
  std::map<int32_t, std::shared_ptr<SyncStatus>> sync_status_;
  std::vector<std::shared_ptr<RefreshRequest>> pending_refresh_;
  std::vector<std::shared_ptr<SyncRequest>> pending_sync_;
  // What each busy refresh and sync worker runs, by worker identity: the
  // reply names it too, this is for a reply that cannot be read.
  std::map<std::string, int32_t> refresh_running_;
  std::map<std::string, std::pair<int32_t, int32_t>> sync_running_;

  bool issuer_registered_ = false;
  std::vector<std::unique_ptr<MessageHandler>> handler_objects_;
  MessageHandlerMap handlers_;
};

}  // namespace qn

#endif  // QN_ROUTER_H_

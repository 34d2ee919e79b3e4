#include "kernel/Router.h"

#include <errno.h>
#include <zmq.h>

#include <string>

#include "kernel/database/ConfigStore.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/TreePairLock.h"

namespace qn {

namespace {

// Ports the system offers, tried one after the other, when the route port is
// in use.
constexpr int kMaxRoutePortTries = 16;

// A sync request that found its pair held, now that the pair is free.
void IssueKeptSync(const KeptSync& sync) {
  if (IsAborted() || IsTreePairAborted(sync.local_tree_id, sync.remote_tree_id)) return;
  IssueSyncOfPair(sync.local_tree_id, sync.remote_tree_id, sync.is_manual);
}

std::string IdentityKey(const ZmqIdentify& identity) {
  return std::string(static_cast<const char*>(identity.data()), identity.size());
}

// Copies the rest of the message on |from| to |to|, each frame with the more
// flag while more frames follow. Sends to a peer that has gone are dropped
// by the ROUTER socket; nothing here waits for a peer.
void ForwardFrames(const ZmqSocket& from, const ZmqSocket& to) {
  bool more = true;
  while (more) {
    ZmqMsg frame;
    if (frame.RecvFrom(from) != ERR_SUCCESS) return;
    more = frame.more();
    (void)frame.SendTo(to, more ? ZMQ_SNDMORE : 0);  // a lost reply is the peer's loss
  }
}

// Copies a peer's request from the route port to |to|, with the peer's
// address in place of the envelope's delimiter frame: the identity frame,
// a frame holding the address the connection comes from (empty when ZeroMQ
// cannot tell), then every frame after the delimiter. The delimiter's own
// bytes are dropped whatever they are, so that a peer cannot put an address
// of its choice there.
void ForwardPeerRequest(const ZmqSocket& from, const ZmqSocket& to) {
  ZmqMsg identity;
  if (identity.RecvFrom(from) != ERR_SUCCESS) return;
  const bool more = identity.more();
  (void)identity.SendTo(to, more ? ZMQ_SNDMORE : 0);  // a lost request is the peer's loss
  if (!more) return;
  ZmqMsg delimiter;
  if (delimiter.RecvFrom(from) != ERR_SUCCESS) return;
  // The identity frame is the ROUTER's own; the connection's properties come
  // with the frames the peer sent.
  const char* address = zmq_msg_gets(delimiter.raw(), "Peer-Address");
  const std::string text = address != nullptr ? address : "";
  ZmqMsg origin(text.data(), text.size());
  (void)origin.SendTo(to, delimiter.more() ? ZMQ_SNDMORE : 0);  // as above
  if (delimiter.more()) ForwardFrames(from, to);
}

// Receives and drops the rest of the message on |socket|.
void DropFrames(const ZmqSocket& socket) {
  bool more = true;
  while (more) {
    ZmqMsg frame;
    if (frame.RecvFrom(socket) != ERR_SUCCESS) return;
    more = frame.more();
  }
}

// A worker envelope that could not be sent: the worker has gone.
bool SendEnvelope(ZmqIdentify& identity, const ZmqSocket& socket, int flags) {
  return identity.SendTo(socket, flags) == ERR_SUCCESS;
}

// What follows a worker's envelope for a request the router makes itself:
// an empty requester envelope, then |request|. The worker's pipe exists, as
// its envelope was just accepted.
void SendBehindEnvelope(const ZmqSocket& backend, const Message& request) {
  ZmqIdentify nobody;
  // Logged by the sends; a request lost here is the one a worker that has
  // just gone would lose.
  (void)nobody.SendTo(backend, ZMQ_SNDMORE);
  (void)Request::SendTo(request, backend);
}

class RouteStartupHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/, void* context) override {
    err_t error = static_cast<Router*>(context)->RouteStartup();
    if (error != ERR_SUCCESS) return error;
    RouteStartupResponse response;
    return Request::SendTo(response, socket);
  }
};

class RouteShutdownHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/, void* context) override {
    static_cast<Router*>(context)->RouteShutdown();
    RouteShutdownResponse response;
    return Request::SendTo(response, socket);
  }
};

class SetRoutePortHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &body_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& /*head*/, void* context) override {
    int port = body_.new_port();
    SetRoutePortResponse response;
    if (port == Config::route_port()) return Request::SendTo(response, socket);
    err_t error = static_cast<Router*>(context)->SetOuterFronterPort(port);
    if (error != ERR_SUCCESS) return error;
    error = SaveRoutePort(port);
    if (error != ERR_SUCCESS) return error;  // the socket has moved already
    // Set before the answer goes, so that the asking thread reads the new
    // port as soon as it has its answer.
    Config::set_route_port(port);
    return Request::SendTo(response, socket);
  }

 private:
  MsgSetRoutePortRequest body_;
};

}  // namespace

Router::Router(int first_route_port)
    : OsThread("Router"),
      first_route_port_(first_route_port),
      context_(GetGlobalContext()),
      outer_backend_(*context_, ZMQ_ROUTER, 0),
      inner_fronter_(*context_, ZMQ_ROUTER, 0),
      inner_pull_fronter_(*context_, ZMQ_PULL, 0),
      inner_backend_(*context_, ZMQ_ROUTER, 0),
      sync_fronter_(*context_, ZMQ_PULL, 0),
      sync_backend_(*context_, ZMQ_ROUTER, 0),
      refresh_fronter_(*context_, ZMQ_PULL, 0),
      refresh_backend_(*context_, ZMQ_ROUTER, 0),
      router_cmd_(*context_, ZMQ_ROUTER, 0),
      exit_(*context_, ZMQ_SUB, 0) {
  // A request for a worker that has gone must fail at once, so that it goes
  // to another worker instead of vanishing.
  int mandatory = 1;
  for (const ZmqSocket* backend :
       {&outer_backend_, &inner_backend_, &sync_backend_, &refresh_backend_}) {
    zmq_setsockopt(backend->handle(), ZMQ_ROUTER_MANDATORY, &mandatory, sizeof(mandatory));
  }
  handler_objects_.emplace_back(new RouteStartupHandler);
  handlers_[MC_ROUTE_STARTUP_REQUEST] = handler_objects_.back().get();
  handler_objects_.emplace_back(new RouteShutdownHandler);
  handlers_[MC_ROUTE_SHUTDOWN_REQUEST] = handler_objects_.back().get();
  handler_objects_.emplace_back(new SetRoutePortHandler);
  handlers_[MC_SET_ROUTE_PORT_REQUEST] = handler_objects_.back().get();
}

Router::~Router() {
  if (issuer_registered_) {
    SetSyncIssuer(nullptr);
    SetKeptSyncIssuer(nullptr);
  }
}

err_t Router::Startup() {
  BindSockets();  // a start without route is logged there
  if (OsThread::Startup() != 0) {
    QN_LOG_ERROR("Start thread fail");
    return ERR_OS_THREAD;
  }
  SetSyncIssuer(GetInnerRequestIssuer());
  SetKeptSyncIssuer(IssueKeptSync);
  issuer_registered_ = true;
  return ERR_SUCCESS;
}

void Router::Shutdown() {
  if (issuer_registered_) {
    SetSyncIssuer(nullptr);
    SetKeptSyncIssuer(nullptr);
  }
  issuer_registered_ = false;
  (void)Join();  // the router thread never joins itself
}

void Router::BindSockets() {
  err_t error = RouteStartup();
  if (error != ERR_SUCCESS) QN_LOG_ERROR("RouteStartup fail : %s", ErrorText(error));
  // Binding fixed in-process names on a fresh context does not fail; a
  // second router in one process would, and is a programming error.
  (void)outer_backend_.Bind(kOuterBackendUri);
  (void)inner_fronter_.Bind(kInnerFronterUri);
  (void)inner_pull_fronter_.Bind(kInnerPullFronterUri);
  (void)inner_backend_.Bind(kInnerBackendUri);
  (void)sync_fronter_.Bind(kSyncFronterUri);
  (void)sync_backend_.Bind(kSyncBackendUri);
  (void)refresh_fronter_.Bind(kRefreshFronterUri);
  (void)refresh_backend_.Bind(kRefreshBackendUri);
  (void)router_cmd_.Bind(kRouterCmdUri);
  (void)exit_.Connect(kExitUri);
}

err_t Router::RouteStartup() {
  if (outer_fronter_ != nullptr) return ERR_SUCCESS;
  int port = first_route_port_;
  for (int tries = 0;; ++tries) {
    std::unique_ptr<ZmqSocket> socket(new ZmqSocket(*context_, ZMQ_ROUTER, 0));
    std::string address = StringPrintf("tcp://*:%d", port);
    err_t error = socket->Bind(address.c_str());
    if (error == ERR_SUCCESS) {
      outer_fronter_ = std::move(socket);
      break;
    }
    if (error != ERR_ADDR_IN_USE) {
      QN_LOG_ERROR("Bind outer_fronter(%s) fail : %s", address.c_str(), ErrorText(error));
      return error;
    }
    port = tries < kMaxRoutePortTries ? OsGetRandomTcpPort() : -1;
    if (port <= 0) {
      QN_LOG_ERROR("OsGetRandomTcpPort() fail : %s", OsGetLastErrString());
      return ERR_OS_SOCKET;
    }
  }
  if (port != Config::route_port()) {
    // The route runs on |port| whether or not it can be stored, so the
    // settings say where it runs; a port that could not be stored is tried
    // again at the next start.
    err_t error = SaveRoutePort(port);
    if (error != ERR_SUCCESS) QN_LOG_ERROR("SaveRoutePort() fail. %s", ErrorText(error));
    Config::set_route_port(port);
  }
  return ERR_SUCCESS;
}

void Router::RouteShutdown() { outer_fronter_.reset(); }

err_t Router::SetOuterFronterPort(int port) {
  std::unique_ptr<ZmqSocket> socket(new ZmqSocket(*context_, ZMQ_ROUTER, 0));
  std::string address = StringPrintf("tcp://*:%d", port);
  err_t error = socket->Bind(address.c_str());
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Set New OuterFronter Port(%d) fail : %s", port, ErrorText(error));
    return error;
  }
  outer_fronter_ = std::move(socket);
  return ERR_SUCCESS;
}

int Router::Run() {
  for (;;) {
    zmq_pollitem_t items[11] = {
        {sync_backend_.handle(), 0, ZMQ_POLLIN, 0},
        {refresh_backend_.handle(), 0, ZMQ_POLLIN, 0},
        {outer_backend_.handle(), 0, ZMQ_POLLIN, 0},
        {inner_backend_.handle(), 0, ZMQ_POLLIN, 0},
        {sync_fronter_.handle(), 0, ZMQ_POLLIN, 0},
        {refresh_fronter_.handle(), 0, ZMQ_POLLIN, 0},
        {outer_fronter_ != nullptr ? outer_fronter_->handle() : nullptr, 0,
         static_cast<short>(outer_fronter_ != nullptr && !outer_ready_.empty() ? ZMQ_POLLIN : 0),
         0},
        {inner_fronter_.handle(), 0, static_cast<short>(inner_ready_.empty() ? 0 : ZMQ_POLLIN), 0},
        {exit_.handle(), 0, ZMQ_POLLIN, 0},
        {router_cmd_.handle(), 0, ZMQ_POLLIN, 0},
        {inner_pull_fronter_.handle(), 0,
         static_cast<short>(inner_ready_.empty() ? 0 : ZMQ_POLLIN), 0},
    };
    if (zmq_poll(items, 11, -1) < 0) {
      if (zmq_errno() == ETERM) return 0;  // the context is going: nothing left to serve
      continue;
    }
    auto readable = [&items](int i) { return (items[i].revents & ZMQ_POLLIN) != 0; };
    if (readable(0)) HandleSyncBackend();
    if (readable(1)) HandleRefreshBackend();
    if (readable(2)) HandleOuterBackend();
    if (readable(3)) HandleInnerBackend();
    if (readable(4)) HandleSyncFronter();
    if (readable(5)) HandleRefreshFronter();
    if (readable(6)) HandleOuterFronter();
    if (readable(8)) break;
    if (readable(9)) HandleCommand();
    if (readable(7)) {
      HandleInnerFronter();
    } else if (readable(10)) {
      HandleInnerPullFronter();
    }
  }
  return 0;
}

Router::Identity Router::SendToLastReady(ReadyList* ready, const ZmqSocket& backend) {
  while (!ready->empty()) {
    Identity worker = ready->back();
    ready->pop_back();
    if (SendEnvelope(*worker, backend, ZMQ_SNDMORE)) return worker;
    QN_LOG_WARN("A worker has gone; its request goes to another.");
  }
  return nullptr;
}

void Router::HandleOuterFronter() {
  if (outer_fronter_ == nullptr) return;
  if (SendToLastReady(&outer_ready_, outer_backend_) == nullptr) return;  // waits in the fronter
  ForwardPeerRequest(*outer_fronter_, outer_backend_);
}

void Router::HandleInnerFronter() {
  if (SendToLastReady(&inner_ready_, inner_backend_) == nullptr) return;
  ForwardFrames(inner_fronter_, inner_backend_);
}

void Router::HandleInnerPullFronter() {
  if (SendToLastReady(&inner_ready_, inner_backend_) == nullptr) return;
  ZmqIdentify nobody;
  (void)nobody.SendTo(inner_backend_, ZMQ_SNDMORE);  // the worker's pipe is there
  ForwardFrames(inner_pull_fronter_, inner_backend_);
}

void Router::HandleOuterBackend() {
  Identity worker(new ZmqIdentify);
  if (worker->RecvFrom(outer_backend_) != ERR_SUCCESS) return;
  outer_ready_.push_back(worker);
  if (!worker->has_content()) return;
  ZmqIdentify requester;
  if (requester.RecvFrom(outer_backend_) != ERR_SUCCESS || IsReadyMsg(requester)) return;
  if (!requester.has_content()) return;
  if (outer_fronter_ == nullptr) {
    DropFrames(outer_backend_);  // the route was shut down while the request ran
    return;
  }
  // Without a route to the peer (it has gone) the ROUTER drops the reply.
  (void)requester.SendTo(*outer_fronter_, ZMQ_SNDMORE);
  ForwardFrames(outer_backend_, *outer_fronter_);
}

void Router::HandleInnerBackend() {
  Identity worker(new ZmqIdentify);
  if (worker->RecvFrom(inner_backend_) != ERR_SUCCESS) return;
  inner_ready_.push_back(worker);
  if (!worker->has_content()) return;
  ZmqIdentify requester;
  if (requester.RecvFrom(inner_backend_) != ERR_SUCCESS || IsReadyMsg(requester)) return;
  if (!requester.has_content()) return;
  if (requester.size() == 0) {
    DropFrames(inner_backend_);  // the reply to a one-way request
    return;
  }
  (void)requester.SendTo(inner_fronter_, ZMQ_SNDMORE);  // as for the outer fronter
  ForwardFrames(inner_backend_, inner_fronter_);
}

bool Router::SendToWorker(const ZmqSocket& backend, ZmqIdentify& worker,
                          const Message& request) {
  if (!SendEnvelope(worker, backend, ZMQ_SNDMORE)) return false;
  SendBehindEnvelope(backend, request);
  return true;
}

bool Router::DispatchRefresh(const RefreshRequest& request) {
  Identity worker = SendToLastReady(&refresh_ready_, refresh_backend_);
  if (worker == nullptr) return false;
  SendBehindEnvelope(refresh_backend_, request);
  refresh_states_[request.body.tree_id()] = kRunning;
  refresh_running_[IdentityKey(*worker)] = request.body.tree_id();
  return true;
}

void Router::HandleRefreshFronter() {
  std::shared_ptr<RefreshRequest> request(new RefreshRequest);
  if (Response::RecvFrom(*request, refresh_fronter_) != ERR_SUCCESS) return;  // logged
  int32_t tree_id = request->body.tree_id();
  auto found = refresh_states_.find(tree_id);
  if (found != refresh_states_.end() && found->second == kRunning) {
    found->second = kPending;
    return;
  }
  if (found != refresh_states_.end() && found->second == kPending) return;
  if (!DispatchRefresh(*request)) {
    refresh_states_[tree_id] = kPending;
    pending_refresh_.push_back(request);
  }
}

void Router::RefreshWorkerFree(const Identity& worker) {
  if (pending_refresh_.empty()) {
    refresh_ready_.push_back(worker);
    return;
  }
  std::shared_ptr<RefreshRequest> request = pending_refresh_.back();
  if (!SendToWorker(refresh_backend_, *worker, *request)) return;  // gone; the next takes it
  pending_refresh_.pop_back();
  refresh_states_[request->body.tree_id()] = kRunning;
  refresh_running_[IdentityKey(*worker)] = request->body.tree_id();
}

void Router::HandleRefreshBackend() {
  Identity worker(new ZmqIdentify);
  if (worker->RecvFrom(refresh_backend_) != ERR_SUCCESS) return;
  if (worker->has_content()) {
    ZmqIdentify requester;
    if (requester.RecvFrom(refresh_backend_) != ERR_SUCCESS) return;
    if (!IsReadyMsg(requester)) {
      int32_t tree_id = -1;
      auto running = refresh_running_.find(IdentityKey(*worker));
      if (running != refresh_running_.end()) {
        tree_id = running->second;
        refresh_running_.erase(running);
      }
      RefreshResponse response;
      if (!requester.has_content()) {
        QN_LOG_ERROR("Refresh reply has no body.");
      } else if (Response::RecvFrom(response, refresh_backend_) == ERR_SUCCESS) {
        tree_id = response.body.tree_id();
      }
      auto state = refresh_states_.find(tree_id);
      if (state != refresh_states_.end()) {
        if (state->second == kRunning) {
          state->second = kIdle;
        } else if (state->second == kPending) {
          RefreshRequest again;
          again.body.set_tree_id(tree_id);
          if (SendToWorker(refresh_backend_, *worker, again)) {
            state->second = kRunning;
            refresh_running_[IdentityKey(*worker)] = tree_id;
          }
          return;
        }
      }
    }
  }
  RefreshWorkerFree(worker);
}

void Router::MergeSyncRequest(SyncStatus* status, const MsgSyncRequest& request) {
  auto inserted = status->pending.emplace(request.remote_tree_id(), request.is_manual());
  if (!inserted.second && request.is_manual()) inserted.first->second = true;
}

bool Router::DispatchSync(const SyncRequest& request) {
  Identity worker = SendToLastReady(&sync_ready_, sync_backend_);
  if (worker == nullptr) return false;
  SendBehindEnvelope(sync_backend_, request);
  sync_running_[IdentityKey(*worker)] = {request.body.local_tree_id(),
                                         request.body.remote_tree_id()};
  return true;
}

void Router::HandleSyncFronter() {
  std::shared_ptr<SyncRequest> request(new SyncRequest);
  if (Response::RecvFrom(*request, sync_fronter_) != ERR_SUCCESS) return;  // logged
  int32_t local = request->body.local_tree_id();
  auto found = sync_status_.find(local);
  if (found != sync_status_.end() && found->second->state != kIdle) {
    found->second->state = kPending;
    MergeSyncRequest(found->second.get(), request->body);
    return;
  }
  std::shared_ptr<SyncStatus> status(new SyncStatus);
  sync_status_[local] = status;
  if (DispatchSync(*request)) {
    status->state = kRunning;
  } else {
    status->state = kPending;
    MergeSyncRequest(status.get(), request->body);
    pending_sync_.push_back(request);
  }
}

void Router::SyncWorkerFree(const Identity& worker) {
  if (pending_sync_.empty()) {
    sync_ready_.push_back(worker);
    return;
  }
  std::shared_ptr<SyncRequest> request = pending_sync_.back();
  pending_sync_.pop_back();
  int32_t local = request->body.local_tree_id();
  int32_t remote = request->body.remote_tree_id();
  std::shared_ptr<SyncStatus>& status = sync_status_[local];
  if (status == nullptr) status.reset(new SyncStatus);
  auto merged = status->pending.find(remote);
  if (merged != status->pending.end()) request->body.set_is_manual(merged->second);
  if (!SendToWorker(sync_backend_, *worker, *request)) {
    request->body.set_is_manual(false);  // the merged flag stays in the status
    pending_sync_.push_back(request);    // the worker has gone; the next takes it
    return;
  }
  sync_running_[IdentityKey(*worker)] = {local, remote};
  if (merged != status->pending.end()) status->pending.erase(merged);
  if (status->pending.empty()) status->state = kRunning;
}

void Router::HandleSyncBackend() {
  Identity worker(new ZmqIdentify);
  if (worker->RecvFrom(sync_backend_) != ERR_SUCCESS) return;
  if (worker->has_content()) {
    ZmqIdentify requester;
    if (requester.RecvFrom(sync_backend_) != ERR_SUCCESS) return;
    if (!IsReadyMsg(requester)) {
      int32_t local = -1;
      auto running = sync_running_.find(IdentityKey(*worker));
      if (running != sync_running_.end()) {
        local = running->second.first;
        sync_running_.erase(running);
      }
      SyncResponse response;
      if (!requester.has_content()) {
        QN_LOG_ERROR("Sync reply has no body.");
      } else if (Response::RecvFrom(response, sync_backend_) == ERR_SUCCESS) {
        local = response.body.local_tree_id();
      }
      auto found = sync_status_.find(local);
      if (found != sync_status_.end()) {
        SyncStatus* status = found->second.get();
        if (status->state == kRunning) {
          status->state = kIdle;
        } else if (status->state == kPending && !status->pending.empty()) {
          auto first = status->pending.begin();
          SyncRequest next;
          next.body.set_local_tree_id(local);
          next.body.set_remote_tree_id(first->first);
          next.body.set_is_manual(first->second);
          if (SendToWorker(sync_backend_, *worker, next)) {
            sync_running_[IdentityKey(*worker)] = {local, first->first};
            status->pending.erase(first);
            if (status->pending.empty()) status->state = kRunning;
          }
          return;
        } else if (status->state == kPending) {
          // Its remote trees were all handed out already: it runs.
          status->state = kIdle;
        }
      }
    }
  }
  SyncWorkerFree(worker);
}

void Router::HandleCommand() {
  MessageContainer container(&handlers_, true);
  (void)container.HandleSingleRequestOrError(router_cmd_, this);  // answered either way
}

}  // namespace qn

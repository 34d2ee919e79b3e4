/*
 * Implements the transfer server: Startup records the loop and opens the listener, OnAccept wraps
 * each accepted socket in a TransferConnection kept alive by connections_, and the Create*Task
 * methods register client tasks in waiting_ until ExecuteTask posts their start. waiting_ and
 * running_ are guarded by waiting_mutex_ because tasks are created, started and cancelled from
 * other threads. connections_, tasks_ and the listener are reached from those threads only through
 * steps posted to the loop (StartTaskStep, CancelTaskStep, CancelTreeStep, ListenStep). A task
 * moves from waiting_ to tasks_ in StartTask and is taken out of whichever table holds it before
 * Finish is called.
 */
#include "kernel/libevent/TransferServer2.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <vector>

#include "kernel/libevent/DownloadTask2.h"
#include "kernel/libevent/TarGetTask2.h"
#include "kernel/libevent/TarPutTask2.h"
#include "kernel/libevent/TransferConnection.h"
#include "kernel/libevent/TransferSocket.h"
#include "kernel/libevent/UploadTask2.h"
#include "kernel/libevent/UrlParser.h"
#include "kernel/utils/ITreeAgent.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

TransferServer2 g_transfer_server;

// Installed as the listener's error callback, so accept errors are dropped.
void IgnoreListenerError(evconnlistener* /*listener*/, void* /*arg*/) {}

}  // namespace

// The argument of a step posted to the loop.
struct TransferServer2::TaskStep {
  TransferServer2* server;
  int value;
};

TransferServer2* GetTransferServer() { return &g_transfer_server; }

TransferServer2::TransferServer2() : idle_timeout_ms_(kTransferIdleTimeoutMs) {}

TransferServer2::~TransferServer2() {
  // Frees the listener if Shutdown has not.
  if (listener_ != nullptr) evconnlistener_free(listener_);
}

void TransferServer2::Initialize(int data_port, ITreeAgent* agent) {
  data_port_ = data_port;
  agent_ = agent;
}

void TransferServer2::CleanUp() {}

err_t TransferServer2::Reserved(int /*value*/) { return ERR_GENERAL; }

err_t TransferServer2::Startup(ILibEventBase* loop) {
  loop_ = loop;
  {
    // Set under the mutex so that ExecuteTask on another thread sees the server take starts.
    MutexAuto lock(&waiting_mutex_);
    running_ = true;
  }
  // A data port of 0 lets the system choose one, and CreateListener records the one chosen.
  return CreateListener(data_port_);
}

err_t TransferServer2::Shutdown(ILibEventBase* /*loop*/) {
  std::map<int, std::shared_ptr<TransferConnection>> connections;
  // The map is swapped out first, so any RemoveConnection reached during Close finds the member
  // map empty and cannot invalidate this iteration.
  connections.swap(connections_);
  for (auto& entry : connections) entry.second->Close(nullptr, ERR_CANCELED);
  connections.clear();  // releases the connections and their locks

  std::map<int, TransferTask*> tasks;
  // Swapped for the same reason; each running task is finished with its own bufferevent.
  tasks.swap(tasks_);
  for (auto& entry : tasks) entry.second->Finish(entry.second->connection(), ERR_CANCELED);

  // Starts that were posted but will never run now.
  std::vector<TransferTask*> posted;
  {
    MutexAuto lock(&waiting_mutex_);
    running_ = false;
    // Only entries whose start was posted are taken: their StartTask will find nothing and return.
    // Unposted entries stay with their creators, and a later ExecuteTask is refused because
    // running_ is now false.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->second.second) {
        posted.push_back(it->second.first);
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Finished outside the lock, so a Finish that reaches ForgetTask does not take waiting_mutex_
  // while it is held.
  for (TransferTask* task : posted) task->Finish(nullptr, ERR_CANCELED);

  if (listener_ != nullptr) {
    evconnlistener_free(listener_);
    listener_ = nullptr;
  }
  return ERR_SUCCESS;
}

err_t TransferServer2::CreateListener(int port) {
  ILibEventBase* loop = loop_.load();
  event_base* base = loop != nullptr ? loop->GetBase() : nullptr;
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  // Binds every IPv4 interface.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  evconnlistener* listener = nullptr;
  if (base != nullptr) {
    // CLOSE_ON_FREE closes the socket when the listener is freed; REUSEABLE allows rebinding a
    // port still in TIME_WAIT; a backlog of -1 leaves the choice to libevent.
    listener = evconnlistener_new_bind(
        base, ListenerAcceptBridge, static_cast<IListenEventDelegate*>(this),
        LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, -1, reinterpret_cast<sockaddr*>(&address),
        sizeof(address));
  }
  if (listener == nullptr) {
    QN_LOG_ERROR("Could not create a listener!");
    return ERR_LIBEVENT;
  }
  evconnlistener_set_error_cb(listener, IgnoreListenerError);
  // The old listener goes only after the new one is bound, so a failed Listen leaves the old port
  // served.
  if (listener_ != nullptr) evconnlistener_free(listener_);
  listener_ = listener;
  // For example, binding port 0 may yield 49152, which data_port_ then holds; if getsockname
  // fails, data_port_ stays 0.
  if (port == 0) {
    // Port 0 lets the system choose; remember the one it chose.
    sockaddr_in bound;
    socklen_t length = sizeof(bound);
    if (getsockname(evconnlistener_get_fd(listener), reinterpret_cast<sockaddr*>(&bound),
                    &length) == 0) {
      port = ntohs(bound.sin_port);
    }
  }
  data_port_ = port;
  return ERR_SUCCESS;
}

err_t TransferServer2::ListenStep(void* arg) {
  TaskStep* step = static_cast<TaskStep*>(arg);
  return step->server->CreateListener(step->value);
}

err_t TransferServer2::Listen(int port) {
  // Unlike Startup, port 0 is refused here.
  if (port < 1 || port > 65535) return ERR_INVALID_PORT;
  ILibEventBase* loop = loop_.load();
  if (loop == nullptr) return ERR_NOT_STARTUP;
  TaskStep step = {this, port};
  // Runs CreateListener on the loop and returns its result; |step| lives on this stack, so the
  // dispatch must be done with it before Listen returns.
  return loop->DispatchSync(ListenStep, &step);
}

void TransferServer2::OnAccept(evconnlistener* /*listener*/, evutil_socket_t socket,
                               sockaddr* /*address*/, int /*address_length*/) {
  // Socket buffer sizes are set before the bufferevent takes the socket.
  SetTransferSocketBuffers(socket);
  bufferevent* bev =
      bufferevent_socket_new(loop_.load()->GetBase(), socket, BEV_OPT_CLOSE_ON_FREE);
  if (bev == nullptr) {
    QN_LOG_ERROR("Error constructing bufferevent!");
    // The bufferevent would have owned the socket through CLOSE_ON_FREE; without one it is closed
    // here.
    evutil_closesocket(socket);
    return;
  }
  // Connections and tasks draw ids from one counter, so no id serves both until the counter wraps.
  int id = next_id_.fetch_add(1);
  auto connection = std::make_shared<TransferConnection>(bev, id, this);
  // The delegate is set before reading is enabled, so the first read has a target.
  SetBufferEventDelegate(bev, connection.get());
  // Reading from the socket stops once the input holds kTransferReadHighWater bytes, which bounds
  // memory per connection.
  bufferevent_setwatermark(bev, EV_READ, 0, kTransferReadHighWater);
  SetTransferBufferLimits(bev);
  SetTransferTimeouts(bev, idle_timeout_ms_, idle_timeout_ms_);
  bufferevent_enable(bev, EV_READ);
  connection->StartRateFloor(loop_.load(), rate_window_ms_, rate_min_bytes_);
  // This shared_ptr is what keeps the connection alive; RemoveConnection erasing it may destroy
  // the connection.
  connections_[id] = connection;
}

void TransferServer2::RemoveConnection(int connection_id) { connections_.erase(connection_id); }

void TransferServer2::RemoveTask(int task_id) { tasks_.erase(task_id); }

void TransferServer2::Register(TransferTask* task) {
  task->set_task_id(next_id_.fetch_add(1));
  MutexAuto lock(&waiting_mutex_);
  // false: its start has not been posted yet.
  waiting_[task->GetTaskId()] = std::make_pair(task, false);
}

void TransferServer2::ForgetTask(int task_id) {
  MutexAuto lock(&waiting_mutex_);
  waiting_.erase(task_id);
}

IGetTask* TransferServer2::CreateGetTask(ITaskMonitor* monitor, int local_tree_id,
                                         const char* /*method*/,
                                         const std::string& remote_tree_uuid,
                                         const std::string& remote_address) {
  TarGetTask2* task =
      new TarGetTask2(this, monitor, local_tree_id, remote_tree_uuid, remote_address);
  Register(task);
  return task;
}

IDownloadTask* TransferServer2::CreateDownloadTask(ITaskMonitor* monitor, int local_tree_id,
                                                   const char* /*method*/,
                                                   const std::string& remote_tree_uuid,
                                                   const std::string& remote_address) {
  DownloadTask2* task =
      new DownloadTask2(this, monitor, local_tree_id, remote_tree_uuid, remote_address);
  Register(task);
  return task;
}

IPutTask* TransferServer2::CreatePutTask(ITaskMonitor* monitor, int local_tree_id,
                                         const char* /*method*/,
                                         const std::string& remote_tree_uuid,
                                         const std::string& remote_address) {
  TarPutTask2* task =
      new TarPutTask2(this, monitor, local_tree_id, remote_tree_uuid, remote_address);
  Register(task);
  return task;
}

IUploadTask* TransferServer2::CreateUploadTask(ITaskMonitor* monitor, int local_tree_id,
                                               const char* /*method*/,
                                               const std::string& remote_tree_uuid,
                                               const std::string& remote_address) {
  UploadTask2* task =
      new UploadTask2(this, monitor, local_tree_id, remote_tree_uuid, remote_address);
  Register(task);
  return task;
}

void TransferServer2::ExecuteTask(TransferTask* task) {
  err_t refusal = ERR_SUCCESS;
  {
    MutexAuto lock(&waiting_mutex_);
    auto it = waiting_.find(task->GetTaskId());
    // An unknown task or one already posted gets ERR_GENERAL, which is only logged: the task is
    // not finished, since it may already be running.
    if (it == waiting_.end() || it->second.second) {
      QN_LOG_ERROR("Task(%d) cannot be started again", task->GetTaskId());
      refusal = ERR_GENERAL;
    } else if (task->cancel_requested()) {
      refusal = ERR_CANCELED;
    } else if (!running_ || loop_.load() == nullptr) {
      QN_LOG_ERROR("Transfer server is not running, task(%d) not started", task->GetTaskId());
      refusal = ERR_LIBEVENT;
    } else {
      // The start is posted under the lock, so Shutdown either sees it marked and finishes it, or
      // clears running_ first and this branch is never reached.
      it->second.second = true;
      loop_.load()->DispatchAsync(StartTaskStep, new TaskStep{this, task->GetTaskId()}, nullptr,
                                  DeleteArg<TaskStep>);
    }
    // A refused entry is dropped only if it was never posted; a posted one stays for its
    // StartTask.
    if (refusal != ERR_SUCCESS && it != waiting_.end() && !it->second.second) {
      waiting_.erase(it);
    }
  }
  // Never reached the loop: it ends here.
  if (refusal != ERR_SUCCESS && refusal != ERR_GENERAL) task->Finish(nullptr, refusal);
}

void TransferServer2::StartTaskStep(void* arg) {
  std::unique_ptr<TaskStep> step(static_cast<TaskStep*>(arg));
  step->server->StartTask(step->value);
}

void TransferServer2::StartTask(int task_id) {
  TransferTask* task = nullptr;
  {
    MutexAuto lock(&waiting_mutex_);
    auto it = waiting_.find(task_id);
    // A missing entry means Shutdown has already finished the task.
    if (it == waiting_.end()) return;  // ended by the shut-down meanwhile
    task = it->second.first;
    waiting_.erase(it);
  }
  if (task->cancel_requested()) {
    task->Finish(nullptr, ERR_CANCELED);
    return;
  }
  ILibEventBase* loop = loop_.load();
  // An unconnected bufferevent (fd -1); bufferevent_socket_connect_hostname below gives it a
  // socket.
  bufferevent* bev = bufferevent_socket_new(loop->GetBase(), -1, BEV_OPT_CLOSE_ON_FREE);
  if (bev == nullptr) {
    QN_LOG_ERROR("Error constructing bufferevent!");
    task->Finish(nullptr, ERR_LIBEVENT);
    return;
  }
  int idle_ms = idle_timeout_ms_;
  task->SetConnection(bev, idle_ms);
  SetBufferEventDelegate(bev, task);
  bufferevent_setwatermark(bev, EV_READ, 0, kTransferReadHighWater);
  // The write callback fires only once the output drains to kTransferWriteLowWater.
  bufferevent_setwatermark(bev, EV_WRITE, kTransferWriteLowWater, 0);
  SetTransferBufferLimits(bev);
  // Until the request is out only writing (the connect included) is timed.
  SetTransferTimeouts(bev, 0, idle_ms);
  bufferevent_enable(bev, EV_READ | EV_WRITE);
  // Entered before connecting, because the connect may report failure through the task's event
  // callback, which can remove and finish the task.
  tasks_[task_id] = task;

  UrlParser url(task->remote_address());
  if (url.host().empty() || url.port() < 1 || url.port() > 65535) {
    QN_LOG_ERROR("Invalid transfer address(%s)", url.url().c_str());
    // Removed before Finish, so the task is never left in the table after it ends.
    RemoveTask(task_id);
    task->Finish(bev, ERR_LIBEVENT);
    return;
  }
  // IPv4 only, resolved through the loop's DNS base.
  if (bufferevent_socket_connect_hostname(bev, loop->GetDnsBase(), AF_INET, url.host().c_str(),
                                          url.port()) != 0) {
    // The failure may have been reported through the task's events already.
    if (tasks_.count(task_id) != 0) {
      QN_LOG_ERROR("Connect to (%s) fail", url.url().c_str());
      RemoveTask(task_id);
      task->Finish(bev, ERR_LIBEVENT);
    }
  }
}

bool TransferServer2::TaskOfTree(TransferTask* task, int tree_id) {
  if (task->local_tree_id() == tree_id) return true;
  // An empty remote uuid never matches through the agent.
  return agent_ != nullptr && !task->remote_tree_uuid().empty() &&
         agent_->GetTreeId(task->remote_tree_uuid()) == tree_id;
}

void TransferServer2::CancelTask(int task_id) {
  {
    MutexAuto lock(&waiting_mutex_);
    auto it = waiting_.find(task_id);
    if (it != waiting_.end()) {
      // Not started yet: it ends as soon as it would start.
      it->second.first->RequestCancel();
      return;
    }
  }
  ILibEventBase* loop = loop_.load();
  if (loop != nullptr) {
    // A running task is cancelled on the loop; if it has ended meanwhile, CancelRunningTask finds
    // nothing.
    loop->DispatchAsync(CancelTaskStep, new TaskStep{this, task_id}, nullptr, DeleteArg<TaskStep>);
  }
}

void TransferServer2::CancelTaskStep(void* arg) {
  std::unique_ptr<TaskStep> step(static_cast<TaskStep*>(arg));
  step->server->CancelRunningTask(step->value);
}

void TransferServer2::CancelRunningTask(int task_id) {
  auto it = tasks_.find(task_id);
  if (it == tasks_.end()) return;
  TransferTask* task = it->second;
  // Erased before Finish, so a RemoveTask inside Finish finds nothing.
  tasks_.erase(it);
  task->Finish(nullptr, ERR_CANCELED);
}

void TransferServer2::CancelTasksOfTree(int tree_id) {
  {
    MutexAuto lock(&waiting_mutex_);
    for (auto& entry : waiting_) {
      // The agent is consulted while waiting_mutex_ is held.
      if (TaskOfTree(entry.second.first, tree_id)) entry.second.first->RequestCancel();
    }
  }
  ILibEventBase* loop = loop_.load();
  if (loop != nullptr) {
    loop->DispatchAsync(CancelTreeStep, new TaskStep{this, tree_id}, nullptr, DeleteArg<TaskStep>);
  }
}

void TransferServer2::CancelTreeStep(void* arg) {
  std::unique_ptr<TaskStep> step(static_cast<TaskStep*>(arg));
  step->server->CancelRunningOfTree(step->value);
}

void TransferServer2::CancelRunningOfTree(int tree_id) {
  // Matches are collected first, so a Finish that calls RemoveTask cannot invalidate the
  // iteration.
  std::vector<TransferTask*> ended;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (TaskOfTree(it->second, tree_id)) {
      ended.push_back(it->second);
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  for (TransferTask* task : ended) task->Finish(task->connection(), ERR_CANCELED);

  for (auto it = connections_.begin(); it != connections_.end();) {
    TransferConnection* connection = it->second.get();
    // A connection matches by the tree it serves or the tree of the requester.
    if (connection->local_tree_id() == tree_id || connection->remote_tree_id() == tree_id) {
      connection->Close(nullptr, ERR_CANCELED);
      // Erasing drops this table's reference, which may destroy the connection.
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qn

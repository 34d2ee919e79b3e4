/*
 * Runs the change monitor's thread. Startup creates a pull socket for the Reporter's events, a
 * subscriber that hears both the exit broadcast and a private stop publisher, and a push socket
 * toward the inner workers. Run polls the first two, merges each request into pending_ and flushes
 * at a deadline. Watches go through fs_monitor_; a root refused for a system limit stays in
 * waiting_ until RetryWaitingWatches tries it again, and retrying_ with unwatched_while_retried_
 * handles a DelWatch that comes during that retry. Shutdown undoes Startup and allows a later
 * start.
 */
#include "kernel/monitor/Monitor.h"

#include <zmq.h>

#include <algorithm>
#include <vector>

#include "kernel/monitor/FsMonitor.h"
#include "kernel/monitor/MonitorReportEventRequest.h"
#include "kernel/monitor/Reporter.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqMsg.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

Monitor::Monitor(MonitorOptions options, IFsMonitor* fs_monitor, ZmqContext* context)
    : OsThread("Monitor"),
      options_(std::move(options)),
      context_(context),
      fs_monitor_(fs_monitor != nullptr ? fs_monitor : GetFsMonitor()) {
  // The object's address makes the stop endpoint differ between Monitor instances, so two of them
  // in one context never bind the same name.
  stop_endpoint_ = StringPrintf("inproc://monitor_stop_%p", static_cast<void*>(this));
}

Monitor::~Monitor() { Shutdown(); }

int64_t Monitor::Now() const { return options_.now_ms ? options_.now_ms() : OsTimeInMs(); }

err_t Monitor::Startup() {
  if (started_) return ERR_SUCCESS;
  ZmqContext* context = context_ != nullptr ? context_ : GetGlobalContext();
  if (context == nullptr) {
    QN_LOG_ERROR("Startup monitor fail : no ZeroMQ context");
    return ERR_ZMQ;
  }
  // A high-water mark of zero means no limit, so reports are not dropped while the thread is busy
  // flushing.
  int unlimited = 0;
  // Each socket is made only when it is missing, so a Startup that failed halfway can be called
  // again and keeps what it already made.
  if (!pull_) {
    std::unique_ptr<ZmqSocket> pull(new ZmqSocket(*context, ZMQ_PULL, 0));
    zmq_setsockopt(pull->handle(), ZMQ_RCVHWM, &unlimited, sizeof(unlimited));
    err_t err = pull->Bind(options_.listener_endpoint.c_str());
    if (err != ERR_SUCCESS) return err;
    pull_ = std::move(pull);
  }
  if (!sub_) {
    std::unique_ptr<ZmqSocket> sub(new ZmqSocket(*context, ZMQ_SUB, 0));
    std::unique_ptr<ZmqSocket> stop(new ZmqSocket(*context, ZMQ_PUB, 0));
    err_t err = stop->Bind(stop_endpoint_.c_str());
    if (err == ERR_SUCCESS) err = sub->Connect(options_.exit_endpoint.c_str());
    if (err == ERR_SUCCESS) err = sub->Connect(stop_endpoint_.c_str());
    if (err != ERR_SUCCESS) return err;
    sub_ = std::move(sub);
    stop_pub_ = std::move(stop);
  }
  if (!push_) {
    std::unique_ptr<ZmqSocket> push(new ZmqSocket(*context, ZMQ_PUSH, 0));
    err_t err = push->Connect(options_.inner_endpoint.c_str());
    if (err != ERR_SUCCESS) return err;
    push_ = std::move(push);
  }
  {
    std::lock_guard<std::mutex> lock(reporter_mutex_);
    if (!reporter_) {
      std::unique_ptr<Reporter> reporter(new Reporter());
      err_t err = reporter->Connect(context, options_.listener_endpoint);
      if (err != ERR_SUCCESS) return err;
      reporter_ = std::move(reporter);
    }
  }
  // The watcher gets the reporter before the thread starts; the pull socket that the reporter
  // sends to is already bound by then.
  fs_monitor_->SetReporter(reporter_.get());
  if (OsThread::Startup() != 0) {
    QN_LOG_ERROR("Startup thread fail.");
    return ERR_OS_THREAD;
  }
  started_ = true;
  // Registered only once the thread runs, so tree code that reaches AddWatch through the hook
  // never finds started_ false.
  SetTreeWatcher(this);
  return ERR_SUCCESS;
}

void Monitor::Shutdown() {
  if (!started_) return;
  // Unregisters only while still registered, so another watcher set meanwhile stays in place.
  if (GetTreeWatcher() == this) SetTreeWatcher(nullptr);
  // The watcher stops first, so no new event reaches the reporter while the sockets are closed.
  fs_monitor_->Stop();
  // The kernel's exit broadcast ends the thread; this one covers a
  // shutdown without it.
  ZmqMsg stop;
  (void)stop.SendTo(*stop_pub_, ZMQ_DONTWAIT);  // a thread already gone needs none
  // The thread polls sub_ and pull_, so it must end before they are closed below.
  Join();
  // Unbound before closing, so that a new start can bind the same names.
  zmq_unbind(pull_->handle(), options_.listener_endpoint.c_str());
  zmq_unbind(stop_pub_->handle(), stop_endpoint_.c_str());
  pull_.reset();
  push_.reset();
  sub_.reset();
  stop_pub_.reset();
  {
    std::lock_guard<std::mutex> lock(reporter_mutex_);
    reporter_.reset();
  }
  // Events received but never flushed are dropped here.
  pending_ = MonitorEventQueue();
  {
    std::lock_guard<std::mutex> lock(waiting_mutex_);
    waiting_.clear();
  }
  started_ = false;
}

err_t Monitor::AddWatch(const std::string& root) {
  if (!started_) {
    QN_LOG_ERROR("Monitor has not startup.");
    return ERR_NOT_STARTUP;
  }
  const int error = fs_monitor_->AddWatch(root);
  // A null name means the error, if any, is not a limit: the root leaves waiting_ and the result
  // is ERR_MONITOR or ERR_SUCCESS.
  const char* limit = WatchLimitName(error);
  std::lock_guard<std::mutex> lock(waiting_mutex_);
  if (limit == nullptr) {
    waiting_.erase(root);
    return error != 0 ? ERR_MONITOR : ERR_SUCCESS;
  }
  // The insert fails for a root that is already waiting, so repeated refusals are logged only
  // once.
  if (waiting_.insert(root).second) {
    QN_LOG_WARN("Watch %s fail : the limit %s is reached; the tree is kept in step by scans "
                "and its watch is tried again",
                root.c_str(), limit);
  }
  return ERR_SUCCESS;
}

err_t Monitor::DelWatch(const std::string& root) {
  if (!started_) {
    QN_LOG_INFO("Monitor has not startup.");
    return ERR_NOT_STARTUP;
  }
  {
    std::lock_guard<std::mutex> lock(waiting_mutex_);
    waiting_.erase(root);
    // A retry running for this root sees the mark when it ends and removes the watch it may have
    // made.
    if (retrying_.count(root) > 0) unwatched_while_retried_.insert(root);
  }
  fs_monitor_->DelWatch(root);
  return ERR_SUCCESS;
}

void Monitor::RetryWaitingWatches(std::vector<std::string>* watched,
                                  std::vector<std::string>* waiting) {
  if (!started_) return;
  std::vector<std::string> roots;
  {
    std::lock_guard<std::mutex> lock(waiting_mutex_);
    // The roots are copied so that the lock is not held across AddWatch; each one is checked again
    // under the lock, because DelWatch may run in between.
    roots.assign(waiting_.begin(), waiting_.end());
  }
  for (const std::string& root : roots) {
    {
      std::lock_guard<std::mutex> lock(waiting_mutex_);
      if (waiting_.count(root) == 0) continue;  // unwatched or watched meanwhile
      retrying_.insert(root);
    }
    // Not under the lock: the watch walks the whole tree.
    const int error = fs_monitor_->AddWatch(root);
    bool unwatched = false;  // its tree went meanwhile
    {
      std::lock_guard<std::mutex> lock(waiting_mutex_);
      retrying_.erase(root);
      unwatched = unwatched_while_retried_.erase(root) > 0;
      // Example: root A is unwatched during its retry and AddWatch succeeds; unwatched is true, A
      // goes into neither list, and the new watch is removed below.
      if (!unwatched && error == 0) {
        waiting_.erase(root);
        watched->push_back(root);
      } else if (!unwatched && waiting_.count(root) > 0) {
        waiting->push_back(root);
      }
    }
    // A failed retry leaves the root in waiting_, since it was never erased, for the next round.
    if (error != 0) continue;
    if (unwatched) {
      fs_monitor_->DelWatch(root);
    } else {
      QN_LOG_INFO("Watch %s taken after waiting", root.c_str());
    }
  }
}

bool Monitor::IsWatchWaiting(const std::string& root) {
  std::lock_guard<std::mutex> lock(waiting_mutex_);
  return waiting_.count(root) > 0;
}

void Monitor::ReportEvent(const std::string& tree_root, const MsgReportEvent& message) {
  std::lock_guard<std::mutex> lock(reporter_mutex_);
  // There is no reporter before Startup and after Shutdown, so the event is dropped. The lock
  // keeps Shutdown from deleting the reporter during Report.
  if (!reporter_) return;
  FsEvent event;
  event.path = message.path();
  event.file_move_cookie = message.file_move_cookie();
  event.type = MsgEventTypeToFs(message.type());
  reporter_->Report(tree_root, event);
}

void Monitor::ReceiveOne() {
  MonitorReportEventRequest request;
  // A request that cannot be received is skipped.
  if (Response::RecvFrom(request, *pull_) != ERR_SUCCESS) return;
  pending_.Add(request.body, Now());
}

bool Monitor::FlushReady() {
  std::vector<MsgMonitorReportEventRequest> ready;
  // The clock is read once, so every event of this flush is judged against the same time.
  bool held = pending_.Flush(Now(), options_.quiet_ms, &ready);
  for (MsgMonitorReportEventRequest& body : ready) {
    MonitorReportEventRequest request;
    request.body.Swap(&body);
    err_t err = Request::SendTo(request, *push_);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("Push report of %s fail : %s", request.body.tree_root().c_str(),
                   ErrorText(err));
    }
  }
  return held;
}

int Monitor::Run() {
  int64_t deadline = -1;
  for (;;) {
    zmq_pollitem_t items[2] = {{sub_->handle(), 0, ZMQ_POLLIN, 0},
                               {pull_->handle(), 0, ZMQ_POLLIN, 0}};
    long timeout = -1;
    // A deadline that has passed gives a timeout of 0: the poll returns at once and the flush
    // runs.
    if (deadline >= 0) timeout = static_cast<long>(std::max<int64_t>(0, deadline - Now()));
    if (zmq_poll(items, 2, timeout) < 0) {
      // ETERM means the context is closing, so the thread ends; any other error, such as an
      // interrupted call, just polls again.
      if (zmq_errno() == ETERM) return 0;
      continue;
    }
    // Anything on the subscriber, the exit broadcast or the stop message, ends the thread without
    // a last flush.
    if (items[0].revents & ZMQ_POLLIN) return 0;
    if (items[1].revents & ZMQ_POLLIN) {
      ReceiveOne();
      // Only the first report after an idle time sets the deadline, and later ones never move it.
      // Example: with flush_ms 2000, reports at 0, 500 and 1900 ms are flushed together at 2000.
      if (deadline < 0) deadline = Now() + options_.flush_ms;
    }
    if (deadline < 0 || Now() < deadline) continue;
    bool held = FlushReady();
    // Events still held bring another flush flush_ms later; with none held, the poll waits without
    // a timeout until the next report.
    deadline = held ? Now() + options_.flush_ms : -1;
  }
}

Monitor* GetMonitor() {
  // Created on first use and never deleted.
  static Monitor* monitor = new Monitor();
  return monitor;
}

}  // namespace qn

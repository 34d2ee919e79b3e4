// Small workers and a running router for the router and worker tests: the
// workers record every request they get and hold it until the test lets it
// go, so that a test decides when each one is busy.
#ifndef QN_TESTS_KERNEL_ROUTER_TEST_UTIL_H_
#define QN_TESTS_KERNEL_ROUTER_TEST_UTIL_H_

#include <zmq.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/Router.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/worker/Worker.h"

namespace qn {
namespace test {

// What the workers were asked, in order, and the permits that let held
// requests finish.
class Recorder {
 public:
  void Add(const std::string& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  // Waits (at most 5 s) until |count| requests were recorded.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return events_.size() >= count; });
  }
  // Lets |count| held requests finish.
  void Release(int count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    permits_ += count;
    changed_.notify_all();
  }
  // Called by a worker: waits for a permit (at most 5 s).
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return permits_ > 0; });
    if (permits_ > 0) --permits_;
  }
  void set_hold(bool hold) { hold_ = hold; }
  bool hold() const { return hold_; }
  std::vector<std::string> events() {
    std::unique_lock<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  int permits_ = 0;
  std::atomic<bool> hold_{true};
};

// Records "<name> refresh <tree>" or "<name> sync <local> <remote> <manual>",
// holds, then answers as the real handlers do.
class RecordingRefreshHandler : public MessageHandler {
 public:
  RecordingRefreshHandler(const std::string& name, Recorder* recorder)
      : name_(name), recorder_(recorder) {}
  google::protobuf::Message* mutable_msg() override { return &body_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead&, void*) override {
    bool hold = recorder_->hold();  // before the test can see the request
    recorder_->Add(name_ + " refresh " + std::to_string(body_.tree_id()));
    if (hold) recorder_->Hold();
    RefreshResponse response;
    response.body.set_tree_id(body_.tree_id());
    return Request::SendTo(response, socket);
  }

 private:
  std::string name_;
  Recorder* recorder_;
  MsgRefreshRequest body_;
};

class RecordingSyncHandler : public MessageHandler {
 public:
  RecordingSyncHandler(const std::string& name, Recorder* recorder)
      : name_(name), recorder_(recorder) {}
  google::protobuf::Message* mutable_msg() override { return &body_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead&, void*) override {
    bool hold = recorder_->hold();  // before the test can see the request
    recorder_->Add(name_ + " sync " + std::to_string(body_.local_tree_id()) + " " +
                   std::to_string(body_.remote_tree_id()) + (body_.is_manual() ? " manual" : ""));
    if (hold) recorder_->Hold();
    SyncResponse response;
    response.body.set_local_tree_id(body_.local_tree_id());
    response.body.set_remote_tree_id(body_.remote_tree_id());
    return Request::SendTo(response, socket);
  }

 private:
  std::string name_;
  Recorder* recorder_;
  MsgSyncRequest body_;
};

// A worker of any pool with the handlers a test gives it.
class TestWorker : public Worker {
 public:
  TestWorker(const char* backend) : Worker("TestWorker"), backend_(backend) {}
  void Add(MsgCode code, MessageHandler* handler) { AddHandler(code, handler); }

 protected:
  err_t Initialize() override { return ConnectSockets(backend_); }

 private:
  const char* backend_;
};

// A router on a fresh process-wide context, with the kernel's exit
// broadcast, and the workers a test starts.
class RunningRouter {
 public:
  explicit RunningRouter(int route_port) {
    InitGlobalContext();
    exit_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PUB, 0));
    (void)exit_->Bind(kExitUri);
    router_.reset(new Router(route_port));
  }
  ~RunningRouter() { Stop(); }

  err_t Start() { return router_->Startup(); }

  // Stops every thread as the kernel's shut-down does, and the context.
  void Stop() {
    if (router_ == nullptr) return;
    for (Recorder* recorder : recorders_) {
      recorder->set_hold(false);
      recorder->Release(100);
    }
    zmq_send(exit_->handle(), "", 0, 0);
    router_->Shutdown();
    for (std::unique_ptr<Worker>& worker : workers_) (void)worker->Join();
    workers_.clear();
    router_.reset();
    exit_.reset();
    CleanupGlobalContext();
  }

  TestWorker* StartWorker(const char* backend, MsgCode code, MessageHandler* handler,
                          Recorder* recorder) {
    TestWorker* worker = new TestWorker(backend);
    worker->Add(code, handler);
    recorders_.push_back(recorder);
    Start(worker);
    return worker;
  }
  // Starts |worker|, which the router's shut-down ends and deletes.
  void Start(Worker* worker) {
    workers_.emplace_back(worker);
    EXPECT_EQ(ERR_SUCCESS, worker->Startup());
  }

  // Waits until the router has read every message sent to it before: each
  // round of its loop handles a command and at most one message of each
  // other endpoint, so |rounds| answered commands cover as many messages
  // waiting on one endpoint.
  // The command used asks to move the route to the port it has, which is
  // answered at once and changes nothing.
  void Settle(int rounds) {
    for (int i = 0; i <= rounds; ++i) {
      ZmqSocket client(*GetGlobalContext(), ZMQ_REQ, 0);
      ASSERT_EQ(ERR_SUCCESS, client.Connect(kRouterCmdUri));
      SetRoutePortRequest request;
      request.body.set_new_port(Config::route_port());
      ASSERT_EQ(ERR_SUCCESS, Request::SendTo(request, client));
      SetRoutePortResponse response;
      ASSERT_EQ(ERR_SUCCESS, Response::RecvFrom(response, client));
    }
  }

  Router* router() { return router_.get(); }

 private:
  std::unique_ptr<ZmqSocket> exit_;
  std::unique_ptr<Router> router_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Recorder*> recorders_;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_KERNEL_ROUTER_TEST_UTIL_H_

/*
 * Runs one libevent loop on its own thread and lets other threads hand calls to it. Startup starts
 * the thread and waits on ready_ until Run has built the bases and started every registered
 * server. The loop then runs until StopStep breaks it, after which the servers shut down and
 * TearDown frees everything. DispatchSync queues a SyncBlock on pending_ and wakes the loop
 * through user_event_, while the caller waits on the block. DispatchAsync schedules a one-shot
 * timer whose AsyncBlock is owned by async_blocks_ until it runs. dispatch_mutex_ guards base_,
 * user_event_, pending_ and async_blocks_.
 */
#include "kernel/libevent/LibEventBase.h"

#include <event2/dns.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <stdio.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "kernel/libevent/UserEvent.h"
#include "kernel/platform/IAbortable.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

// The extra name server is shared by every loop of the process and is read only in SetUp, so a
// change applies from the next Startup.
std::mutex g_nameserver_mutex;
std::string g_extra_nameserver;

}  // namespace

// The function-local static runs evthread_use_pthreads once; every later call answers that first
// result.
int InitLibEventThreads() {
  static int result = evthread_use_pthreads();
  return result;
}

// A DispatchSync call: held by the waiting caller and by the pending queue.
class LibEventBase::SyncBlock : public IRunnable, public IAbortable {
 public:
  SyncBlock(err_t (*fn)(void*), void* arg) : fn_(fn), arg_(arg) {
    if (done_.Initialize(false) != 0) QN_LOG_ERROR("failed to init OsEvent");
  }

  // The result is stored before the signal, so Wait reads the value fn_ produced.
  int Run() override {
    result_ = fn_(arg_);
    done_.Signal();
    return result_;
  }
  // Releases the waiting caller with ERR_CANCELED without running fn_.
  bool Abort() override {
    Complete(ERR_CANCELED);
    return true;
  }
  bool IsAborted() override { return false; }

  void Complete(err_t result) {
    result_ = result;
    done_.Signal();
  }
  err_t Wait() {
    done_.Wait();
    return result_;
  }

 private:
  err_t (*fn_)(void*);
  void* arg_;
  err_t result_ = ERR_SUCCESS;
  OsEvent done_;
};

// A DispatchAsync call: owned by the loop once queued, until it runs. One
// that goes without running hands its argument to its drop function.
class LibEventBase::AsyncBlock : public IRunnable {
 public:
  AsyncBlock(LibEventBase* loop, void (*fn)(void*), void* arg, void (*drop)(void*))
      : loop_(loop), fn_(fn), arg_(arg), drop_(drop) {}
  // drop_ is still set only when Run never ran, as for a block that DispatchAsync rejected or that
  // TearDown cleared, so the argument is freed exactly once.
  ~AsyncBlock() override {
    if (drop_ != nullptr) drop_(arg_);
  }

  int Run() override {
    drop_ = nullptr;  // fn_ takes the argument over
    fn_(arg_);
    return 0;
  }
  LibEventBase* loop() const { return loop_; }

 private:
  LibEventBase* loop_;
  void (*fn_)(void*);
  void* arg_;
  void (*drop_)(void*);
};

LibEventBase::LibEventBase() = default;

LibEventBase::~LibEventBase() = default;

void LibEventBase::SetExtraNameserver(const std::string& address) {
  std::lock_guard<std::mutex> lock(g_nameserver_mutex);
  g_extra_nameserver = address;
}

std::string LibEventBase::GetExtraNameserver() {
  std::lock_guard<std::mutex> lock(g_nameserver_mutex);
  return g_extra_nameserver;
}

void LibEventBase::RegisterVirtualServer(ILibEventVirtualServer* server) {
  if (std::find(servers_.begin(), servers_.end(), server) == servers_.end()) {
    servers_.push_back(server);
  }
}

void LibEventBase::UnregisterVirtualServer(ILibEventVirtualServer* server) {
  // Erase-remove takes out every entry equal to |server|.
  servers_.erase(std::remove(servers_.begin(), servers_.end(), server), servers_.end());
}

err_t LibEventBase::Startup() {
  // A peer that breaks its connection must end only that connection.
  OsIgnoreBrokenPipe();
  ready_.reset(new (std::nothrow) OsEvent());
  if (!ready_) {
    QN_LOG_ERROR("Out of memory: allocating OsEvent");
    return ERR_NEW;
  }
  if (ready_->Initialize(false) != 0) {
    QN_LOG_ERROR("failed OsEvent::Initialize()");
    return ERR_OS_EVENT;
  }
  // Written by the loop thread before it signals ready_, and read here only after Wait.
  setup_result_ = ERR_SUCCESS;
  thread_ = std::make_unique<OsRunnableThread>("libevent", this, false);
  if (thread_->Startup() != 0) {
    QN_LOG_ERROR("start thread fail");
    thread_.reset();
    return ERR_OS_THREAD;
  }
  // Returns either after SetUp has failed or after every server's Startup has run.
  ready_->Wait();
  if (setup_result_ != ERR_SUCCESS) {
    // The loop thread has released what it held and ended.
    thread_->Join();
    thread_.reset();
    return setup_result_;
  }
  return ERR_SUCCESS;
}

int LibEventBase::Run() {
  setup_result_ = SetUp();
  if (setup_result_ != ERR_SUCCESS) {
    ready_->Signal();
    return setup_result_;
  }
  // A server that fails to start logs the failure; the others still run.
  for (ILibEventVirtualServer* server : servers_) {
    const err_t err = server->Startup(this);
    if (err != ERR_SUCCESS) QN_LOG_ERROR("A server's start on the loop fail : %s", ErrorText(err));
  }
  ready_->Signal();

  // EVLOOP_NO_EXIT_ON_EMPTY keeps the loop alive with no events pending, until StopStep's
  // loopbreak ends it.
  event_base_loop(base_.load(), EVLOOP_NO_EXIT_ON_EMPTY);

  // Servers stop in registration order while base_ still exists, so their Shutdown can still use
  // the loop.
  for (ILibEventVirtualServer* server : servers_) {
    const err_t err = server->Shutdown(this);
    if (err != ERR_SUCCESS) QN_LOG_ERROR("A server's stop on the loop fail : %s", ErrorText(err));
  }
  TearDown();
  return ERR_SUCCESS;
}

err_t LibEventBase::SetUp() {
  // Holding the lock means dispatchers never see base_ set while user_event_ is not yet ready.
  MutexAuto lock(&dispatch_mutex_);
  if (InitLibEventThreads() != 0) {
    QN_LOG_ERROR("Could not initialize libevent!");
    return ERR_LIBEVENT;
  }
  event_base* base = event_base_new();
  if (base == nullptr) {
    QN_LOG_ERROR("Could not initialize libevent!");
    return ERR_LIBEVENT;
  }
  // The name servers of the system's resolver configuration.
  evdns_base* dns = evdns_base_new(base, EVDNS_BASE_INITIALIZE_NAMESERVERS);
  if (dns == nullptr) {
    QN_LOG_ERROR("Could not initialize libevent!");
    event_base_free(base);
    return ERR_LIBEVENT;
  }
  // Turns off libevent's random upper and lower casing of DNS query names.
  evdns_base_set_option(dns, "randomize-case:", "0");
  std::string extra = GetExtraNameserver();
  if (!extra.empty() && evdns_base_nameserver_ip_add(dns, extra.c_str()) != 0) {
    QN_LOG_WARN("Add name server %s fail.", extra.c_str());
  }
  // Lets other threads wake the loop when they activate user_event_ or add one-shot events.
  if (evthread_make_base_notifiable(base) != 0) {
    printf("Couldn't make base notifiable!\n");
    evdns_base_free(dns, 0);
    event_base_free(base);
    return ERR_LIBEVENT;
  }
  user_event_ = new UserEvent(this, "dispatch");
  if (user_event_->Start(base, -1) != ERR_SUCCESS) {
    QN_LOG_ERROR("Could not initialize libevent!");
    delete user_event_;
    user_event_ = nullptr;
    evdns_base_free(dns, 0);
    event_base_free(base);
    return ERR_LIBEVENT;
  }
  // Published last, under the lock; base_ being non-null is what tells the dispatchers the loop
  // accepts calls.
  dns_base_ = dns;
  base_ = base;
  return ERR_SUCCESS;
}

void LibEventBase::TearDown() {
  std::deque<std::shared_ptr<SyncBlock>> left;
  // Delayed or late DispatchAsync calls that never ran; their arguments are
  // dropped once the lock is let go.
  std::unordered_map<AsyncBlock*, std::unique_ptr<AsyncBlock>> unrun;
  {
    // Under the lock, so a concurrent DispatchSync or DispatchAsync sees base_ null and refuses
    // instead of queuing on a freed base.
    MutexAuto lock(&dispatch_mutex_);
    delete user_event_;
    user_event_ = nullptr;
    // Passing 1 fails the DNS requests still in flight, so their callbacks run before the base
    // goes.
    evdns_base_free(dns_base_.exchange(nullptr), 1);
    event_base_free(base_.exchange(nullptr));
    left.swap(pending_);
    unrun.swap(async_blocks_);
  }
  unrun.clear();
  // DispatchSync calls queued after the stop step: their callers go on.
  for (auto& block : left) block->Complete(ERR_LIBEVENT);
}

err_t LibEventBase::DispatchSync(err_t (*fn)(void*), void* arg) {
  // Shared, so the block outlives either holder: the caller waiting on it, or the queue that the
  // loop or TearDown empties.
  auto block = std::make_shared<SyncBlock>(fn, arg);
  {
    MutexAuto lock(&dispatch_mutex_);
    if (base_.load() != nullptr) {
      pending_.push_back(block);
      // Wakes the loop thread, whose OnUserEvent runs the whole pending queue.
      user_event_->Activate(EV_READ);
    } else {
      QN_LOG_WARN("event base not init or has destrory, DispatchSync ignored");
      block->Complete(ERR_LIBEVENT);
    }
  }
  // Waits outside the lock so the loop thread can take it and empty pending_. On the loop thread
  // itself this would wait forever, because only that thread runs the queue.
  return block->Wait();
}

void LibEventBase::OnUserEvent(UserEvent*, short) { RunPendingBlocks(); }

void LibEventBase::RunPendingBlocks() {
  std::deque<std::shared_ptr<SyncBlock>> blocks;
  {
    MutexAuto lock(&dispatch_mutex_);
    // Swapped out under the lock and run without it, so a block's fn may dispatch again without
    // blocking on dispatch_mutex_.
    blocks.swap(pending_);
  }
  for (auto& block : blocks) block->Run();
}

void LibEventBase::DispatchAsync(void (*fn)(void*), void* arg, const timeval* delay,
                                 void (*drop)(void*)) {
  // Declared before the lock, so that a call not taken drops its argument
  // after the lock is let go.
  auto block = std::make_unique<AsyncBlock>(this, fn, arg, drop);
  MutexAuto lock(&dispatch_mutex_);
  event_base* base = base_.load();
  if (base == nullptr) {
    QN_LOG_WARN("event base not init or has destroyed, dispatch async ignored");
    return;
  }
  // A null |delay| becomes a zero timeout, so the call runs on the loop's next pass.
  timeval zero = {0, 0};
  // libevent gets only the raw pointer; the map entry added below owns the block.
  if (event_base_once(base, -1, EV_TIMEOUT, RunAsyncBlock, block.get(),
                      delay != nullptr ? delay : &zero) != 0) {
    QN_LOG_ERROR("event_base_once fail, dispatch async ignored");
    return;
  }
  // The loop thread takes it out under this lock, so not before it is in.
  AsyncBlock* key = block.get();
  async_blocks_.emplace(key, std::move(block));
}

void LibEventBase::RunAsyncBlock(evutil_socket_t, short, void* arg) {
  AsyncBlock* key = static_cast<AsyncBlock*>(arg);
  LibEventBase* loop = key->loop();
  std::unique_ptr<AsyncBlock> block;
  {
    MutexAuto lock(&loop->dispatch_mutex_);
    // A key not in the map means the block is no longer held, so nothing runs.
    auto it = loop->async_blocks_.find(key);
    if (it != loop->async_blocks_.end()) {
      block = std::move(it->second);
      loop->async_blocks_.erase(it);
    }
  }
  // Runs outside the lock, so fn may call DispatchAsync or DispatchSync's queue again.
  if (block) block->Run();
}

void LibEventBase::StopStep(void* self) {
  LibEventBase* loop = static_cast<LibEventBase*>(self);
  // DispatchSync calls queued before the stop still run with their real result; later ones get
  // ERR_LIBEVENT in TearDown.
  loop->RunPendingBlocks();
  event_base_loopbreak(loop->base_.load());
}

void LibEventBase::Shutdown() {
  // Null drop, because the loop does not own itself. When the loop is not running, the call is
  // dropped and thread_ is already null.
  DispatchAsync(StopStep, this, nullptr, nullptr);
  if (thread_) {
    if (thread_->Join() != 0) QN_LOG_ERROR("shutdown libevent worker failed");
    thread_.reset();
  }
}

// A separate process-wide loop from GetTaskEventBase; it is created on first use and never
// deleted.
ILibEventBase* GetEventBase() {
  static LibEventBase* loop = new LibEventBase();
  return loop;
}

ILibEventBase* GetTaskEventBase() {
  static LibEventBase* loop = new LibEventBase();
  return loop;
}

}  // namespace qn

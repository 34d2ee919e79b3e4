#include "kernel/libevent/LibEventBase.h"

#include <errno.h>
#include <event2/dns.h>
#include <event2/event.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/libevent/DnsEvent.h"
#include "kernel/libevent/ShutdownSocket.h"
#include "kernel/libevent/TimerEvent.h"
#include "kernel/libevent/UserEvent.h"
#include "libevent/LogCapture.h"
#include "utils/WaitUntil.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QN_TEST_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QN_TEST_LEAK_CHECKED 1
#endif
#endif

namespace qn {
namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
  std::thread::id thread;
  std::atomic<int> runs{0};
};

err_t RecordThread(void* arg) {
  Probe* probe = static_cast<Probe*>(arg);
  probe->thread = std::this_thread::get_id();
  probe->runs++;
  return static_cast<err_t>(77);
}

void CountRun(void* arg) { static_cast<Probe*>(arg)->runs++; }

class RecordingServer : public ILibEventVirtualServer {
 public:
  err_t Startup(ILibEventBase* loop) override {
    startups++;
    base_seen = loop->GetBase() != nullptr;
    thread = std::this_thread::get_id();
    return ERR_SUCCESS;
  }
  err_t Shutdown(ILibEventBase*) override {
    shutdowns++;
    return ERR_SUCCESS;
  }
  int startups = 0;
  int shutdowns = 0;
  bool base_seen = false;
  std::thread::id thread;
};

TEST(LibEventBaseTest, DispatchBeforeStartAndAfterStop) {
  LibEventBase loop;
  Probe probe;
  {
    LogCapture log;
    EXPECT_EQ(loop.DispatchSync(RecordThread, &probe), ERR_LIBEVENT);
    EXPECT_TRUE(log.Has(kLogWarning, "event base not init or has destrory, DispatchSync ignored"));
    loop.DispatchAsync(CountRun, &probe, nullptr, nullptr);
    EXPECT_TRUE(log.Has(kLogWarning, "event base not init or has destroyed, dispatch async ignored"));
    loop.Shutdown();  // not running: nothing to stop
  }
  EXPECT_EQ(probe.runs, 0);
  EXPECT_EQ(loop.GetBase(), nullptr);

  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  EXPECT_NE(loop.GetBase(), nullptr);
  EXPECT_NE(loop.GetDnsBase(), nullptr);
  EXPECT_EQ(loop.DispatchSync(RecordThread, &probe), 77);
  EXPECT_NE(probe.thread, std::this_thread::get_id());
  loop.Shutdown();
  EXPECT_EQ(loop.GetBase(), nullptr);

  LogCapture log;
  EXPECT_EQ(loop.DispatchSync(RecordThread, &probe), ERR_LIBEVENT);
  loop.DispatchAsync(CountRun, &probe, nullptr, nullptr);
  EXPECT_EQ(probe.runs, 1);

  // The loop starts again after a stop.
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  EXPECT_EQ(loop.DispatchSync(RecordThread, &probe), 77);
  loop.Shutdown();
}

TEST(LibEventBaseTest, ServersStartOnceOnTheLoopThread) {
  LibEventBase loop;
  RecordingServer server;
  RecordingServer other;
  loop.RegisterVirtualServer(&server);
  loop.RegisterVirtualServer(&server);
  loop.RegisterVirtualServer(&other);
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  EXPECT_EQ(server.startups, 1);  // Startup has run before Startup returned
  EXPECT_TRUE(server.base_seen);
  Probe probe;
  EXPECT_EQ(77, loop.DispatchSync(RecordThread, &probe));  // the function's own result
  EXPECT_EQ(server.thread, probe.thread);
  loop.Shutdown();
  EXPECT_EQ(server.shutdowns, 1);
  EXPECT_EQ(other.shutdowns, 1);

  loop.UnregisterVirtualServer(&server);
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  loop.Shutdown();
  EXPECT_EQ(server.startups, 1);
  EXPECT_EQ(other.startups, 2);
}

TEST(LibEventBaseTest, ManyThreadsDispatchAtOnce) {
  LibEventBase loop;
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  Probe probe;
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (loop.DispatchSync(RecordThread, &probe) == 77) right++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right, 1600);
  loop.Shutdown();
}

TEST(LibEventBaseTest, DelayedAsyncRunsLaterOnTheLoop) {
  LibEventBase loop;
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  struct Timing {
    std::promise<Clock::time_point> ran;
  } timing;
  auto started = Clock::now();
  timeval delay = {0, 100 * 1000};
  loop.DispatchAsync([](void* arg) { static_cast<Timing*>(arg)->ran.set_value(Clock::now()); },
                     &timing, &delay, nullptr);
  auto ran = timing.ran.get_future();
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The loop keeps time with the coarse monotonic clock (a few milliseconds
  // per tick), so the call may run up to one tick before the full delay.
  EXPECT_GE(ran.get() - started, std::chrono::milliseconds(90));

  // A delayed call still pending at shutdown is dropped, not run.
  Probe probe;
  timeval long_delay = {30, 0};
  loop.DispatchAsync(CountRun, &probe, &long_delay, nullptr);
  loop.Shutdown();
  EXPECT_EQ(probe.runs, 0);
}

// The argument of an owned call: counts its runs and how often it is freed.
struct Owned {
  std::atomic<int>* runs;
  std::atomic<int>* freed;
  ~Owned() { (*freed)++; }
};

void RunOwned(void* arg) {
  std::unique_ptr<Owned> owned(static_cast<Owned*>(arg));
  (*owned->runs)++;
}

TEST(LibEventBaseTest, AnOwnedArgumentIsFreedOnceWhetherItsCallRunsOrIsDropped) {
  LibEventBase loop;
  std::atomic<int> runs{0};
  std::atomic<int> freed{0};
  auto post = [&](const timeval* delay) {
    loop.DispatchAsync(RunOwned, new Owned{&runs, &freed}, delay, DeleteArg<Owned>);
  };
  {
    LogCapture log;
    post(nullptr);  // the loop is not running yet
  }
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(freed, 1);

  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  post(nullptr);
  EXPECT_TRUE(test::WaitUntil([&] { return freed == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(runs, 1);

  timeval long_delay = {30, 0};
  post(&long_delay);  // still waiting when the loop stops
  loop.Shutdown();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(freed, 3);

  {
    LogCapture log;
    post(nullptr);  // after the stop
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(freed, 4);
}

err_t SlowAnswer(void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return static_cast<err_t>(55);
}

TEST(LibEventBaseTest, CallsQueuedWhileStoppingGetTheirResults) {
  LibEventBase loop;
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  // Keep the loop busy so that calls pile up behind the stop.
  loop.DispatchAsync([](void*) { std::this_thread::sleep_for(std::chrono::milliseconds(200)); },
                     nullptr, nullptr, nullptr);
  std::vector<std::future<err_t>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(std::async(std::launch::async, [&] { return loop.DispatchSync(SlowAnswer, nullptr); }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  loop.Shutdown();
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 55);
  }
}

// Runs |fn| on the loop thread.
template <typename Fn>
void OnLoop(ILibEventBase* loop, Fn fn) {
  EXPECT_EQ(ERR_SUCCESS, loop->DispatchSync(
      [](void* arg) {
        (*static_cast<Fn*>(arg))();
        return ERR_SUCCESS;
      },
      &fn));
}

// Runs |fn| on the loop thread with the leak checker off: an event still set
// when its loop ends is never freed (its base is gone, so freeing it would
// touch freed memory), and these tests let events outlive their loop.
template <typename Fn>
void OnLoopKeepingEvents(ILibEventBase* loop, Fn fn) {
  OnLoop(loop, [&] {
#ifdef QN_TEST_LEAK_CHECKED
    __lsan::ScopedDisabler leak_check_off;
#endif
    fn();
  });
}

class UserEventLog : public IUserEventDelegate {
 public:
  void OnUserEvent(UserEvent* event, short kinds) override {
    name = event->name();
    this->kinds = kinds;
    calls++;
  }
  std::string name;
  short kinds = 0;
  std::atomic<int> calls{0};
};

class CountingTimer : public ITimerEventDelegate {
 public:
  void OnTimer(TimerEvent*) override { fired++; }
  std::atomic<int> fired{0};
};

TEST(LibEventBaseTest, Timers) {
  LibEventBase loop;
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  CountingTimer once_count, repeat_count, never_count;
  TimerEvent once(&once_count, false);
  TimerEvent repeat(&repeat_count, true);
  TimerEvent never(&never_count, true);
  OnLoopKeepingEvents(&loop, [&] {
    EXPECT_EQ(once.Start(&loop, 20), ERR_SUCCESS);
    EXPECT_EQ(repeat.Start(&loop, 20), ERR_SUCCESS);
    EXPECT_EQ(never.Start(&loop, -1), ERR_SUCCESS);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  OnLoop(&loop, [] {});
  EXPECT_EQ(once_count.fired, 1);
  EXPECT_GE(repeat_count.fired, 3);
  EXPECT_EQ(never_count.fired, 0);
  auto outlives = std::make_unique<TimerEvent>(&never_count, true);
  UserEventLog user_log;
  auto user_outlives = std::make_unique<UserEvent>(&user_log, "late");
  OnLoopKeepingEvents(&loop, [&] {
    EXPECT_EQ(ERR_SUCCESS, outlives->Start(&loop, 100000));
    EXPECT_EQ(ERR_SUCCESS, user_outlives->Start(&loop, -1));
  });
  loop.Shutdown();
  outlives.reset();  // its base is gone: nothing of it is touched
  user_outlives.reset();

  TimerEvent stopped(&never_count, false);
  EXPECT_EQ(stopped.Start(&loop, 10), ERR_LIBEVENT);  // no loop running
}

TEST(LibEventBaseTest, UserEventFiresWhenActivated) {
  LibEventBase loop;
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  UserEventLog log;
  UserEvent event(&log, "poke");
  OnLoopKeepingEvents(&loop, [&] { EXPECT_EQ(event.Start(&loop, -1), ERR_SUCCESS); });
  event.Activate(EV_WRITE);  // from another thread
  for (int i = 0; i < 100 && log.calls == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  OnLoop(&loop, [&] {
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.name, "poke");
    EXPECT_EQ(log.kinds, EV_WRITE);
  });
  loop.Shutdown();
}

class DnsLog : public IDnsEventDelegate {
 public:
  void OnDnsResolved(int result, evutil_addrinfo* addresses) override {
    this->result = result;
    calls++;
    if (addresses != nullptr && addresses->ai_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(addresses->ai_addr);
      port = ntohs(in->sin_port);
      address = ntohl(in->sin_addr.s_addr);
    }
    if (addresses != nullptr) evutil_freeaddrinfo(addresses);
  }
  int result = -1;
  int calls = 0;
  int port = 0;
  uint32_t address = 0;
};

TEST(LibEventBaseTest, NumericLookupCompletesInsideStart) {
  LibEventBase loop;
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  DnsLog log;
  LogCapture lines;
  evutil_addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  DnsEvent lookup(&log, "127.0.0.1", "9526", &hints);
  OnLoop(&loop, [&] {
    EXPECT_EQ(lookup.Start(&loop), ERR_SUCCESS);
    EXPECT_EQ(log.calls, 1);  // already answered
    EXPECT_FALSE(lookup.IsPending());
  });
  EXPECT_EQ(log.result, 0);
  EXPECT_EQ(log.port, 9526);
  EXPECT_EQ(log.address, 0x7f000001u);
  EXPECT_TRUE(lines.Has(kLogInfo, "evdns_getaddrinfo returned immediately"));
  loop.Shutdown();

  DnsEvent stopped(&log, "127.0.0.1", "1", &hints);
  EXPECT_EQ(stopped.Start(&loop), ERR_LIBEVENT);
}

int CountNameServers() {
  LibEventBase loop;
  if (loop.Startup() != ERR_SUCCESS) return -1;
  int count = -1;
  OnLoop(&loop, [&] { count = evdns_base_count_nameservers(loop.GetDnsBase()); });
  loop.Shutdown();
  return count;
}

TEST(LibEventBaseTest, ExtraNameServerOnlyWhenSet) {
  EXPECT_EQ(LibEventBase::GetExtraNameserver(), "");
  int system_count = CountNameServers();
  ASSERT_GE(system_count, 0);
  LibEventBase::SetExtraNameserver("127.0.0.2");
  EXPECT_EQ(CountNameServers(), system_count + 1);
  LibEventBase::SetExtraNameserver("");
  EXPECT_EQ(CountNameServers(), system_count);
}

TEST(ShutdownSocketTest, ShutsDownByMode) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(ShutdownSocket(pair[0], "x"), -1);
  EXPECT_EQ(ShutdownSocket(pair[0], nullptr), -1);
  EXPECT_EQ(send(pair[0], "a", 1, MSG_NOSIGNAL), 1);  // left alone
  char byte;
  EXPECT_EQ(recv(pair[1], &byte, 1, 0), 1);

  EXPECT_EQ(ShutdownSocket(pair[0], "w"), 0);
  EXPECT_EQ(recv(pair[1], &byte, 1, 0), 0);  // the peer sees the end
  EXPECT_EQ(send(pair[1], "b", 1, MSG_NOSIGNAL), 1);  // the other way still works
  EXPECT_EQ(recv(pair[0], &byte, 1, 0), 1);

  EXPECT_EQ(ShutdownSocket(pair[0], "rw"), 0);
  EXPECT_EQ(send(pair[0], "c", 1, MSG_NOSIGNAL), -1);
  EXPECT_EQ(recv(pair[0], &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(ShutdownSocket(-1, "r"), -1);
  close(pair[0]);
  close(pair[1]);
}

// A loop whose set-up fails reports it instead of waiting for ever, and
// starts normally once the cause is gone.
TEST(LibEventBaseTest, FailedSetUpIsReported) {
  InitLibEventThreads();
  LibEventBase loop;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
  // Leave three descriptors: enough for the poller and libevent's signal
  // pair (whose failure libevent treats as fatal), too few to make the base
  // notifiable from other threads.
  std::vector<int> filler;
  for (;;) {
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  for (int i = 0; i < 3 && !filler.empty(); ++i) {
    close(filler.back());
    filler.pop_back();
  }
  LogCapture log;
  // Waited for with a plain condition variable: while no descriptor is free,
  // the sanitizers' check of a virtual call on a type not seen before (as
  // std::future's wait makes) cannot probe memory and reports a false error.
  std::mutex mutex;
  std::condition_variable answer;
  bool done = false;
  err_t result = ERR_SUCCESS;
  std::thread starter([&] {
    err_t started = loop.Startup();
    std::lock_guard<std::mutex> lock(mutex);
    result = started;
    done = true;
    answer.notify_one();
  });
  bool answered;
  {
    std::unique_lock<std::mutex> lock(mutex);
    answered = answer.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
  }
  for (int fd : filler) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  starter.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(result, ERR_LIBEVENT);
  EXPECT_TRUE(log.Has(kLogError, "Could not initialize libevent!"));
  EXPECT_EQ(loop.GetBase(), nullptr);

  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  loop.Shutdown();
}

}  // namespace
}  // namespace qn

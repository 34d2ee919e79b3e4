// A storm of signals at one thread: a handler that does nothing is
// installed without SA_RESTART, so every blocking call of that thread that a
// signal interrupts fails with EINTR, and a thread of the storm sends the
// signal again and again until the storm is destroyed.
#ifndef QN_TESTS_UTILS_SIGNAL_STORM_H_
#define QN_TESTS_UTILS_SIGNAL_STORM_H_

#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qn {
namespace test {

class SignalStorm {
 public:
  // Every |interval_us| microseconds |signal| goes to |target|.
  SignalStorm(pthread_t target, int signal, int interval_us) : signal_(signal) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = Ignore;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls fail with EINTR
    sigaction(signal, &action, &previous_);
    thread_ = std::thread([this, target, interval_us] {
      while (!stop_) {
        if (pthread_kill(target, signal_) == 0) ++sent_;
        std::this_thread::sleep_for(std::chrono::microseconds(interval_us));
      }
    });
  }
  ~SignalStorm() {
    stop_ = true;
    thread_.join();
    sigaction(signal_, &previous_, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

  int sent() const { return sent_; }

 private:
  static void Ignore(int) {}

  int signal_;
  struct sigaction previous_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UTILS_SIGNAL_STORM_H_

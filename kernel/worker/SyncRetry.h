// Passes of a tree pair that the peer refused because the pair was busy
// there (its own pass of the pair, or a transfer of it, held the pair's
// lock) are issued again after a short delay with jitter, which grows with
// every refusal in a row, a bounded number of times. Two devices that start
// a pass of the same pair together refuse each other's transfers; the
// random delays part them again. The delays grow with the time the refused
// pass took, too: the peer's pass is likely as long, and a retry that starts
// while it still prepares would only be refused again and refuse it.
//
// A later pass of the pair that runs (after a change, a manual sync, the
// periodic sync, or the retry itself) replaces the retry that was waiting;
// refusals in a row are counted until a pass of the pair ends without one.
// Shut-down and the kernel's abort flag end every wait.
#ifndef QN_WORKER_SYNC_RETRY_H_
#define QN_WORKER_SYNC_RETRY_H_

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace qn {

struct SyncRetryPolicy {
  int first_delay_ms = 500;     // the base delay after the first refusal
  int longest_delay_ms = 8000;  // the base delay stops growing here
  int max_attempts = 8;         // refusals in a row that are still retried
};

struct SyncRetryStep {
  bool retry = false;
  int delay_ms = 0;
};

// What follows a pass of a pair. |refused|: the peer refused a transfer of
// the pass because the pair was busy there. |attempt|: the refused passes of
// the pair in a row, this one included (1 for the first). |pass_ms|: how
// long the pass held the pair. |jitter|: a random value in [0, 1000). A
// refused pass within the policy's attempts is issued again after
// base / 2 + 3 * base * jitter / 2000 ms (from half to twice the base),
// where base is the first delay doubled with every attempt, or the pass's
// time when that is longer, and never more than the longest; nothing else
// is.
SyncRetryStep DecideSyncRetry(const SyncRetryPolicy& policy, bool refused, int attempt,
                              int64_t pass_ms, int jitter);

class SyncRetry {
 public:
  // Issues a sync request of one pair.
  using IssueFn = std::function<void(int local_tree_id, int remote_tree_id, bool is_manual)>;
  // Milliseconds of a clock that only moves forward.
  using ClockFn = std::function<int64_t()>;
  // A random value in [0, 1000).
  using JitterFn = std::function<int()>;

  // |clock| defaults to the monotonic clock, |jitter| to a seeded random
  // source.
  explicit SyncRetry(IssueFn issue, SyncRetryPolicy policy = SyncRetryPolicy(),
                     ClockFn clock = nullptr, JitterFn jitter = nullptr);
  // Stops.
  ~SyncRetry();
  SyncRetry(const SyncRetry&) = delete;
  SyncRetry& operator=(const SyncRetry&) = delete;

  // Starts the thread that issues the retries when they are due.
  void Start();
  // Ends the wait at once, forgets every waiting retry and joins the
  // thread; nothing is issued after it returns.
  void Stop();

  // From the sync workers. A pass of the pair has taken the pair's lock:
  // the retry waiting for the pair, if any, is dropped.
  void OnPassStart(int local_tree_id, int remote_tree_id);
  // The pass has ended; |refused| when the peer refused one of its
  // transfers because the pair was busy there. A retry keeps a manual
  // request's flag.
  void OnPassEnd(int local_tree_id, int remote_tree_id, bool is_manual, bool refused);

  // Issues every retry due at |now_ms| (the thread calls it; tests with an
  // injected clock call it themselves). Nothing while the kernel aborts or
  // for a pair that is no longer active.
  void IssueDue(int64_t now_ms);
  // When the retry of the pair is due, or -1 when none waits.
  int64_t DueAt(int local_tree_id, int remote_tree_id);

 private:
  using Pair = std::pair<int, int>;
  struct Entry {
    int refusals = 0;  // refused passes in a row
    bool is_manual = false;
    int64_t pass_start_ms = -1;  // when the running pass took the pair
    int64_t due_ms = -1;  // -1: no retry waits
  };
  struct Due {
    Pair pair;
    bool is_manual;
  };

  void Loop();
  // The retries due at |now_ms|, taken out of the waiting ones. Under the
  // lock.
  std::vector<Due> TakeDue(int64_t now_ms);
  // The earliest waiting retry, or -1. Under the lock.
  int64_t EarliestDue() const;

  IssueFn issue_;
  SyncRetryPolicy policy_;
  ClockFn clock_;
  JitterFn jitter_;
  std::mt19937 random_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Pair, Entry> entries_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_RETRY_H_

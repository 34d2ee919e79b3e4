/*
 * Schedules retries of refused tree-pair passes on a background thread. Workers report when a pass
 * starts and ends; a refused end computes a delay with DecideSyncRetry and stores a due time in a
 * per-pair entry guarded by mutex_. The thread sleeps on wake_ until the earliest due time, then
 * calls issue_ outside the lock. A starting pass cancels the waiting due time but keeps the
 * refusal count, and only an unrefused end erases the entry.
 */
#include "kernel/worker/SyncRetry.h"

#include <algorithm>
#include <chrono>

#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

// How often a waiting thread looks at the abort flag.
constexpr int64_t kAbortPollMs = 100;

}  // namespace

SyncRetryStep DecideSyncRetry(const SyncRetryPolicy& policy, bool refused, int attempt,
                              int64_t pass_ms, int jitter) {
  SyncRetryStep step;
  // Unrefused passes and attempts below 1 or past max_attempts get no retry.
  if (!refused || attempt < 1 || attempt > policy.max_attempts) return step;
  int64_t base = policy.first_delay_ms;
  // Doubling stops once base reaches the longest delay; with the defaults, attempt 3 goes 500,
  // 1000, 2000.
  for (int i = 1; i < attempt && base < policy.longest_delay_ms; ++i) base *= 2;
  base = std::min<int64_t>(std::max(base, pass_ms), policy.longest_delay_ms);
  // Jitter is clamped into [0, 999], whatever the caller passes.
  const int64_t spread = std::min(std::max(jitter, 0), 999);
  step.retry = true;
  // With base 2000 and jitter 500 this gives 1000 + 3 * 2000 * 500 / 2000 = 2500 ms; jitter 0
  // gives 1000 ms and jitter 999 gives 3997 ms.
  step.delay_ms = static_cast<int>(base / 2 + 3 * base * spread / 2000);
  return step;
}

SyncRetry::SyncRetry(IssueFn issue, SyncRetryPolicy policy, ClockFn clock, JitterFn jitter)
    : issue_(std::move(issue)),
      policy_(policy),
      clock_(clock ? std::move(clock) : ClockFn(OsMonotonicMs)),
      jitter_(std::move(jitter)),
      random_(std::random_device()()) {}

SyncRetry::~SyncRetry() { Stop(); }

void SyncRetry::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  // Resetting the flag lets Start run again after Stop, whose join left thread_ unjoinable.
  stopped_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void SyncRetry::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    entries_.clear();
  }
  // The waiting thread wakes, sees stopped_ and leaves Loop, so the join returns.
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SyncRetry::OnPassStart(int local_tree_id, int remote_tree_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return;
  Entry& entry = entries_[Pair(local_tree_id, remote_tree_id)];
  // Dropping the due time cancels the waiting retry, while refusals stay counted.
  entry.due_ms = -1;
  entry.pass_start_ms = clock_();
}

void SyncRetry::OnPassEnd(int local_tree_id, int remote_tree_id, bool is_manual, bool refused) {
  const Pair pair(local_tree_id, remote_tree_id);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pass that ends unrefused ends the streak, and the entry and its count go away.
    if (!refused) {
      entries_.erase(pair);
      return;
    }
    if (stopped_ || IsAborted()) return;
    Entry& entry = entries_[pair];
    ++entry.refusals;
    entry.is_manual = entry.is_manual || is_manual;
    const int64_t now = clock_();
    // Without a recorded start, the pass counts as 0 ms long.
    const int64_t pass_ms = entry.pass_start_ms >= 0 ? now - entry.pass_start_ms : 0;
    entry.pass_start_ms = -1;
    int jitter = jitter_ ? jitter_() : std::uniform_int_distribution<int>(0, 999)(random_);
    SyncRetryStep step = DecideSyncRetry(policy_, true, entry.refusals, pass_ms, jitter);
    if (!step.retry) {
      QN_LOG_WARN("Sync(%d, %d) refused by the busy peer %d times in a row; no retry",
                  local_tree_id, remote_tree_id, entry.refusals);
      entries_.erase(pair);
      return;
    }
    entry.due_ms = now + step.delay_ms;
    QN_LOG_INFO("Sync(%d, %d) refused by the busy peer; again in %d ms (attempt %d)",
                local_tree_id, remote_tree_id, step.delay_ms, entry.refusals);
  }
  wake_.notify_all();
}

std::vector<SyncRetry::Due> SyncRetry::TakeDue(int64_t now_ms) {
  std::vector<Due> due;
  for (auto& [pair, entry] : entries_) {
    if (entry.due_ms < 0 || entry.due_ms > now_ms) continue;
    // The refusals stay counted: the pass issued now reports how it ended.
    entry.due_ms = -1;
    due.push_back(Due{pair, entry.is_manual});
  }
  return due;
}

int64_t SyncRetry::EarliestDue() const {
  int64_t earliest = -1;
  for (const auto& [pair, entry] : entries_) {
    if (entry.due_ms >= 0 && (earliest < 0 || entry.due_ms < earliest)) earliest = entry.due_ms;
  }
  return earliest;
}

void SyncRetry::IssueDue(int64_t now_ms) {
  std::vector<Due> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    // An abort forgets every waiting retry rather than issuing it.
    if (IsAborted()) {
      entries_.clear();
      return;
    }
    due = TakeDue(now_ms);
  }
  // issue_ runs without the lock, so it may call OnPassStart or OnPassEnd without deadlocking on
  // mutex_.
  for (const Due& retry : due) {
    if (IsTreePairAborted(retry.pair.first, retry.pair.second)) continue;
    QN_LOG_INFO("Retry Sync(%d, %d)", retry.pair.first, retry.pair.second);
    issue_(retry.pair.first, retry.pair.second, retry.is_manual);
  }
}

int64_t SyncRetry::DueAt(int local_tree_id, int remote_tree_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(Pair(local_tree_id, remote_tree_id));
  return found != entries_.end() ? found->second.due_ms : -1;
}

void SyncRetry::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_) {
    const int64_t earliest = EarliestDue();
    if (earliest < 0) {
      wake_.wait(lock);
      continue;
    }
    const int64_t now = clock_();
    if (earliest > now) {
      // Woken early by a new retry, Stop, or to look at the abort flag.
      const int64_t wait = std::min(earliest - now, kAbortPollMs);
      wake_.wait_for(lock, std::chrono::milliseconds(wait));
      // Unless the kernel aborts, the due times are looked at again; on abort IssueDue clears the
      // entries.
      if (!IsAborted()) continue;
    }
    // IssueDue locks mutex_ itself, so the loop must release it first.
    lock.unlock();
    IssueDue(clock_());
    lock.lock();
  }
}

}  // namespace qn

/*
 * Forwards kernel events to one listener held in an atomic pointer, so SetListener takes no lock
 * and any thread may swap it. Sync and refresh starts and finishes keep separate per-sync-id
 * counters under separate mutexes. The listener hears only a count's 0→1 and 1→0 edges. The
 * remaining notifications pass straight through whenever a listener is set.
 */
#include "kernel/utils/EventNotifier.h"

namespace qn {

void EventNotifier::SetListener(IEventListener* listener) {
  listener_.store(listener, std::memory_order_release);
}

void EventNotifier::NotifySyncStart(int sync_id, int sync_type) {
  IEventListener* listener = listener_.load(std::memory_order_acquire);
  if (listener == nullptr) return;
  MutexAuto lock(&sync_mutex_);
  // operator[] creates a zero entry the first time an id is seen, and entries are never erased.
  // Example: start, start, finish, finish moves the count 0→1 (OnSyncStart), 1→2, 2→1, 1→0
  // (OnSyncFinish).
  int& count = sync_counts_[sync_id];
  if (count == 0) listener->OnSyncStart(sync_id, sync_type);
  ++count;
}

void EventNotifier::NotifySyncFinish(int sync_id, int sync_type) {
  IEventListener* listener = listener_.load(std::memory_order_acquire);
  if (listener == nullptr) return;
  MutexAuto lock(&sync_mutex_);
  int& count = sync_counts_[sync_id];
  // A start made before the listener came was not counted; its finish must
  // not push the count below zero, or the next start would go unreported.
  if (count == 0) return;
  if (count == 1) listener->OnSyncFinish(sync_id, sync_type);
  --count;
}

void EventNotifier::NotifyRefreshStart(int sync_id, int sync_type) {
  // Unlike syncs, the count is raised before the listener is looked at, so scans begun with no
  // listener set are still counted and their finishes balance.
  MutexAuto lock(&refresh_mutex_);
  int& count = refresh_counts_[sync_id];
  ++count;
  IEventListener* listener = listener_.load(std::memory_order_acquire);
  if (count == 1 && listener != nullptr) listener->OnRefreshStart(sync_id, sync_type);
}

void EventNotifier::NotifyRefreshFinish(int sync_id, int sync_type) {
  MutexAuto lock(&refresh_mutex_);
  int& count = refresh_counts_[sync_id];
  if (count == 0) return;  // as for syncs: never below zero
  --count;
  IEventListener* listener = listener_.load(std::memory_order_acquire);
  if (count == 0 && listener != nullptr) listener->OnRefreshFinish(sync_id, sync_type);
}

void EventNotifier::NotifyFilesUpdated(int count) {
  IEventListener* listener = listener_.load(std::memory_order_acquire);
  if (listener != nullptr) listener->OnFilesUpdated(count);
}

void EventNotifier::NotifySyncListChanged() {
  IEventListener* listener = listener_.load(std::memory_order_acquire);
  if (listener != nullptr) listener->OnSyncListChanged();
}

void EventNotifier::NotifyBackupListChanged() {
  IEventListener* listener = listener_.load(std::memory_order_acquire);
  if (listener != nullptr) listener->OnBackupListChanged();
}

// A function-local static, built on the first call; C++11 makes that first construction
// thread-safe.
EventNotifier* GetEventNotifier() {
  static EventNotifier notifier;
  return &notifier;
}

}  // namespace qn

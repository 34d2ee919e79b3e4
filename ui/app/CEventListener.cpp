/*
 * Turns kernel callbacks into RoutedEvents posted to a Relay that belongs to the interface thread,
 * and the Relay hands each one at once to the window in its target's slot. One mutex guards
 * pending_, both registration flags and the window slots, so every callback and registration runs
 * under it, and every shown call to Post is made with it held. Until both pages are registered,
 * start ids wait in pending_ and finishes take them back out; RegisterWindows then flushes the
 * queue and empties it.
 */
#include "ui/app/CEventListener.h"

#include <QCoreApplication>
#include <QEvent>

#include "ui/app/KernelEvent.h"

namespace {

// A kernel event on its way to a window, addressed by target.
class RoutedEvent : public QEvent {
 public:
  // A type in the user range, so the relay can tell its own events from every other event Qt sends
  // it.
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x10A);
  RoutedEvent(int target, int code, long long param)
      : QEvent(kType), target(target), code(code), param(param) {}
  const int target;
  const int code;
  const long long param;
};

}  // namespace

// Lives on the interface thread; the window pointers are read and written
// there only.
class CEventListener::Relay : public QObject {
 public:
  // Indexed by Target; a QPointer reads null once its window is destroyed, which is how a closed
  // window loses its events.
  QPointer<QObject> windows[3];

  bool event(QEvent* event) override {
    if (event->type() != RoutedEvent::kType) return QObject::event(event);
    auto* routed = static_cast<RoutedEvent*>(event);
    // target always holds a Target value, since Post is the only place that builds a RoutedEvent.
    QObject* window = windows[routed->target].data();
    if (window != nullptr) {
      KernelEvent kernel_event(routed->code, routed->param);
      // sendEvent delivers right away on this thread, so a KernelEvent on the stack is enough.
      QCoreApplication::sendEvent(window, &kernel_event);
    }
    // The event counts as handled even when its window is gone, so it travels no further.
    return true;
  }
};

// The relay has no parent and belongs to the constructing thread, which is where its posted events
// are handled.
CEventListener::CEventListener() : relay_(new Relay) {}

CEventListener::~CEventListener() = default;

void CEventListener::SetMainWindow(QObject* main_window) {
  std::lock_guard<std::mutex> lock(mutex_);
  relay_->windows[kMainWindow] = main_window;
  // Kernel threads read main_set_ under the same lock, so files-updated events start flowing as
  // soon as this returns.
  main_set_ = main_window != nullptr;
}

void CEventListener::RegisterWindows(QObject* sync_page, QObject* backup_page) {
  std::lock_guard<std::mutex> lock(mutex_);
  relay_->windows[kSyncPage] = sync_page;
  relay_->windows[kBackupPage] = backup_page;
  pages_set_ = sync_page != nullptr && backup_page != nullptr;
  if (!pages_set_) return;
  // The queue does not know the type, so both pages hear every start.
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    Post(kSyncPage, KernelEvent::kSyncStarted, *it);
    Post(kBackupPage, KernelEvent::kSyncStarted, *it);
  }
  pending_.clear();
}

bool CEventListener::PageOf(int sync_type, Target* page) {
  if (sync_type == kSyncTypeNormal || sync_type == kSyncTypeShared) {
    *page = kSyncPage;
    return true;
  }
  if (sync_type == kSyncTypeBackup) {
    *page = kBackupPage;
    return true;
  }
  return false;
}

void CEventListener::Post(Target target, int code, long long param) {
  // Qt takes ownership of the posted event and deletes it once the relay has handled it.
  QCoreApplication::postEvent(relay_.get(), new RoutedEvent(target, code, param));
}

void CEventListener::OnSyncStart(int sync_id, int sync_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pages_set_) {
    // Only the id is kept, not the type, which is why the flush sends it to both pages.
    pending_.push_back(sync_id);
    return;
  }
  Target page;
  if (PageOf(sync_type, &page)) Post(page, KernelEvent::kSyncStarted, sync_id);
}

void CEventListener::OnSyncFinish(int sync_id, int sync_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pages_set_) {
    // Only the first matching id is removed, so a start queued twice under one id needs two
    // finishes; the break also ends the loop before the erased iterator is used again.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (*it == sync_id) {
        pending_.erase(it);
        break;
      }
    }
    return;
  }
  Target page;
  if (PageOf(sync_type, &page)) Post(page, KernelEvent::kSyncFinished, sync_id);
}

void CEventListener::OnRefreshStart(int sync_id, int sync_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  Target page;
  // Indexing events that arrive before registration are dropped, not queued.
  if (pages_set_ && PageOf(sync_type, &page)) Post(page, KernelEvent::kIndexingStarted, sync_id);
}

void CEventListener::OnRefreshFinish(int sync_id, int sync_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  Target page;
  if (pages_set_ && PageOf(sync_type, &page)) Post(page, KernelEvent::kIndexingFinished, sync_id);
}

void CEventListener::OnSyncListChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pages_set_) Post(kSyncPage, KernelEvent::kListChanged, 0);
}

void CEventListener::OnBackupListChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pages_set_) Post(kBackupPage, KernelEvent::kListChanged, 0);
}

void CEventListener::OnFilesUpdated(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (main_set_) Post(kMainWindow, KernelEvent::kFilesUpdated, count);
}

// The one way kernel threads tell the application's listener about syncs,
// scans, lists and updated files. Starts and finishes are counted per sync
// id, so that many overlapping syncs (or scans) of one sync reach the
// listener as one start, when the first begins, and one finish, when the
// last ends.
//
// Any thread may call any operation. The listener is called on the calling
// thread while the count's mutex is held.
#ifndef QN_UTILS_EVENT_NOTIFIER_H_
#define QN_UTILS_EVENT_NOTIFIER_H_

#include <stdint.h>

#include <atomic>
#include <map>

#include "kernel/platform/OsMutex.h"
#include "kernel/utils/IEventListener.h"

namespace qn {

class EventNotifier {
 public:
  EventNotifier() = default;
  EventNotifier(const EventNotifier&) = delete;
  EventNotifier& operator=(const EventNotifier&) = delete;

  // Sets the listener (not owned), or null for none. The kernel's start sets
  // the application's listener and its stop takes it away again.
  void SetListener(IEventListener* listener);

  // Around a sync's transfers and around every transfer task. Without a
  // listener nothing is counted, so finishes of starts made before the
  // listener came leave the count alone. A finish without its start is
  // ignored.
  void NotifySyncStart(int sync_id, int sync_type);
  void NotifySyncFinish(int sync_id, int sync_type);
  // Around every full or change-event scan of a tree of the sync; counted
  // whether or not a listener is set.
  void NotifyRefreshStart(int sync_id, int sync_type);
  void NotifyRefreshFinish(int sync_id, int sync_type);

  void NotifyFilesUpdated(int count);
  void NotifySyncListChanged();
  void NotifyBackupListChanged();

 private:
  std::atomic<IEventListener*> listener_{nullptr};
  OsMutex sync_mutex_;
  std::map<int32_t, int> sync_counts_;
  OsMutex refresh_mutex_;
  std::map<int32_t, int> refresh_counts_;
};

// The process's one notifier.
EventNotifier* GetEventNotifier();

}  // namespace qn

#endif  // QN_UTILS_EVENT_NOTIFIER_H_

/*
 * Tests EventNotifier, which passes events to one IEventListener and keeps a count per sync or
 * refresh. With that count, overlapping starts report once at the first start and once at the last
 * finish. RecordingListener writes each call as a line "name a b" under a mutex, so both the order
 * of calls and calls from many threads can be checked.
 */
#include "kernel/utils/EventNotifier.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qn {
namespace {

class RecordingListener : public IEventListener {
 public:
  void OnSyncStart(int id, int type) override { Add("sync-start", id, type); }
  void OnSyncFinish(int id, int type) override { Add("sync-finish", id, type); }
  void OnSyncListChanged() override { Add("sync-list", 0, 0); }
  void OnBackupListChanged() override { Add("backup-list", 0, 0); }
  void OnFilesUpdated(int count) override { Add("files", count, 0); }
  void OnRefreshStart(int id, int type) override { Add("refresh-start", id, type); }
  void OnRefreshFinish(int id, int type) override { Add("refresh-finish", id, type); }

  void Add(const char* what, int a, int b) {
    // The lock lets the threads of the last test append at the same time.
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

typedef std::vector<std::string> Events;

TEST(EventNotifierTest, OverlappingStartsAndFinishesReachTheListenerOnce) {
  EventNotifier notifier;
  RecordingListener listener;
  notifier.SetListener(&listener);
  notifier.NotifySyncStart(7, 1);
  notifier.NotifySyncStart(7, 1);
  notifier.NotifySyncStart(8, 2);  // another sync is counted apart
  notifier.NotifySyncFinish(7, 1);
  notifier.NotifySyncFinish(8, 2);
  // Sync 7 was started twice, so only this second finish reports it.
  notifier.NotifySyncFinish(7, 1);
  notifier.NotifyRefreshStart(7, 3);
  notifier.NotifyRefreshStart(7, 3);
  // The first of two finishes only lowers the count; the second reports.
  notifier.NotifyRefreshFinish(7, 3);
  notifier.NotifyRefreshFinish(7, 3);
  // Counts are back at zero: the next round reports again.
  notifier.NotifySyncStart(7, 1);
  notifier.NotifySyncFinish(7, 1);
  EXPECT_EQ(Events({"sync-start 7 1", "sync-start 8 2", "sync-finish 8 2", "sync-finish 7 1",
                    "refresh-start 7 3", "refresh-finish 7 3", "sync-start 7 1",
                    "sync-finish 7 1"}),
            listener.events);
}

TEST(EventNotifierTest, SyncsAreCountedOnlyWithAListenerAndNeverBelowZero) {
  EventNotifier notifier;
  RecordingListener listener;
  notifier.NotifySyncStart(5, 1);  // not counted
  notifier.SetListener(&listener);
  // The finish of that uncounted start must not swallow the next start.
  notifier.NotifySyncFinish(5, 1);
  notifier.NotifySyncStart(5, 1);
  // Both report: the stray finish left the count at zero rather than below it.
  notifier.NotifySyncFinish(5, 1);
  // Scans are counted without a listener: a scan that began before it still
  // holds the count, so only its last finish reports.
  notifier.SetListener(nullptr);
  // Counted though no listener is set: the count becomes 1 and nothing is reported.
  notifier.NotifyRefreshStart(5, 1);
  notifier.SetListener(&listener);
  notifier.NotifyRefreshStart(5, 1);
  // The count goes from 2 to 1 here and from 1 to 0 at the next finish, the one finish reported.
  notifier.NotifyRefreshFinish(5, 1);
  notifier.NotifyRefreshFinish(5, 1);
  notifier.NotifyRefreshFinish(5, 1);  // one too many: ignored
  // The count was held at zero, so this start reports.
  notifier.NotifyRefreshStart(5, 1);
  EXPECT_EQ(Events({"sync-start 5 1", "sync-finish 5 1", "refresh-finish 5 1",
                    "refresh-start 5 1"}),
            listener.events);
}

TEST(EventNotifierTest, PlainEventsGoToTheListenerWhenOneIsSet) {
  EventNotifier notifier;
  RecordingListener listener;
  // Dropped, since no listener is set yet.
  notifier.NotifyFilesUpdated(3);
  notifier.SetListener(&listener);
  notifier.NotifyFilesUpdated(4);
  notifier.NotifySyncListChanged();
  notifier.NotifyBackupListChanged();
  EXPECT_EQ(Events({"files 4 0", "sync-list 0 0", "backup-list 0 0"}), listener.events);
  // GetEventNotifier returns the same instance on each call.
  EXPECT_EQ(GetEventNotifier(), GetEventNotifier());
}

TEST(EventNotifierTest, ManyThreadsOverlappingGiveOneStartAndOneFinish) {
  EventNotifier notifier;
  RecordingListener listener;
  notifier.SetListener(&listener);
  // With one start held open, no thread's start-finish pair moves the count up from zero or back
  // to it, so the threads report nothing.
  notifier.NotifySyncStart(1, 1);  // held open while the threads run
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&notifier] {
      for (int n = 0; n < 200; ++n) {
        notifier.NotifySyncStart(1, 1);
        notifier.NotifySyncFinish(1, 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The last finish brings the count to zero and reports once.
  notifier.NotifySyncFinish(1, 1);
  EXPECT_EQ(Events({"sync-start 1 1", "sync-finish 1 1"}), listener.events);
}

}  // namespace
}  // namespace qn

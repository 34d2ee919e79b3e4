// The kernel's event listener: every call from a kernel thread becomes one
// KernelEvent for the window that shows it.
//
//   sync started / finished, indexing started / finished: the sync page for
//     normal and shared syncs, the backup page for backups;
//   sync list changed: the sync page; backup list changed: the backup page;
//   files updated: the main window.
//
// Sync starts that come before the pages registered are queued (a finish
// before registration removes its start) and reach both pages when they
// register, the later start first. Other events before registration are
// dropped.
//
// Events travel through a relay object of the interface thread
// (QCoreApplication::postEvent, safe from any thread); the relay delivers
// each to its window on the interface thread only while that window exists:
// an event for a window that has gone is dropped, never delivered.
//
// Construct on the interface thread; keep alive until the kernel has shut
// down.
#ifndef MIRABEL_UI_APP_C_EVENT_LISTENER_H_
#define MIRABEL_UI_APP_C_EVENT_LISTENER_H_

#include <memory>
#include <mutex>
#include <vector>

#include <QObject>
#include <QPointer>

#include "kernel/utils/IEventListener.h"

class CEventListener : public qn::IEventListener {
 public:
  CEventListener();
  ~CEventListener() override;

  CEventListener(const CEventListener&) = delete;
  CEventListener& operator=(const CEventListener&) = delete;

  // Interface thread. The main window first, then both pages.
  void SetMainWindow(QObject* main_window);
  void RegisterWindows(QObject* sync_page, QObject* backup_page);

  // Kernel threads.
  void OnSyncStart(int sync_id, int sync_type) override;
  void OnSyncFinish(int sync_id, int sync_type) override;
  void OnSyncListChanged() override;
  void OnBackupListChanged() override;
  void OnFilesUpdated(int count) override;
  void OnRefreshStart(int sync_id, int sync_type) override;
  void OnRefreshFinish(int sync_id, int sync_type) override;

  enum Target { kMainWindow, kSyncPage, kBackupPage };

 private:
  class Relay;

  // The page of a sync type; false for an unknown type.
  static bool PageOf(int sync_type, Target* page);
  void Post(Target target, int code, long long param);  // any thread

  std::mutex mutex_;
  std::vector<int> pending_;  // sync ids started before registration
  bool main_set_ = false;
  bool pages_set_ = false;
  std::unique_ptr<Relay> relay_;
};

#endif  // MIRABEL_UI_APP_C_EVENT_LISTENER_H_

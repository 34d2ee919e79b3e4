// The application's sink for kernel events. The kernel declares it, the
// application implements what it needs (every operation does nothing by
// default) and hands it to the kernel's start. The kernel calls it on its
// own threads, only through qn::EventNotifier; an implementation must return
// quickly and must not call back into the notifier.
//
// sync_type is the sync's type as the API numbers it (kSyncType*), -1 for
// anything else.
#ifndef QN_UTILS_I_EVENT_LISTENER_H_
#define QN_UTILS_I_EVENT_LISTENER_H_

namespace qn {

class IEventListener {
 public:
  // sync_type
  enum { kSyncTypeNormal = 1, kSyncTypeBackup = 2, kSyncTypeShared = 3 };

  virtual ~IEventListener() = default;
  // The first running sync or transfer of the sync began.
  virtual void OnSyncStart(int /*sync_id*/, int /*sync_type*/) {}
  // The last running sync or transfer of the sync ended.
  virtual void OnSyncFinish(int /*sync_id*/, int /*sync_type*/) {}
  // The sync summaries were rebuilt.
  virtual void OnSyncListChanged() {}
  // The backup summaries were rebuilt.
  virtual void OnBackupListChanged() {}
  // An incoming sync changed |count| local files.
  virtual void OnFilesUpdated(int /*count*/) {}
  // The first running scan of one of the sync's trees began.
  virtual void OnRefreshStart(int /*sync_id*/, int /*sync_type*/) {}
  // The last running scan of the sync's trees ended.
  virtual void OnRefreshFinish(int /*sync_id*/, int /*sync_type*/) {}
};

}  // namespace qn

#endif  // QN_UTILS_I_EVENT_LISTENER_H_

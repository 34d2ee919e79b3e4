// What the tree, sync and backup code asks of the kernel's higher levels:
// the change monitor's watches, the kernel's sync, scan and push requests,
// and the transfer server's cancellation of a tree's transfers. Those levels
// register their implementation when they start; until then every call gets
// the answer of a service that has not started.
#ifndef QN_UTILS_TREE_HOOKS_H_
#define QN_UTILS_TREE_HOOKS_H_

#include <string>
#include <vector>

#include "kernel/utils/ErrorCode.h"

namespace qn {

// The change monitor's watch list (implemented by qn::Monitor).
class ITreeWatcher {
 public:
  virtual ~ITreeWatcher() = default;
  // ERR_SUCCESS, ERR_MONITOR when the watcher refuses, ERR_NOT_STARTUP when the
  // monitor does not run. A root refused only for a limit of the system (the
  // watches or inotify instances of the user) is ERR_SUCCESS: it can be
  // read, its tree runs on scans alone and its watch waits.
  virtual err_t AddWatch(const std::string& root) = 0;
  virtual err_t DelWatch(const std::string& root) = 0;
  // Tries again the watch of every root whose watch waits: those watched now
  // go to |watched|, those still waiting to |waiting|. A watcher that never
  // leaves a root waiting has nothing to try.
  virtual void RetryWaitingWatches(std::vector<std::string>* watched,
                                   std::vector<std::string>* waiting) {
    (void)watched;
    (void)waiting;
  }
};

// Installs |watcher| (null: back to "not started"). The watcher must outlive
// its registration.
void SetTreeWatcher(ITreeWatcher* watcher);
// Never null: without a registered watcher, one that logs "Monitor has not
// startup." and answers ERR_NOT_STARTUP.
ITreeWatcher* GetTreeWatcher();

// The kernel's requests to its own workers (implemented by kernel control).
// None gives a result.
class ISyncIssuer {
 public:
  virtual ~ISyncIssuer() = default;
  virtual void IssueSync(int local_tree_id, int remote_tree_id) = 0;
  virtual void IssueSyncWithLocalTree(int sync_id, int tree_id) = 0;
  virtual void IssueRefresh(int tree_id) = 0;
  virtual void IssuePushDeviceMeta(int device_id) = 0;
};

// Installs |issuer| (null: back to "not started", where a request is logged
// and dropped).
void SetSyncIssuer(ISyncIssuer* issuer);

// Forward to the registered issuer.
void IssueSync(int local_tree_id, int remote_tree_id);
void IssueSyncWithLocalTree(int sync_id, int tree_id);
void IssueRefresh(int tree_id);
void IssuePushDeviceMeta(int device_id);

// The transfer server's cancellation of every transfer task and connection
// of one tree (each ends with ERR_CANCELED).
class ITreeTaskCanceller {
 public:
  virtual ~ITreeTaskCanceller() = default;
  virtual void CancelTasksOfTree(int tree_id) = 0;
};

// Installs |canceller| (null: back to "not started", where nothing runs and
// so nothing is cancelled).
void SetTreeTaskCanceller(ITreeTaskCanceller* canceller);
// Forwards to the registered canceller.
void CancelTasksOfTree(int tree_id);

}  // namespace qn

#endif  // QN_UTILS_TREE_HOOKS_H_

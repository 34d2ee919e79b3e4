// The watch of the local tree roots: one recursive directory watch per root,
// whose notifications go to the reporter that the change monitor sets.
#ifndef QN_MONITOR_FS_MONITOR_H_
#define QN_MONITOR_FS_MONITOR_H_

#include <mutex>
#include <string>

#include "kernel/monitor/IFsMonitor.h"
#include "kernel/platform/OsDirWatcher.h"

namespace qn {

class FsMonitor : public IFsMonitor {
 public:
  FsMonitor();
  ~FsMonitor() override;

  void SetReporter(IFsReporter* reporter) override;
  // Unwatches every root (waiting for a notification in progress), then
  // forgets the reporter.
  void Stop() override;
  // Watches the root and everything below it, leaving out the meta file and
  // the temporary names. 0, or the errno when the root cannot be watched
  // (ENOSPC: the limit of watched folders is reached), logged.
  int AddWatch(const std::string& root) override;
  void DelWatch(const std::string& root) override;

  // The number of folders watched under |root|.
  int WatchCount(const std::string& root);

 private:
  std::mutex mutex_;
  IFsReporter* reporter_ = nullptr;
  OsDirWatcher watcher_;
};

// The process-wide watch.
FsMonitor* GetFsMonitor();

}  // namespace qn

#endif  // QN_MONITOR_FS_MONITOR_H_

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
  // the temporary names. 0, or the errno when the root cannot be watched:
  // logged, unless it is a limit of the system (WatchLimitName), which the
  // caller logs once however often it tries.
  int AddWatch(const std::string& root) override;
  void DelWatch(const std::string& root) override;

  // The number of folders watched under |root|.
  int WatchCount(const std::string& root);

 private:
  std::mutex mutex_;
  IFsReporter* reporter_ = nullptr;
  OsDirWatcher watcher_;
};

// The setting whose limit |error| from the watch says was reached
// ("fs.inotify.max_user_watches" for ENOSPC, "fs.inotify.max_user_instances"
// for EMFILE), or null when |error| is no limit.
const char* WatchLimitName(int error);

// The process-wide watch.
FsMonitor* GetFsMonitor();

}  // namespace qn

#endif  // QN_MONITOR_FS_MONITOR_H_

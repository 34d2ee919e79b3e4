// Where the watcher adapter sends what it sees (implemented by qn::Reporter).
#ifndef QN_MONITOR_I_FS_REPORTER_H_
#define QN_MONITOR_I_FS_REPORTER_H_

#include <string>

#include "kernel/monitor/FsEvent.h"

namespace qn {

class IFsReporter {
 public:
  virtual ~IFsReporter() = default;
  // Whether |path| names something that is never synced.
  virtual bool IsIgnored(const std::string& path) = 0;
  // One event under the tree root |root|. 0.
  virtual int Report(const std::string& root, const FsEvent& event) = 0;
  virtual int ReportRootRemoved(const std::string& root) = 0;
  // Everything under every local tree may have changed. 0.
  virtual int ReportAllChanged() = 0;
};

}  // namespace qn

#endif  // QN_MONITOR_I_FS_REPORTER_H_

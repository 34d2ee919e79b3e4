// The platform's directory watch of the local tree roots.
#ifndef QN_MONITOR_I_FS_MONITOR_H_
#define QN_MONITOR_I_FS_MONITOR_H_

#include <string>

namespace qn {

class IFsReporter;

class IFsMonitor {
 public:
  virtual ~IFsMonitor() = default;
  // |reporter| is not owned.
  virtual void SetReporter(IFsReporter* reporter) = 0;
  // Unwatches every root and forgets the reporter.
  virtual void Stop() = 0;
  // 0, or the system's error when the root cannot be watched.
  virtual int AddWatch(const std::string& root) = 0;
  // Also when the root was not watched.
  virtual void DelWatch(const std::string& root) = 0;
};

}  // namespace qn

#endif  // QN_MONITOR_I_FS_MONITOR_H_

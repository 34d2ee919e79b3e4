/*
 * Keeps one recursive directory watch per tree root. Each watch gets a QoDirChangeHandler bound to
 * the reporter that is set at the time of AddWatch, and the mutex guards that reporter against
 * SetReporter and Stop.
 */
#include "kernel/monitor/FsMonitor.h"

#include <errno.h>
#include <string.h>

#include "kernel/monitor/IgnoredNames.h"
#include "kernel/monitor/QoDirChangeHandler.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

std::string WatchPath(const std::string& root) {
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

FsMonitor::FsMonitor() = default;
FsMonitor::~FsMonitor() = default;

void FsMonitor::SetReporter(IFsReporter* reporter) {
  std::lock_guard<std::mutex> lock(mutex_);
  reporter_ = reporter;
}

void FsMonitor::Stop() {
  // Unwatching comes before forgetting the reporter, so a notification in progress can still reach
  // it.
  watcher_.UnwatchAll();
  std::lock_guard<std::mutex> lock(mutex_);
  reporter_ = nullptr;
}

int FsMonitor::AddWatch(const std::string& root) {
  IFsReporter* reporter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handler made below gets the reporter that is current at this call.
    reporter = reporter_;
  }
  QN_LOG_INFO("Watch %s", root.c_str());
  int error = watcher_.WatchDirectory(WatchPath(root), new QoDirChangeHandler(root, reporter),
                                      WatcherExcludeFilter());
  // Limit errors are left unlogged here; the caller reports them.
  if (error != 0 && WatchLimitName(error) == nullptr) {
    QN_LOG_ERROR("Watch %s fail : %s", root.c_str(), strerror(error));
  }
  return error;
}

void FsMonitor::DelWatch(const std::string& root) {
  // A root that was not watched (its watch had failed) is no error.
  (void)watcher_.UnwatchDirectory(WatchPath(root));
  QN_LOG_INFO("Unwatch %s", root.c_str());
}

int FsMonitor::WatchCount(const std::string& root) { return watcher_.WatchCount(WatchPath(root)); }

const char* WatchLimitName(int error) {
  switch (error) {
    case ENOSPC:
      return "fs.inotify.max_user_watches";
    case EMFILE:
      return "fs.inotify.max_user_instances";
    default:
      return nullptr;
  }
}

FsMonitor* GetFsMonitor() {
  // The monitor is never deleted and lives until the process exits.
  static FsMonitor* monitor = new FsMonitor();
  return monitor;
}

}  // namespace qn

/*
 * Adapts the directory watcher's callbacks for one root into FsEvents for an IFsReporter. Each
 * callback skips paths the reporter ignores and reports with cookie 0, except a rename, whose two
 * halves share a new cookie from a process-wide counter. An added folder is also walked with
 * FsVisitor so that its content is reported as creations, and lost notifications become a rescan.
 */
#include "kernel/monitor/QoDirChangeHandler.h"

#include <string.h>

#include <atomic>
#include <memory>

#include "kernel/monitor/FsEvent.h"
#include "kernel/monitor/FsMonitor.h"
#include "kernel/monitor/FsVisitor.h"
#include "kernel/monitor/IFsReporter.h"
#include "kernel/platform/OsFsTraverser.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"

namespace qn {

int64_t NextMoveCookie() {
  // Atomic, so callers on different threads never get the same cookie.
  static std::atomic<int64_t> counter{0};
  return ++counter;
}

QoDirChangeHandler::QoDirChangeHandler(const std::string& root, IFsReporter* reporter)
    : root_(root), reporter_(reporter), tree_id_(-1) {
  std::unique_ptr<Tree> tree(Tree::GetByRoot(root));
  if (tree) tree_id_ = tree->id();
}

void QoDirChangeHandler::ReportOne(int type, const std::string& path, int64_t cookie) {
  if (reporter_ == nullptr || reporter_->IsIgnored(path)) return;
  FsEvent event;
  event.type = type;
  event.path = path;
  event.file_move_cookie = cookie;
  reporter_->Report(root_, event);
}

void QoDirChangeHandler::OnFileAdded(const std::string& path) {
  // Checked here as well, so that an ignored folder is never walked.
  if (reporter_ == nullptr || reporter_->IsIgnored(path)) return;
  ReportOne(FsEvent::kCreated, path, 0);
  // The watcher names only the top of a folder that arrives with content.
  std::string root = root_;
  // The visitor takes the root without a trailing slash, and "/" stays as it is. Its records are
  // relative and start with "/". Example: root "/data/" gives "/data", and record "/x" is reported
  // as "/data/x"; under root "/" the record is used as it is.
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  FsVisitor visitor(root, tree_id_);
  OsFsTraverser(path, &visitor).Traverse();
  for (const auto& stat : visitor.stats()) {
    ReportOne(FsEvent::kCreated, root == "/" ? stat->path : root + stat->path, 0);
  }
}

void QoDirChangeHandler::OnFileRemoved(const std::string& path) {
  ReportOne(FsEvent::kRemoved, path, 0);
}

void QoDirChangeHandler::OnFileNameChanged(const std::string& old_path,
                                           const std::string& new_path) {
  int64_t cookie = NextMoveCookie();
  ReportOne(FsEvent::kMovedAway, old_path, cookie);
  ReportOne(FsEvent::kMovedHere, new_path, cookie);
}

void QoDirChangeHandler::OnFileModified(const std::string& path) {
  ReportOne(FsEvent::kModified, path, 0);
}

void QoDirChangeHandler::OnEventsLost() {
  QN_LOG_WARN("Change notifications of %s were lost; rescanning", root_.c_str());
  if (tree_id_ >= 0) {
    // A known tree is rescanned through its own refresh; for a root that is no tree's, every tree
    // is reported as changed.
    IssueRefresh(tree_id_);
  } else if (reporter_ != nullptr) {
    reporter_->ReportAllChanged();
  }
}

void QoDirChangeHandler::OnWatchError(const std::string& path, int error) {
  // ENOSPC is the watcher's limit of watched folders, so it gets the limit's name instead of the
  // system text.
  if (error == ENOSPC) {
    QN_LOG_ERROR("Watch %s fail : the limit of watched folders is reached "
                 "(%s); changes below it are seen only by rescans",
                 path.c_str(), WatchLimitName(error));
  } else {
    QN_LOG_ERROR("Watch %s fail : %s", path.c_str(), strerror(error));
  }
}

}  // namespace qn

/*
 * Collects the entries of a tree walk and the paths it cannot read. Unreadable paths go into a
 * prefix tree that IsUnknown asks, and consecutive failures with the same folder and error are
 * merged into one warning per run. A pending run is logged by SortByPath or by the destructor, and
 * an abort of the process or the tree stops the walk.
 */
#include "kernel/monitor/FsVisitor.h"

#include <string.h>

#include <algorithm>

#include "kernel/monitor/IgnoredNames.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

// The directory form of a relative path, as the prefix tree keeps it.
std::string DirectoryForm(const std::string& path) {
  // "x/a" becomes "x/a/", and "" stays empty.
  return path.empty() || path.back() == '/' ? path : path + "/";
}

}  // namespace

FsVisitor::FsVisitor(const std::string& root, int tree_id) : root_(root), tree_id_(tree_id) {}

// Logs a run that SortByPath did not already flush.
FsVisitor::~FsVisitor() { LogUnreadableRun(); }

int FsVisitor::Visit(const OsFileStat& stat) {
  // -1 tells the walker to stop.
  if (IsAborted() || IsTreeAborted(tree_id_)) return -1;
  stats_.emplace_back(new FileStat(stat, root_));
  return 0;
}

bool FsVisitor::IsIgnored(const std::string& path) { return IsIgnoredOrMetaName(path); }

void FsVisitor::OnUnreadable(const std::string& path, int error) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  // Example: "/r/x/a" and "/r/x/b", both with EACCES, form one run of 2; a later "/r/y/c" logs
  // that run and starts a new one.
  if (run_count_ > 0 && (error != run_error_ || folder != run_folder_)) LogUnreadableRun();
  if (run_count_ == 0) {
    run_folder_ = folder;
    run_first_ = path;
    run_error_ = error;
  }
  ++run_count_;
  // Relative as FileStat makes an entry's path.
  size_t cut = root_.size();
  // Example: root "/r/" gives a cut of 2, so "/r/x/a" is stored as "/x/a" and the root itself as
  // "/".
  if (cut > 0 && root_[cut - 1] == '/') --cut;
  unreadable_.push_back(path.size() > cut ? path.substr(cut) : std::string("/"));
  // False when a path above it is unreadable already: covered all the same.
  (void)unknown_.Insert(DirectoryForm(unreadable_.back()));
}

void FsVisitor::LogUnreadableRun() {
  if (run_count_ == 0) return;
  if (run_count_ == 1) {
    QN_LOG_WARN("Cannot read %s : %s; the rows at and below it are left as they are",
                run_first_.c_str(), strerror(run_error_));
  } else {
    QN_LOG_WARN("Cannot read %zu entries of %s (the first %s) : %s; the rows at and below "
                "them are left as they are",
                run_count_, run_folder_.empty() ? "/" : run_folder_.c_str(), run_first_.c_str(),
                strerror(run_error_));
  }
  // Resetting the count keeps the destructor from logging the same run twice.
  run_count_ = 0;
}

bool FsVisitor::IsUnknown(const std::string& path) const {
  if (unknown_.IsEmpty()) return false;
  // The directory form keeps "/x/a/" from matching "/x/ab"; a path at or below an unreadable entry
  // counts as unknown.
  int relation = unknown_.Find(DirectoryForm(path));
  return relation == kPathInside || relation == kPathListed;
}

void FsVisitor::SortByPath() {
  // The last run is logged at the end of the walk, before the sort.
  LogUnreadableRun();
  // std::string compares its bytes as unsigned char, as strcmp does.
  std::sort(stats_.begin(), stats_.end(),
            [](const std::unique_ptr<FileStat>& a, const std::unique_ptr<FileStat>& b) {
              return a->path < b->path;
            });
}

}  // namespace qn

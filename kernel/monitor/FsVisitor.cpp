#include "kernel/monitor/FsVisitor.h"

#include <string.h>

#include <algorithm>

#include "kernel/monitor/IgnoredNames.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Log.h"

namespace qn {

FsVisitor::FsVisitor(const std::string& root, int tree_id) : root_(root), tree_id_(tree_id) {}

int FsVisitor::Visit(const OsFileStat& stat) {
  if (IsAborted() || IsTreeAborted(tree_id_)) return -1;
  stats_.emplace_back(new FileStat(stat, root_));
  return 0;
}

bool FsVisitor::IsIgnored(const std::string& path) { return IsIgnoredOrMetaName(path); }

void FsVisitor::OnUnreadable(const std::string& path, int error) {
  QN_LOG_WARN("Cannot read %s : %s; the rows at and below it are left as they are",
              path.c_str(), strerror(error));
  // Relative as FileStat makes an entry's path.
  size_t cut = root_.size();
  if (cut > 0 && root_[cut - 1] == '/') --cut;
  unreadable_.push_back(path.size() > cut ? path.substr(cut) : std::string("/"));
}

void FsVisitor::SortByPath() {
  // std::string compares its bytes as unsigned char, as strcmp does.
  std::sort(stats_.begin(), stats_.end(),
            [](const std::unique_ptr<FileStat>& a, const std::unique_ptr<FileStat>& b) {
              return a->path < b->path;
            });
}

}  // namespace qn

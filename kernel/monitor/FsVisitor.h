// Collects the entries of a directory walk below a tree root as file
// records, leaving out the names that are never synced.
#ifndef QN_MONITOR_FS_VISITOR_H_
#define QN_MONITOR_FS_VISITOR_H_

#include <memory>
#include <string>
#include <vector>

#include "kernel/platform/OsFsTraverser.h"
#include "kernel/utils/FileStat.h"

namespace qn {

class FsVisitor : public IFsVisitor {
 public:
  // |root| without a trailing "/"; |tree_id| the tree whose abort state
  // ends the walk.
  FsVisitor(const std::string& root, int tree_id);

  // -1 (stop) when the kernel aborts or the tree is no longer active;
  // otherwise the entry is kept as a record relative to the root. 0.
  int Visit(const OsFileStat& stat) override;
  // The last component is ignored or is the meta file.
  bool IsIgnored(const std::string& path) override;
  // Logs a warning naming the path and keeps it, relative to the root ("/"
  // for the root itself), among the unreadable paths.
  void OnUnreadable(const std::string& path, int error) override;

  // Sorts the records by path in unsigned byte order.
  void SortByPath();

  std::vector<std::unique_ptr<FileStat>>& stats() { return stats_; }
  // The paths whose state the walk could not learn, in the order met: the
  // records say nothing about what lies at or below them.
  const std::vector<std::string>& unreadable() const { return unreadable_; }

 private:
  std::vector<std::unique_ptr<FileStat>> stats_;
  std::vector<std::string> unreadable_;
  std::string root_;
  int tree_id_;
};

}  // namespace qn

#endif  // QN_MONITOR_FS_VISITOR_H_

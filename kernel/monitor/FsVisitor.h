// Collects the entries of a directory walk below a tree root as file
// records, leaving out the names that are never synced.
#ifndef QN_MONITOR_FS_VISITOR_H_
#define QN_MONITOR_FS_VISITOR_H_

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/platform/OsFsTraverser.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/PathPrefixTree.h"

namespace qn {

class FsVisitor : public IFsVisitor {
 public:
  // |root| without a trailing "/"; |tree_id| the tree whose abort state
  // ends the walk.
  FsVisitor(const std::string& root, int tree_id);
  // Logs what is still waiting to be logged (see OnUnreadable).
  ~FsVisitor() override;

  FsVisitor(const FsVisitor&) = delete;
  FsVisitor& operator=(const FsVisitor&) = delete;

  // -1 (stop) when the kernel aborts or the tree is no longer active;
  // otherwise the entry is kept as a record relative to the root. 0.
  int Visit(const OsFileStat& stat) override;
  // The last component is ignored or is the meta file.
  bool IsIgnored(const std::string& path) override;
  // Keeps the path, relative to the root ("/" for the root itself), among
  // the unreadable paths, and logs a warning naming it. Paths of one folder
  // that fail one after the other with the same error (a folder that can be
  // listed but not searched refuses every entry) make one warning with
  // their count, logged once the run ends.
  void OnUnreadable(const std::string& path, int error) override;

  // Sorts the records by path in unsigned byte order. The walk is over: the
  // warnings still waiting are logged.
  void SortByPath();

  // Whether the relative |path| is at or below one of the unreadable paths
  // (whole segments: "/a" covers "/a" and "/a/b", not "/ab"). One walk down
  // a prefix tree, whatever the number of unreadable paths.
  bool IsUnknown(const std::string& path) const;

  std::vector<std::unique_ptr<FileStat>>& stats() { return stats_; }
  // The paths whose state the walk could not learn, in the order met: the
  // records say nothing about what lies at or below them.
  const std::vector<std::string>& unreadable() const { return unreadable_; }

 private:
  // Logs the run of failures being counted, if any.
  void LogUnreadableRun();

  std::vector<std::unique_ptr<FileStat>> stats_;
  std::vector<std::string> unreadable_;
  // The unreadable paths in directory form ("/" or "/a/b/").
  PathPrefixTree unknown_;
  // The run of failures not logged yet: in the folder |run_folder_| (a full
  // path), with |run_error_|, |run_count_| of them, the first |run_first_|.
  std::string run_folder_;
  std::string run_first_;
  int run_error_ = 0;
  size_t run_count_ = 0;
  std::string root_;
  int tree_id_;
};

}  // namespace qn

#endif  // QN_MONITOR_FS_VISITOR_H_

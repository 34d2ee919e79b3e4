// Depth-first walk of a directory tree with a visitor.
#ifndef QN_PLATFORM_OS_FS_TRAVERSER_H_
#define QN_PLATFORM_OS_FS_TRAVERSER_H_

#include <string>

#include "kernel/platform/OsFileStat.h"

namespace qn {

class IFsVisitor {
 public:
  virtual ~IFsVisitor() = default;
  // A negative result stops the whole walk.
  virtual int Visit(const OsFileStat& stat) = 0;
  // True skips the entry and, for a directory, everything below it.
  virtual bool IsIgnored(const std::string& path) = 0;
};

class OsFsTraverser {
 public:
  // |visitor| is not owned.
  OsFsTraverser(const std::string& root, IFsVisitor* visitor);

  // Walks the root pre-order (an entry, then its subtree, then its next
  // sibling), in listing order. Only regular files and directories are
  // reported; symlinks and special files are skipped and never followed
  // (the root itself is opened as given). A directory that cannot be listed
  // is skipped. Each entry's path is the root joined with its names. Returns
  // 0, also when the visitor stopped the walk.
  int Traverse();

 private:
  // Returns false when the visitor stopped the walk.
  bool WalkDir(int dir_fd, const std::string& dir_path);

  std::string root_;
  IFsVisitor* visitor_;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_FS_TRAVERSER_H_

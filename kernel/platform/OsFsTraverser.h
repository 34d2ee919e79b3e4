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
  // |path| (an entry, or a folder that could not be opened or listed whole;
  // the root itself when it cannot be opened) is in a state the walk does
  // not know: what lies at and below it was not, or not completely,
  // reported. |error| is the errno. The walk goes on with the next entry.
  virtual void OnUnreadable(const std::string& path, int error) {
    (void)path;
    (void)error;
  }
};

class OsFsTraverser {
 public:
  // |visitor| is not owned.
  OsFsTraverser(const std::string& root, IFsVisitor* visitor);

  // Walks the root pre-order (an entry, then its subtree, then its next
  // sibling), in listing order. Only regular files and directories are
  // reported; symlinks and special files are skipped and never followed
  // (the root itself is opened as given). A directory that cannot be opened
  // or listed, and an entry that cannot be looked at, is told to the
  // visitor's OnUnreadable and the walk goes on; an entry that went away
  // meanwhile is simply not reported. Each entry's path is the root joined
  // with its names.
  void Traverse();

 private:
  // Returns false when the visitor stopped the walk.
  bool WalkDir(int dir_fd, const std::string& dir_path);

  std::string root_;
  IFsVisitor* visitor_;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_FS_TRAVERSER_H_

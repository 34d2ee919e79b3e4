#include "kernel/platform/OsFsTraverser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/platform/OsPath.h"

namespace qn {

namespace {

// Closes the listing on every way out of a directory.
class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() { closedir(dir_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

}  // namespace

OsFsTraverser::OsFsTraverser(const std::string& root, IFsVisitor* visitor)
    : root_(root), visitor_(visitor) {}

int OsFsTraverser::Traverse() {
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  WalkDir(fd, root_);
  return 0;
}

bool OsFsTraverser::WalkDir(int dir_fd, const std::string& dir_path) {
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    close(dir_fd);
    return true;
  }
  DirCloser closer(dir);
  int at = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat st;
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = dir_path;
    OsPathAppend(&path, name);
    OsFileStat stat;
    // Links and special files are neither reported nor followed.
    if (!FillOsFileStat(st, path, &stat)) continue;
    if (visitor_->IsIgnored(stat.path)) continue;
    if (visitor_->Visit(stat) < 0) return false;
    if (stat.type == kOsTypeDirectory) {
      // O_NOFOLLOW: a directory swapped for a link since the stat is skipped.
      int sub = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0 && !WalkDir(sub, path)) return false;
    }
  }
  return true;
}

}  // namespace qn

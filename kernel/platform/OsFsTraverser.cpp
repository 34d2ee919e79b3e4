#include "kernel/platform/OsFsTraverser.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/platform/OsPath.h"

namespace qn {

namespace {

// What a file that was deleted, or a folder that was swapped for a link,
// since the listing named it answers: nothing is there to report any more.
bool IsGoneMeanwhile(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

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

void OsFsTraverser::Traverse() {
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A root that does not exist holds nothing; any other failure (no
    // access, a disk that is not mounted, no descriptor left) says nothing
    // about what it holds.
    int error = errno;
    if (error != ENOENT && error != ENOTDIR) visitor_->OnUnreadable(root_, error);
    return;
  }
  WalkDir(fd, root_);
}

bool OsFsTraverser::WalkDir(int dir_fd, const std::string& dir_path) {
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    int error = errno;
    close(dir_fd);
    visitor_->OnUnreadable(dir_path, error);
    return true;
  }
  DirCloser closer(dir);
  int at = dirfd(dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      // The end of the listing, or a listing cut short by an error.
      int error = errno;
      if (error != 0) visitor_->OnUnreadable(dir_path, error);
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    std::string path = dir_path;
    OsPathAppend(&path, name);
    struct stat st;
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int error = errno;
      if (!IsGoneMeanwhile(error) && !visitor_->IsIgnored(path)) {
        visitor_->OnUnreadable(path, error);
      }
      continue;
    }
    OsFileStat stat;
    // Links and special files are neither reported nor followed.
    if (!FillOsFileStat(st, path, &stat)) continue;
    if (visitor_->IsIgnored(stat.path)) continue;
    if (visitor_->Visit(stat) < 0) return false;
    if (stat.type == kOsTypeDirectory) {
      // O_NOFOLLOW: a directory swapped for a link since the stat is skipped.
      int sub = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        int error = errno;
        if (!IsGoneMeanwhile(error)) visitor_->OnUnreadable(path, error);
        continue;
      }
      if (!WalkDir(sub, path)) return false;
    }
  }
  return true;
}

}  // namespace qn

#include "kernel/platform/OsFileSystem.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsTrash.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

constexpr int kTempNumbers = 32768;        // names "%05d" from 0 to 32767
constexpr int kTempRandomTries = 64;       // random draws before the sweep
constexpr size_t kCopyBlock = 1 << 20;

// Saves errno across cleanup calls.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }

 private:
  int saved_;
};

bool LStat(const std::string& path, struct stat* st) { return lstat(path.c_str(), st) == 0; }

bool Missing(const std::string& path) {
  struct stat st;
  return !LStat(path, &st) && (errno == ENOENT || errno == ENOTDIR);
}

// Removes every entry below the directory open at |fd| (which it closes),
// descending only into real directories. Failures of single entries are
// skipped. False when the directory cannot be listed.
bool EmptyDirAt(int fd) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) {
    // The listing broke off: what is left is unknown.
    ErrnoKeeper keep;
    closedir(dir);
    return false;
  }
  int at = dirfd(dir);
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) EmptyDirAt(sub);
      unlinkat(at, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(at, name.c_str(), 0);
    }
  }
  closedir(dir);
  return true;
}

// Moves with no replacement where the file system has no RENAME_NOREPLACE:
// a hard link fails atomically on an existing name. Directories and file
// systems without hard links fall back to a test before the rename.
int RenameNoReplaceFallback(const std::string& source, const std::string& target) {
  struct stat st;
  if (!LStat(source, &st)) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (link(source.c_str(), target.c_str()) == 0) {
      if (unlink(source.c_str()) == 0) return 0;
      ErrnoKeeper keep;
      unlink(target.c_str());
      return -1;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return -1;
  }
  if (LStat(target, &st)) {
    errno = EEXIST;
    return -1;
  }
  return rename(source.c_str(), target.c_str());
}

int RenameNoReplace(const std::string& source, const std::string& target) {
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return RenameNoReplaceFallback(source, target);
}

bool CopyData(int from, int to) {
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    ssize_t n = read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

// Moves a regular file to another file system: the copy is written under a
// temporary name beside the target, given the source's mode and times, and
// renamed into place (without replacing unless |overwrite|); then the source
// goes. Directories and other entries fail with EXDEV.
int CopyAcross(const std::string& source, const std::string& target, bool overwrite) {
  int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    if (errno == ELOOP) errno = EXDEV;
    return -1;
  }
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    errno = EXDEV;
    return -1;
  }
  std::string temp = OsDirName(target);
  OsPathAppend(&temp, ".qntmXXXXXX");
  int out = mkostemp(&temp[0], O_CLOEXEC);
  if (out < 0) {
    ErrnoKeeper keep;
    close(in);
    return -1;
  }
  bool ok = CopyData(in, out);
  close(in);
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0 && fsync(out) == 0;
  }
  if (close(out) != 0) ok = false;
  if (ok) {
    ok = (overwrite ? rename(temp.c_str(), target.c_str()) : RenameNoReplace(temp, target)) == 0;
  }
  if (!ok) {
    ErrnoKeeper keep;
    unlink(temp.c_str());
    return -1;
  }
  // Both copies exist now; a source that cannot go makes the move a failure.
  return unlink(source.c_str()) == 0 ? 0 : -1;
}

int MoveOnce(const std::string& source, const std::string& target, bool overwrite) {
  int rc = overwrite ? rename(source.c_str(), target.c_str()) : RenameNoReplace(source, target);
  if (rc == 0) return 0;
  if (errno == EXDEV) return CopyAcross(source, target, overwrite);
  return -1;
}

std::mutex g_temp_mutex;

int DrawTempNumber() {
  static std::minstd_rand generator(
      static_cast<unsigned>(time(nullptr)) ^ (static_cast<unsigned>(getpid()) << 16));
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  return static_cast<int>(generator() % kTempNumbers);
}

// 1 when the name was taken, 0 when it exists already, -1 on another error.
int TakeTempName(const std::string& dir, const std::string& prefix, int number,
                 std::string* out) {
  std::string path = StringPrintf("%s/%s%05d", dir.c_str(), prefix.c_str(), number);
  if (mkdir(path.c_str(), 0777) == 0) {
    *out = path;
    return 1;
  }
  return errno == EEXIST ? 0 : -1;
}

// Creates |path| after its missing parents. The named directory (|named|)
// must be a real one: a link there is in the way. A parent that is a link to
// a directory is passed through as the system resolves it and never removed,
// so a folder reached through a link (a home or a tree root that is a link)
// stays usable.
int CreateDirectoryChain(const std::string& path, bool delete_file_in_way, bool named) {
  struct stat st;
  if (LStat(path, &st)) {
    if (S_ISDIR(st.st_mode)) return 0;
    struct stat target;
    if (!named && S_ISLNK(st.st_mode) && stat(path.c_str(), &target) == 0 &&
        S_ISDIR(target.st_mode)) {
      return 0;
    }
    if (!delete_file_in_way) {
      errno = EEXIST;
      return -1;
    }
    if (OsDeleteFile(path, false) != 0) return -1;
  } else {
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    std::string parent = OsDirName(path);
    if (parent != path && CreateDirectoryChain(parent, delete_file_in_way, false) != 0) return -1;
  }
  if (mkdir(path.c_str(), 0777) == 0) return 0;
  // Someone else may have made it meanwhile.
  ErrnoKeeper keep;
  return OsDirExists(path) ? 0 : -1;
}

// Opens the directory |name| of |parent| without following a link; with
// |create| makes it when missing and, with |delete_in_way|, replaces what
// stands in its way. The descriptor or -1.
int OpenSubdirectory(int parent, const std::string& name, bool create, bool delete_in_way) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parent, name.c_str(), flags);
  if (fd >= 0 || !create) return fd;
  if (errno == ENOTDIR || errno == ELOOP) {
    // A file or a link where a directory is needed.
    if (!delete_in_way) {
      errno = ENOTDIR;
      return -1;
    }
    if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  } else if (errno != ENOENT) {
    return -1;
  }
  // Someone else may make it meanwhile; what is there is opened as above.
  if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  return openat(parent, name.c_str(), flags);
}

}  // namespace

int OsOpenDirectoryBelow(const std::string& root, const std::string& relative, bool create,
                         bool delete_in_way, OsDirHandle* out) {
  out->Reset();
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string segment = relative.substr(start, end - start);
    if (segment == "." || segment == "..") {
      errno = EINVAL;
      return -1;
    }
    if (!segment.empty()) segments.push_back(segment);
    start = end + 1;
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  OsDirHandle dir(open(root.c_str(), flags));
  if (!dir.IsOpen() && errno == ENOENT && create) {
    if (OsCreateDirectory(root, delete_in_way) != 0) return -1;
    dir.Reset(open(root.c_str(), flags));
  }
  if (!dir.IsOpen()) return -1;
  for (const std::string& segment : segments) {
    int sub = OpenSubdirectory(dir.fd(), segment, create, delete_in_way);
    if (sub < 0) {
      ErrnoKeeper keep;
      dir.Reset();
      return -1;
    }
    dir.Reset(sub);
  }
  *out = std::move(dir);
  return 0;
}

bool OsExists(const std::string& path) {
  struct stat st;
  return LStat(path, &st);
}

bool OsFileExists(const std::string& path) {
  struct stat st;
  return LStat(path, &st) && !S_ISDIR(st.st_mode);
}

bool OsDirExists(const std::string& path) {
  struct stat st;
  return LStat(path, &st) && S_ISDIR(st.st_mode);
}

int OsDeleteFile(const std::string& path, bool to_recycle_bin) {
  if (to_recycle_bin) {
    if (!OsExists(path)) return 0;
    if (OsMoveToTrash(path) == 0) return 0;
    return OsExists(path) ? -1 : 0;
  }
  if (unlink(path.c_str()) == 0) return 0;
  return Missing(path) ? 0 : -1;
}

int OsDeleteDirectory(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return 0;
  return Missing(path) ? 0 : -1;
}

int OsDeleteDirectories(const std::string& path, bool delete_self) {
  struct stat st;
  if (!LStat(path, &st)) return (errno == ENOENT || errno == ENOTDIR) ? 0 : -1;
  if (!S_ISDIR(st.st_mode)) {
    if (!delete_self) return 0;
    return OsDeleteFile(path, false);
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !EmptyDirAt(fd)) return -1;
  if (!delete_self) return 0;
  return rmdir(path.c_str()) == 0 ? 0 : -1;
}

int OsCreateDirectory(const std::string& path, bool delete_file_in_way) {
  return CreateDirectoryChain(path, delete_file_in_way, true);
}

int OsRename(const std::string& source, const std::string& target, bool overwrite) {
  if (MoveOnce(source, target, overwrite) == 0) return 0;
  int saved = errno;
  // Only a missing parent chain is worth a second try; a missing source
  // must leave no new folders behind.
  std::string parent = OsDirName(target);
  if (saved != ENOENT || target.find('/') == std::string::npos || OsExists(parent) ||
      !OsExists(source)) {
    errno = saved;
    return -1;
  }
  if (OsCreateDirectory(parent, false) != 0) return -1;
  return MoveOnce(source, target, overwrite);
}

int OsStat(const std::string& path, OsFileStat* out) {
  struct stat st;
  if (!LStat(path, &st)) return (errno == ENOENT || errno == ENOTDIR) ? kOsStatNotFound
                                                                      : kOsStatUnreadable;
  OsFileStat stat = *out;
  if (!FillOsFileStat(st, path, &stat)) return kOsStatUnreadable;
  *out = stat;
  return 0;
}

int OsSetFileAttributes(const std::string& path, int attr) {
  struct stat st;
  if (!LStat(path, &st)) return -1;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  mode_t wanted = static_cast<mode_t>(attr) & kOsAttrMask;
  if ((st.st_mode & kOsAttrMask) == wanted) return 0;
  mode_t mode = (st.st_mode & 07000) | wanted;
  return fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -1;
}

int OsAddHiddenAttr(const std::string& path) { return OsExists(path) ? 0 : -1; }

int OsSetMtime(const std::string& path, int64_t mtime_ms) {
  int64_t seconds = mtime_ms / 1000;
  int64_t millis = mtime_ms % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(millis * 1000000);
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -1;
}

bool OsIsLinkFreeBelow(const std::string& root, const std::string& path) {
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty()) return false;
  if (path == base) return true;
  std::string prefix = base == "/" ? base : base + "/";
  if (!PathIsAtOrBelow(base, path)) return false;
  std::vector<std::string> segments;
  size_t start = prefix.size();
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    if (!segment.empty()) segments.push_back(segment);
    start = end + 1;
  }
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool free_of_links = true;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    struct stat st;
    if (fstatat(fd, segments[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      free_of_links = errno == ENOENT;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      free_of_links = false;
      break;
    }
    // A file in the way: the write itself fails there or replaces it.
    if (!S_ISDIR(st.st_mode)) break;
    int sub = openat(fd, segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      free_of_links = false;
      break;
    }
    close(fd);
    fd = sub;
  }
  close(fd);
  return free_of_links;
}

bool OsGetTempPath(const std::string& dir, const std::string& prefix, std::string* out) {
  for (int i = 0; i < kTempRandomTries; ++i) {
    int rc = TakeTempName(dir, prefix, DrawTempNumber(), out);
    if (rc != 0) return rc == 1;
  }
  // Crowded: sweep every number once from a random start.
  int start = DrawTempNumber();
  for (int i = 0; i < kTempNumbers; ++i) {
    int rc = TakeTempName(dir, prefix, (start + i) % kTempNumbers, out);
    if (rc != 0) return rc == 1;
  }
  errno = EEXIST;
  return false;
}

}  // namespace qn

/*
 * Each call works through the open directory's descriptor with the *at system calls, using
 * AT_SYMLINK_NOFOLLOW or a plain unlink so that a link itself is acted on; the deletions treat a
 * missing entry as success.
 */
#include "kernel/platform/OsDirEntry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/platform/OsFileSystem.h"

namespace qn {

int OsStatAt(const OsDirHandle& dir, const std::string& name, OsFileStat* out) {
  struct stat st;
  if (fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only ENOENT counts as missing; any other failure, a permission error for instance, is
    // reported as unreadable.
    return errno == ENOENT ? kOsStatNotFound : kOsStatUnreadable;
  }
  return FillOsFileStat(st, name, out) ? 0 : kOsStatUnreadable;
}

int OsDeleteFileAt(const OsDirHandle& dir, const std::string& name) {
  struct stat st;
  if (fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? 0 : -1;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  // An entry that vanished between the stat and the unlink still counts as deleted.
  if (unlinkat(dir.fd(), name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  return 0;
}

int OsDeleteDirectoryAt(const OsDirHandle& dir, const std::string& name) {
  if (unlinkat(dir.fd(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
  return -1;
}

int OsRenameAt(const OsDirHandle& from_dir, const std::string& from_name,
               const OsDirHandle& to_dir, const std::string& to_name, bool overwrite) {
  if (overwrite) {
    return renameat(from_dir.fd(), from_name.c_str(), to_dir.fd(), to_name.c_str());
  }
  if (renameat2(from_dir.fd(), from_name.c_str(), to_dir.fd(), to_name.c_str(),
                RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // Other errors, EEXIST for an existing target among them, are final; only EINVAL or ENOSYS, a
  // missing RENAME_NOREPLACE, falls back to link and unlink.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // No atomic no-replace here: a hard link fails on an existing target.
  if (linkat(from_dir.fd(), from_name.c_str(), to_dir.fd(), to_name.c_str(), 0) != 0) return -1;
  if (unlinkat(from_dir.fd(), from_name.c_str(), 0) != 0) {
    int saved = errno;
    (void)unlinkat(to_dir.fd(), to_name.c_str(), 0);  // undo the link; errno of the unlink wins
    errno = saved;
    return -1;
  }
  return 0;
}

int OsSetMtimeAt(const OsDirHandle& dir, const std::string& name, int64_t mtime_ms) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime_ms / 1000);
  // For -1500 ms the division gives -1 s and the remainder -500 ms, so tv_nsec is -500000000; the
  // step below makes this -2 s plus 500000000 ns, keeping tv_nsec within 0 to 999999999.
  times[1].tv_nsec = static_cast<long>((mtime_ms % 1000) * 1000000);
  if (times[1].tv_nsec < 0) {
    times[1].tv_sec -= 1;
    times[1].tv_nsec += 1000000000L;
  }
  return utimensat(dir.fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

int OsSetFileAttributesAt(const OsDirHandle& dir, const std::string& name, int attr) {
  struct stat st;
  if (fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  const mode_t wanted = static_cast<mode_t>(attr & kOsAttrMask);
  // Only the permission bits are compared and replaced; the setuid, setgid and sticky bits (07000)
  // are kept when the mode is rewritten.
  if ((st.st_mode & 0777) == wanted) return 0;
  return fchmodat(dir.fd(), name.c_str(), (st.st_mode & 07000) | wanted, AT_SYMLINK_NOFOLLOW);
}

}  // namespace qn

#include "kernel/platform/OsTrash.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsPath.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

constexpr int kMaxTrashNames = 1000;

std::string HomeDir() {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return std::string();
}

// Creates |path| as a private directory, or accepts an existing real
// directory owned by this user. A link in its place is refused.
bool EnsurePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool EnsureTrash(const std::string& trash) {
  return EnsurePrivateDir(trash) && EnsurePrivateDir(trash + "/files") &&
         EnsurePrivateDir(trash + "/info");
}

// Path= value: bytes outside the unreserved set and '/' as %XX.
std::string EscapeTrashPath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      StringAppendFormat(&out, "%%%02X", c);
    }
  }
  return out;
}

std::string AbsolutePath(const std::string& path) {
  std::string abs = path;
  if (!IsAbsolutePath(abs)) {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return std::string();
    std::string joined = cwd;
    OsPathAppend(&joined, path);
    abs = joined;
  }
  std::string normal = abs;
  if (NormalizeUnixPath(&normal)) abs = normal;
  return abs;
}

// The topmost directory above |abs| (absolute, normalised) on file system |dev|.
std::string MountTop(const std::string& abs, dev_t dev) {
  std::string top = abs;
  for (;;) {
    std::string parent = OsDirName(top);
    if (parent == top) return top;
    struct stat st;
    if (lstat(parent.c_str(), &st) != 0 || st.st_dev != dev) return top;
    top = parent;
  }
}

// The file system of |path|, or of its nearest existing ancestor.
dev_t DeviceOf(const std::string& path) {
  std::string probe = path;
  for (;;) {
    struct stat st;
    if (stat(probe.c_str(), &st) == 0) return st.st_dev;
    std::string parent = OsDirName(probe);
    if (parent == probe) return static_cast<dev_t>(-1);
    probe = parent;
  }
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string OsHomeTrashDir() {
  const char* data_home = getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/Trash";
  std::string home = HomeDir();
  if (home.empty()) return std::string();
  return home + "/.local/share/Trash";
}

int OsMoveToTrash(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  std::string abs = AbsolutePath(path);
  if (abs.empty() || abs == "/") {
    errno = EINVAL;
    return -1;
  }

  // The home trash serves its own file system; an entry on any other file
  // system goes to a trash at that file system's top, so the move stays a
  // rename there.
  std::string trash = OsHomeTrashDir();
  std::string recorded = abs;
  if (!trash.empty() && DeviceOf(trash) == st.st_dev) {
    // The data folder may be a link to a folder elsewhere; the trash in it
    // may not.
    std::string data_home = OsDirName(trash);
    struct stat data_st;
    if (stat(data_home.c_str(), &data_st) != 0 && OsCreateDirectory(data_home, false) != 0) {
      return -1;
    }
    if (!EnsureTrash(trash)) return -1;
  } else {
    std::string top = MountTop(abs, st.st_dev);
    trash = top;
    OsPathAppend(&trash, StringPrintf(".Trash-%u", static_cast<unsigned>(getuid())));
    if (!EnsureTrash(trash)) return -1;
    // Paths in a top-directory trash are relative to its top.
    recorded = abs.substr(top == "/" ? 1 : top.size() + 1);
  }

  std::string base = abs.substr(abs.rfind('/') + 1);
  char date[32];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
  std::string record = "[Trash Info]\nPath=" + EscapeTrashPath(recorded) +
                       "\nDeletionDate=" + date + "\n";

  for (int i = 1; i <= kMaxTrashNames; ++i) {
    std::string name = i == 1 ? base : StringPrintf("%s.%d", base.c_str(), i);
    std::string info = trash + "/info/" + name + ".trashinfo";
    int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    bool written = WriteAll(fd, record);
    close(fd);
    if (!written) {
      unlink(info.c_str());
      return -1;
    }
    // The name is reserved by the record; an entry left under files/ without
    // one is never replaced.
    if (OsRename(path, trash + "/files/" + name, false) == 0) return 0;
    int saved = errno;
    unlink(info.c_str());
    if (saved == EEXIST || saved == ENOTEMPTY) continue;
    errno = saved;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace qn

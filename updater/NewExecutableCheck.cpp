/*
 * Classifies a downloaded file with lstat only, so a symlink at the path is judged as the link
 * itself. The file's existence is checked first, then its directory, then the file's type, owner,
 * size and execute bit.
 */
#include "updater/NewExecutableCheck.h"

#include <sys/stat.h>
#include <unistd.h>

namespace mirabel {

namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A bare name such as "build" lies in the current directory.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

NewFileState CheckNewExecutable(const std::string& path) {
  if (path.empty()) return NewFileState::kNoPath;
  struct stat file;
  if (lstat(path.c_str(), &file) != 0) return NewFileState::kMissing;
  struct stat dir;
  if (lstat(DirectoryOf(path).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) ||
      dir.st_uid != geteuid() || (dir.st_mode & 077) != 0) {
    return NewFileState::kSharedDirectory;
  }
  if (!S_ISREG(file.st_mode)) return NewFileState::kNotRegular;
  if (file.st_uid != geteuid()) return NewFileState::kNotOwned;
  if (file.st_size == 0) return NewFileState::kEmpty;
  if ((file.st_mode & S_IXUSR) == 0) return NewFileState::kNotExecutable;
  return NewFileState::kUsable;
}

}  // namespace mirabel

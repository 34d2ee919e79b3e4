// A private directory under /tmp for one test, removed with its contents.
#ifndef QN_TESTS_PLATFORM_TEMP_DIR_H_
#define QN_TESTS_PLATFORM_TEMP_DIR_H_

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "kernel/platform/OsFileSystem.h"

namespace qn {
namespace test {

class TempDir {
 public:
  // mkdtemp replaces the six X characters in place and creates the directory with mode 0700; on
  // failure path_ stays empty.
  TempDir() {
    char pattern[] = "/tmp/mirabel-files-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  // Removal is skipped for an empty path, so a failed mkdtemp never leads to deleting anything.
  ~TempDir() {
    if (!path_.empty()) OsDeleteDirectories(path_, true);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Joins with one slash and no checks, e.g. dir / "a" gives path_ + "/a".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  // Creates or truncates the file; binary mode writes the bytes unchanged, and write errors are
  // not reported.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a missing file gives an empty string because the stream fails at once.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool IsLink(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a link counts even when its target is missing; any lstat
  // failure gives false.
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_PLATFORM_TEMP_DIR_H_

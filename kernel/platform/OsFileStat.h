// The record of one file-system entry as the platform layer reports it.
#ifndef QN_PLATFORM_OS_FILE_STAT_H_
#define QN_PLATFORM_OS_FILE_STAT_H_

#include <stdint.h>

#include <sys/stat.h>

#include <string>

namespace qn {

enum OsFileType {
  kOsTypeFile = 1,
  kOsTypeDirectory = 2,
};

// Attribute bits kept for an entry: the permission bits of its mode.
constexpr int kOsAttrMask = 0777;

struct OsFileStat {
  int32_t type = kOsTypeFile;  // kOsTypeFile or kOsTypeDirectory
  int64_t mtime = -1;          // last write, ms since 1970-01-01 UTC
  int64_t length = -1;         // bytes; 0 for a directory
  int32_t attr = -1;           // mode & kOsAttrMask
  std::string path;            // UTF-8, '/' separators
  std::string alias;           // another name; this layer leaves it empty
};

// Fills |out| from a system stat record (taken without following a link):
// type, mtime, length (0 for a directory), attr and |path|; the alias is not
// touched. False, |out| untouched, when the entry is neither a regular file
// nor a directory.
bool FillOsFileStat(const struct stat& st, const std::string& path, OsFileStat* out);

}  // namespace qn

#endif  // QN_PLATFORM_OS_FILE_STAT_H_

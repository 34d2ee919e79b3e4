// The kernel API's record of one entry of a listed remote folder.
#ifndef QN_UTILS_FILE_META_H_
#define QN_UTILS_FILE_META_H_

#include <stdint.h>

#include <string>

namespace qn {

struct FileMeta {
  // type: the values of MsgFileType.
  enum { kTypeFile = 0, kTypeDir = 1 };

  std::string name;    // the entry's name below the listed folder
  int32_t type = 0;
  int64_t length = 0;  // 0 for a directory
  int64_t mtime = 0;   // milliseconds since 1970 UTC
  bool has_download_cache = false;  // the download cache holds this version
  std::string cache_path;  // where the download cache stores or would store it
};

}  // namespace qn

#endif  // QN_UTILS_FILE_META_H_

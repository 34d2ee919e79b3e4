/*
 * Turns a stat record into an OsFileStat, accepting only regular files and directories.
 */
#include "kernel/platform/OsFileStat.h"

namespace qn {

bool FillOsFileStat(const struct stat& st, const std::string& path, OsFileStat* out) {
  bool dir = S_ISDIR(st.st_mode);
  if (!dir && !S_ISREG(st.st_mode)) return false;
  out->type = dir ? kOsTypeDirectory : kOsTypeFile;
  // For example, 5 s and 250000000 ns give 5250 ms.
  out->mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  out->length = dir ? 0 : static_cast<int64_t>(st.st_size);
  out->attr = static_cast<int32_t>(st.st_mode & kOsAttrMask);
  out->path = path;
  return true;
}

}  // namespace qn

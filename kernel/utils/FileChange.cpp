/*
 * Answers two questions for the sync engine: whether an mtime or attribute difference counts as a
 * change on a given platform, and which free name a conflicting copy gets. The name search probes
 * the filesystem with numbered suffixes until nothing exists there.
 */
#include "kernel/utils/FileChange.h"

#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

bool IsMtimeChanged(int64_t a, int64_t b, int platform) {
  if (platform == kPlatformAndroid || platform == kPlatformIos) return false;
  return a != b;
}

bool IsAttrChanged(int32_t a, int32_t b, int platform) {
  if (platform == kPlatformAndroid) return false;
  return a != b;
}

err_t MakeConflictFileName(std::string* out, const std::string& root,
                           const std::string& path) {
  // Only a '.' found after the last '/' marks an extension. Example: "/a/b.txt" splits into stem
  // "/a/b" and "txt". In "/a.d/README" the last match is '/', so the name has no extension.
  size_t last = path.find_last_of("/.");
  bool has_extension = last != std::string::npos && path[last] == '.';
  std::string stem = has_extension ? path.substr(0, last) : path;
  std::string extension = has_extension ? path.substr(last + 1) : std::string();
  for (int n = 0; n < kMaxConflictNameTries; ++n) {
    // Abort is checked on every try, so a search over many taken names can stop early.
    if (IsAborted()) return ERR_CANCELED;
    std::string candidate;
    if (has_extension) {
      candidate = n == 0 ? StringPrintf("%s.conflict.%s", stem.c_str(), extension.c_str())
                         : StringPrintf("%s.conflict.%d.%s", stem.c_str(), n,
                                        extension.c_str());
    } else {
      candidate = n == 0 ? stem + ".conflict"
                         : StringPrintf("%s.conflict.%d", stem.c_str(), n);
    }
    // Plain concatenation works because the candidate begins with "/" and root has no trailing
    // "/".
    if (!OsExists(root + candidate)) {
      *out = candidate;
      return ERR_SUCCESS;
    }
  }
  return ERR_FILE_EXIST;
}

}  // namespace qn

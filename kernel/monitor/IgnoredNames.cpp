/*
 * Tests path names against the ignored set by looking at one component only: the last one for
 * IsIgnoredName and IsMetaFile, and the first one below the tree root for IsInIgnoredDir. Both go
 * through IsIgnoredComponent, which compares the component's bytes with the temporary prefix and
 * with each whole name.
 */
#include "kernel/monitor/IgnoredNames.h"

#include <string.h>

namespace qn {

namespace {

const char* const kIgnoredWholeNames[] = {
    "$RECYCLE.BIN",
    "RECYCLER",
    ".thumbnails",
    "System Volume Information",
};

bool IsIgnoredComponent(const char* name, size_t length) {
  size_t prefix = sizeof(kTmpNamePrefix) - 1;
  // A component equal to the prefix alone also matches, since only its first prefix bytes are
  // compared.
  if (length >= prefix && memcmp(name, kTmpNamePrefix, prefix) == 0) return true;
  for (const char* whole : kIgnoredWholeNames) {
    if (strlen(whole) == length && memcmp(name, whole, length) == 0) return true;
  }
  return false;
}

size_t LastComponentStart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

bool IsMetaFile(const std::string& path) {
  return path.compare(LastComponentStart(path), std::string::npos, kMetaFileName) == 0;
}

bool IsIgnoredName(const std::string& path) {
  size_t start = LastComponentStart(path);
  return IsIgnoredComponent(path.data() + start, path.size() - start);
}

bool IsInIgnoredDir(const std::string& path) {
  // An empty path, or one without a leading slash, is never in an ignored folder. Example: for
  // "/RECYCLER/x" end is 9, and the 8 bytes compared are "RECYCLER".
  if (path.empty() || path[0] != '/') return false;
  size_t end = path.find('/', 1);
  if (end == std::string::npos) end = path.size();
  return IsIgnoredComponent(path.data() + 1, end - 1);
}

bool IsIgnoredOrMetaName(const std::string& path) {
  return IsIgnoredName(path) || IsMetaFile(path);
}

std::vector<std::string> WatcherExcludeFilter() {
  return {kMetaFileName, std::string(kTmpNamePrefix) + "*"};
}

}  // namespace qn

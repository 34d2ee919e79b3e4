// The names that never take part in a sync: this system's own temporary
// folders and meta file, and the housekeeping folders of other platforms.
// Every test compares bytes exactly (case-sensitive).
#ifndef QN_MONITOR_IGNORED_NAMES_H_
#define QN_MONITOR_IGNORED_NAMES_H_

#include <string>
#include <vector>

#include "kernel/utils/ReservedNames.h"

namespace qn {

// The last component of |path| (after the last "/", or all of it) equals
// the meta file's name.
bool IsMetaFile(const std::string& path);
// The last component begins with the temporary prefix or equals one of the
// housekeeping folders' names.
bool IsIgnoredName(const std::string& path);
// The first component of the tree-relative |path| (beginning with "/") is
// an ignored name.
bool IsInIgnoredDir(const std::string& path);
// IsIgnoredName or IsMetaFile.
bool IsIgnoredOrMetaName(const std::string& path);

// The directory watcher's exclude patterns: the meta file and the
// temporary prefix.
std::vector<std::string> WatcherExcludeFilter();

}  // namespace qn

#endif  // QN_MONITOR_IGNORED_NAMES_H_

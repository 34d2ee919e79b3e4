// A change seen in a watched tree, as the watcher adapter hands it to the
// change monitor's reporter.
#ifndef QN_MONITOR_FS_EVENT_H_
#define QN_MONITOR_FS_EVENT_H_

#include <stdint.h>

#include <string>

namespace qn {

struct FsEvent {
  enum Type {
    kCreated = 0,
    kAttributes = 1,
    kModified = 2,
    kRemoved = 3,
    kMovedAway = 4,  // old name of a rename
    kMovedHere = 5,  // new name of a rename
  };

  int type = kModified;
  std::string path;               // full path, "/" separators
  int64_t file_move_cookie = 0;   // the same for both halves of a rename, else 0
};

}  // namespace qn

#endif  // QN_MONITOR_FS_EVENT_H_

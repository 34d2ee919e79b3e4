// One record of what happened to the content of a tree.
#ifndef QN_HISTORY_HISTORY_INFO_H_
#define QN_HISTORY_HISTORY_INFO_H_

#include <stdint.h>

#include <string>

namespace qn {

struct HistoryInfo {
  // code
  enum {
    kCodeAdded = 1,
    kCodeDeleted = 2,
    kCodeModified = 3,
    kCodeRenamed = 4,  // srcpath to dstpath
    kCodeDirMade = 5,
    kCodeAttrChanged = 6,
  };
  // error
  enum {
    kErrorNone = 0,
    kErrorConflict = 1,
    kErrorTransfer = 2,
    kErrorIo = 3,
    kErrorReadOnly = 4,
  };
  // backup_type of a record read back: the kind bit of the tree.
  enum { kKindSync = 1, kKindBackupSrc = 2, kKindBackupDst = 4 };

  std::string modifier;   // name of the device that made the change
  int32_t tree_id = -1;   // Tree row id
  // Written: the tree's backup type (0 sync, 1 source, 2 destination).
  // Read back: the kind bit (kKindSync, kKindBackupSrc, kKindBackupDst).
  int32_t backup_type = 0;
  std::string srcpath;
  std::string dstpath;    // new path of a renamed file; empty otherwise
  int64_t time_stamp = 0;
  int32_t code = 0;
  int32_t error = 0;
};

}  // namespace qn

#endif  // QN_HISTORY_HISTORY_INFO_H_

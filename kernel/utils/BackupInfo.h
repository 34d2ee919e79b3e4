// The kernel API's record of one backup, as the user interface sees it.
#ifndef QN_UTILS_BACKUP_INFO_H_
#define QN_UTILS_BACKUP_INFO_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel/utils/TreeInfo.h"

namespace qn {

struct BackupInfo {
  int32_t backup_id = 0;
  std::string backup_name;
  int64_t last_sync = 0;
  TreeInfo src_tree;
  std::vector<TreeInfo> target_trees;
};

}  // namespace qn

#endif  // QN_UTILS_BACKUP_INFO_H_

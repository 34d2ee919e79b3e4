// The kernel API's record of one tree, as the user interface sees it.
#ifndef QN_UTILS_TREE_INFO_H_
#define QN_UTILS_TREE_INFO_H_

#include <stdint.h>

#include <string>

#include "kernel/utils/DeviceInfo.h"

namespace qn {

struct TreeInfo {
  int32_t tree_id = 0;
  std::string tree_uuid;
  std::string tree_root;
  DeviceInfo device;         // the device that holds the tree
  bool is_local = false;
  bool is_enabled = false;
  // 1 for a local tree of a normal or shared sync whose root folder is not in
  // place; 0 otherwise (always 0 for a backup tree).
  int32_t is_root_moved = 0;
};

}  // namespace qn

#endif  // QN_UTILS_TREE_INFO_H_

// The kernel API's record of one device, as the user interface sees it.
#ifndef QN_UTILS_DEVICE_INFO_H_
#define QN_UTILS_DEVICE_INFO_H_

#include <stdint.h>

#include <string>

namespace qn {

struct DeviceInfo {
  // device_type
  enum { kTypeAndroid = 1, kTypeIos = 2, kTypeWindows = 3, kTypeMac = 4, kTypeLinux = 5 };

  int32_t device_id = 0;      // Device row id (0 = this device)
  std::string device_name;
  int32_t device_type = 0;    // kType*
  bool is_mine = false;       // of this device's account
  bool is_backup = false;     // holds a destination tree of the listed backup
  bool is_online = false;
  bool is_shared = false;     // set only by the nearby-device probing
  std::string backup_dst_root;
  int32_t version = 0;
  std::string ip;             // set only by the nearby-device probing
  int32_t port = 0;           // set only by the nearby-device probing
  bool is_static = false;     // set only by the nearby-device probing
};

}  // namespace qn

#endif  // QN_UTILS_DEVICE_INFO_H_

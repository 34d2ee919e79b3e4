// The kernel API's record of one nearby-device probe.
#ifndef QN_UTILS_DISCOVER_DEVICE_RESULT_H_
#define QN_UTILS_DISCOVER_DEVICE_RESULT_H_

#include <vector>

#include "kernel/utils/DeviceInfo.h"

namespace qn {

struct DiscoverDeviceResult {
  bool is_done = false;  // the probe has asked every candidate
  std::vector<DeviceInfo> devices;
};

}  // namespace qn

#endif  // QN_UTILS_DISCOVER_DEVICE_RESULT_H_

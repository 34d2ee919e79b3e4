// The kernel API's record of one sync, as the user interface sees it.
#ifndef QN_UTILS_SYNC_INFO_H_
#define QN_UTILS_SYNC_INFO_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel/utils/DeviceInfo.h"
#include "kernel/utils/TreeInfo.h"

namespace qn {

// A device of another account that a sync created here is shared with.
struct ShareDeviceInfo {
  DeviceInfo device;
  int32_t sync_perm = 0;  // the stored code; TableSync::PERM_DISCONNECT shows as kPermDisconnect
};

struct SyncInfo {
  // sync_perm
  enum {
    kPermReadOnly = 1,
    kPermWriteOnly = 2,
    kPermReadWrite = 3,
    kPermTokenDiff = 4,    // the creator is no longer of the account
    kPermDisconnect = 5,   // disconnected, or the creator was deleted
  };

  int32_t sync_id = 0;
  std::string sync_uuid;
  std::string sync_name;
  int32_t sync_perm = 0;
  int64_t last_sync = 0;
  bool is_share = false;  // shared with this device by another account
  DeviceInfo creator;
  std::vector<TreeInfo> trees;
  std::vector<ShareDeviceInfo> share_devices;  // only for a sync created here
};

}  // namespace qn

#endif  // QN_UTILS_SYNC_INFO_H_

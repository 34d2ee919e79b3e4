// The nearby-device probes that the kernel facade starts for the user.
#ifndef QN_LIBEVENT_I_DISCOVER_DEVICE_HANDLER_H_
#define QN_LIBEVENT_I_DISCOVER_DEVICE_HANDLER_H_

#include "kernel/libevent/DiscoveredDevice.h"
#include "kernel/utils/DiscoverDeviceResult.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class IDiscoverDeviceHandler {
 public:
  virtual ~IDiscoverDeviceHandler() = default;
  // Ends every probe and frees every slot.
  virtual void ResetAll() = 0;
  // Starts a probe for |sync_id| in the lowest free slot: ERR_SUCCESS with its
  // id; ERR_DISCOVER_LIMIT (id -1) when every slot is taken; ERR_OS_THREAD when
  // the thread cannot start.
  virtual err_t StartupDiscoverDevice(int sync_id, int* probe_id) = 0;
  // Ends the probe on the task loop; returns at once.
  virtual err_t ShutdownDiscoverDevice(int probe_id) = 0;
  // ERR_DISCOVER_ID_NOENT for an invalid probe id, ERR_DEVICE_NOENT for an
  // index outside the found list.
  virtual err_t GetDiscoveredDevice(int probe_id, int index, DiscoveredDevice* out) = 0;
  // The found devices and whether the probe is done; ERR_DISCOVER_ID_NOENT for
  // an invalid id.
  virtual err_t ListDiscoveredDevices(int probe_id, DiscoverDeviceResult* out) = 0;
  virtual err_t GetSyncId(int probe_id, int* sync_id) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_DISCOVER_DEVICE_HANDLER_H_

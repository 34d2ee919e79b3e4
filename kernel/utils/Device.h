// One Device row in memory, with its forms for the kernel API and the wire,
// and the test for a root path.
#ifndef QN_UTILS_DEVICE_H_
#define QN_UTILS_DEVICE_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "kernel/platform/OsPlatform.h"

namespace qn {

class ICursor2;
class MsgDevice;
class Selection;
struct DeviceInfo;

// The Device columns that Device reads, in this order.
enum DeviceColumn {
  kDeviceColId,
  kDeviceColUuid,
  kDeviceColName,
  kDeviceColRoutePort,
  kDeviceColDataPort,
  kDeviceColType,
  kDeviceColIsMine,
  kDeviceColStatus,
  kDeviceColBackupDstRoot,
  kDeviceColVersion,
  kDeviceProjectionCount
};
extern const char* const kDeviceProjection[];

class Device {
 public:
  Device();

  // The first Device row matching |selection| (bind text values), or null.
  static std::unique_ptr<Device> GetBy(const Selection& selection);
  // Id 0: this device, built from the settings without reading the table.
  // Any other id: that row whatever its status, or null.
  static std::unique_ptr<Device> GetById(int id);
  // As GetById, but a row only when its status is 1 (online).
  static std::unique_ptr<Device> GetByIdWhereStatusOnline(int id);
  // This device from the settings.
  static std::unique_ptr<Device> Local();

  // Fills the kernel API record: device_id, device_name, device_type (API
  // numbering), is_mine, is_online, backup_dst_root, version; is_backup and
  // is_shared false; the address fields are left as they are.
  void ToDeviceInfo(DeviceInfo* out) const;
  // Sets type (wire numbering), name, uuid, route_port, data_port and
  // version; syncs and backup_root are left to the caller.
  void ToMsgDevice(MsgDevice* out) const;
  // True when the record changes anything stored: name, type, data_port,
  // route_port; version and backup root only when the record carries them.
  bool DiffersFrom(const MsgDevice& record) const;

  int32_t id;
  std::string uuid;
  std::string name;
  int32_t route_port;
  int32_t data_port;
  int32_t type;  // platform code: 1 Mac, 2 Linux, 3 Windows, 4 Android, 5 iOS
  bool is_mine;
  bool is_online;
  std::string backup_dst_root;
  int32_t version;

 private:
  void ReadRow(ICursor2* cursor);
};

// The is_mine column of the Device row |id| (id 0 is read like any other);
// false when there is no such row.
bool IsMyDevice(int id);

// Whether |path| is the root of a file system: "/" here; a drive root such
// as "C:/" on Windows.
bool IsRootPath(const std::string& path, int platform = kThisPlatform);

}  // namespace qn

#endif  // QN_UTILS_DEVICE_H_

/*
 * Reads Device table rows through the content resolver, using a fixed projection whose order the
 * DeviceColumn indices follow, and turns them into Device objects. For id 0 it builds this
 * device's object from Config without touching the table. The objects convert into the kernel API
 * record and the wire message, and DiffersFrom compares an incoming wire record with the stored
 * row.
 */
#include "kernel/utils/Device.h"

#include "kernel.pb.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/DeviceInfo.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

const char* const kDeviceProjection[] = {
    "id",   "uuid",    "name",   "route_port",      "data_port",
    "type", "is_mine", "status", "backup_dst_root", "version",
};
// Fails the build when a column is added to the enum or the array but not to both.
static_assert(sizeof(kDeviceProjection) / sizeof(kDeviceProjection[0]) ==
                  kDeviceProjectionCount, "projection size");

// id stays -1 until ReadRow or Local fills the object.
Device::Device()
    : id(-1), route_port(0), data_port(0), type(0), is_mine(false), is_online(false),
      version(0) {}

void Device::ReadRow(ICursor2* cursor) {
  id = cursor->GetInt(kDeviceColId);
  const char* text = cursor->GetString(kDeviceColUuid);
  // Null text columns become empty strings. A null backup_dst_root leaves the field as it was,
  // which is empty for a fresh object.
  uuid = text != nullptr ? text : "";
  text = cursor->GetString(kDeviceColName);
  name = text != nullptr ? text : "";
  route_port = cursor->GetInt(kDeviceColRoutePort);
  data_port = cursor->GetInt(kDeviceColDataPort);
  type = cursor->GetInt(kDeviceColType);
  is_mine = cursor->GetBool(kDeviceColIsMine);
  // Any status other than online counts as offline.
  is_online = cursor->GetInt(kDeviceColStatus) == TableDevice::STATUS_ONLINE;
  text = cursor->GetString(kDeviceColBackupDstRoot);
  if (text != nullptr) backup_dst_root = text;
  version = cursor->GetInt(kDeviceColVersion);
}

std::unique_ptr<Device> Device::GetBy(const Selection& selection) {
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kDeviceUri, kDeviceProjection, kDeviceProjectionCount, &selection, nullptr));
  // Returns null both when the query fails and when nothing matches; any further matching rows are
  // ignored.
  if (!cursor || !cursor->MoveToNext()) return nullptr;
  std::unique_ptr<Device> device(new Device());
  device->ReadRow(cursor.get());
  return device;
}

std::unique_ptr<Device> Device::Local() {
  std::unique_ptr<Device> device(new Device());
  device->id = TableDevice::LOCAL_DEVICE_ID;
  device->uuid = Config::device_uuid();
  device->name = Config::device_name();
  device->route_port = Config::route_port();
  device->data_port = Config::data_port();
  // backup_dst_root stays empty because this device's own row is not read.
  device->type = OsGetPlatform();
  device->is_mine = true;
  device->is_online = true;
  device->version = Config::version();
  return device;
}

std::unique_ptr<Device> Device::GetById(int id) {
  if (id == TableDevice::LOCAL_DEVICE_ID) return Local();
  return GetBy(Selection("%s = %d", "id", id));
}

std::unique_ptr<Device> Device::GetByIdWhereStatusOnline(int id) {
  if (id == TableDevice::LOCAL_DEVICE_ID) return Local();
  return GetBy(Selection("%s = %d AND %s = %d", "id", id, "status",
                         static_cast<int>(TableDevice::STATUS_ONLINE)));
}

void Device::ToDeviceInfo(DeviceInfo* out) const {
  out->device_id = id;
  out->device_name = name;
  out->device_type = PlatformToApiDeviceType(type);
  out->is_mine = is_mine;
  // Whether the device holds a destination tree depends on the listed backup, so the caller sets
  // is_backup.
  out->is_backup = false;
  out->is_online = is_online;
  out->is_shared = false;
  out->backup_dst_root = backup_dst_root;
  out->version = version;
}

void Device::ToMsgDevice(MsgDevice* out) const {
  out->set_type(PlatformToMsgDeviceType(type));
  out->set_name(name);
  out->set_uuid(uuid);
  out->set_route_port(route_port);
  out->set_data_port(data_port);
  out->set_version(version);
}

// The uuid is not compared, and a record lacking version or backup_root never differs on those
// fields.
bool Device::DiffersFrom(const MsgDevice& record) const {
  if (record.name() != name) return true;
  if (MsgDeviceTypeToPlatform(record.type()) != type) return true;
  if (record.has_version() && record.version() != version) return true;
  if (record.data_port() != data_port) return true;
  if (record.route_port() != route_port) return true;
  if (record.has_backup_root() && record.backup_root() != backup_dst_root) return true;
  return false;
}

bool IsMyDevice(int id) {
  const char* projection[] = {"is_mine"};
  Selection selection("%s = %d", "id", id);
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kDeviceUri, projection, 1, &selection, nullptr));
  return cursor && cursor->MoveToNext() && cursor->GetBool(0);
}

bool IsRootPath(const std::string& path, int platform) {
  if (platform == kPlatformWindows) {
    // Requires exactly three characters with ':' and '/' in the second and third places: "C:/" is
    // a root, but "C:" and "C:/x" are not.
    return path.size() == 3 && path[1] == ':' && path[2] == '/';
  }
  // On other platforms only the exact text "/" is a root, so "//" and "/." are not.
  return path == "/";
}

}  // namespace qn

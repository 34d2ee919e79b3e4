// The small integer codes that the tables keep, and the conversions between
// them and the wire enumerations. A conversion is applied only where a record
// is built from the tables or stored into them.
#ifndef QN_UTILS_TABLE_CODES_H_
#define QN_UTILS_TABLE_CODES_H_

#include "kernel.pb.h"

namespace qn {

struct TableDevice {
  enum {
    LOCAL_DEVICE_ID = 0,  // this device, built from the settings
    NULL_DEVICE_ID = -1,  // placeholder creator "NULL"
  };
  enum { STATUS_ONLINE = 1 };
};

struct TableSync {
  // Sync.type
  enum { TYPE_NORMAL = 1, TYPE_BACKUP = 2, TYPE_SHARED = 3 };
  // Sync.status
  enum { STATUS_NORMAL = 1, STATUS_REMOVED = 2 };
  // Sync.permission and ShareSync.sync_perm
  enum {
    PERM_RDONLY = 1,
    PERM_WRONLY = 2,
    PERM_RDWR = 3,
    PERM_CREATOR_DELETE = 4,
    PERM_TOKEN_DIFF = 5,
    PERM_DISCONNECT = 6,
  };
};

struct TableSyncMode {
  // SyncMode.sync_mode
  enum { SYNC_MODE_AUTO = 0, SYNC_MODE_MANUAL = 1, SYNC_MODE_TIMER = 2 };
  // SyncMode.sync_time of a pair that is not timed
  enum { NO_SYNC_TIME = -1 };
};

struct TableTree {
  // Tree.status
  enum { STATUS_NORMAL = 1, STATUS_REMOVED = 2, STATUS_VCLOCK = 3 };
  // Tree.backup_type
  enum { BACKUP_TYPE_NONE = 0, BACKUP_TYPE_SRC = 1, BACKUP_TYPE_DST = 2 };
  // Tree.root_status
  enum { ROOT_STATUS_PRESENT = 1, ROOT_STATUS_GONE = 2 };
};

struct TableFile {
  // File.type
  enum { TYPE_REG = 1, TYPE_DIR = 2 };
  // File.status
  enum { STATUS_NORMAL = 1, STATUS_REMOVED = 2 };
};

// Sync type: ST_BACKUP -> 2, ST_SHARED -> 3, any other -> 1; and back
// 1 -> ST_NORMAL, 2 -> ST_BACKUP, any other -> ST_SHARED.
int MsgSyncTypeToSyncType(int wire);
MsgSyncType SyncTypeToMsgSyncType(int code);

// Permission: SP_RDONLY/SP_WRONLY/SP_RDWR -> 1/2/3, SP_DISCONNECT -> 6, any
// other -> 4; and back 1/2/3 unchanged, 5 or 6 -> SP_DISCONNECT, any other ->
// SP_CREATOR_DELETE.
int MsgSyncPermToSyncPerm(int wire);
MsgSyncPerm SyncPermToMsgSyncPerm(int code);
// Whether a received permission differs from the stored one; a stored 5
// counts as unchanged by a received disconnect.
bool IsSyncPermChanged(int stored_code, int wire);

// Sync mode: SM_AUTO -> 0, SM_TIMER -> 2, any other -> 1; and back
// 0 -> SM_AUTO, 2 -> SM_TIMER, any other -> SM_MANUAL.
int MsgSyncModeToSyncMode(int wire);
MsgSyncMode SyncModeToMsgSyncMode(int code);

// Platform code (1 Mac, 2 Linux, 3 Windows, 4 Android, 5 iOS) and the wire
// device type: 1 -> DT_MAC, 2 -> DT_LINUX, 3 -> DT_WINDOWS, 4 -> DT_ANDROID,
// any other -> DT_IOS; and back, any other wire value -> 5.
MsgDeviceType PlatformToMsgDeviceType(int platform);
int MsgDeviceTypeToPlatform(int wire);
// The kernel API's device type (1 Android, 2 iOS, 3 Windows, 4 Mac, 5 Linux)
// of a wire device type; any other value -> 2.
int MsgDeviceTypeToApiDeviceType(int wire);
// The API's device type of a stored platform code: through the wire type.
int PlatformToApiDeviceType(int platform);

// The permission as the kernel API shows this device's hold on a sync: 4 and
// 6 -> 5 (disconnected, or deleted by its creator), 5 -> 4 (the account
// token differs), any other value unchanged.
int SyncPermToApiSyncPerm(int code);
// The permission of a device a sync is shared with, as the API shows it: 6
// (disconnected) -> 5, any other value unchanged.
int SharePermToApiSharePerm(int code);

// File type and status: the stored form is the wire form plus one. A sender
// writes FT_DIR exactly for a stored 2 and FS_NORMAL exactly for a stored 1;
// a receiver stores 2 for any non-zero wire value.
MsgFileType FileTypeToMsgFileType(int type);
int MsgFileTypeToFileType(int wire);
MsgFileStatus FileStatusToMsgFileStatus(int status);
int MsgFileStatusToFileStatus(int wire);

}  // namespace qn

#endif  // QN_UTILS_TABLE_CODES_H_

#include "kernel/utils/TableCodes.h"

#include "kernel/platform/OsPlatform.h"

namespace qn {

int MsgSyncTypeToSyncType(int wire) {
  switch (wire) {
    case ST_BACKUP: return TableSync::TYPE_BACKUP;
    case ST_SHARED: return TableSync::TYPE_SHARED;
    default: return TableSync::TYPE_NORMAL;
  }
}

MsgSyncType SyncTypeToMsgSyncType(int code) {
  switch (code) {
    case TableSync::TYPE_NORMAL: return ST_NORMAL;
    case TableSync::TYPE_BACKUP: return ST_BACKUP;
    default: return ST_SHARED;
  }
}

int MsgSyncPermToSyncPerm(int wire) {
  switch (wire) {
    case SP_RDONLY: return TableSync::PERM_RDONLY;
    case SP_WRONLY: return TableSync::PERM_WRONLY;
    case SP_RDWR: return TableSync::PERM_RDWR;
    case SP_DISCONNECT: return TableSync::PERM_DISCONNECT;
    default: return TableSync::PERM_CREATOR_DELETE;
  }
}

MsgSyncPerm SyncPermToMsgSyncPerm(int code) {
  switch (code) {
    case TableSync::PERM_RDONLY: return SP_RDONLY;
    case TableSync::PERM_WRONLY: return SP_WRONLY;
    case TableSync::PERM_RDWR: return SP_RDWR;
    case TableSync::PERM_TOKEN_DIFF:
    case TableSync::PERM_DISCONNECT: return SP_DISCONNECT;
    default: return SP_CREATOR_DELETE;
  }
}

bool IsSyncPermChanged(int stored_code, int wire) {
  int received = MsgSyncPermToSyncPerm(wire);
  // A sync cut off because its creator left the account (5) is already as
  // disconnected as a received disconnect (6) makes it.
  if (stored_code == TableSync::PERM_TOKEN_DIFF) return received != TableSync::PERM_DISCONNECT;
  return stored_code != received;
}

int MsgSyncModeToSyncMode(int wire) {
  switch (wire) {
    case SM_AUTO: return TableSyncMode::SYNC_MODE_AUTO;
    case SM_TIMER: return TableSyncMode::SYNC_MODE_TIMER;
    default: return TableSyncMode::SYNC_MODE_MANUAL;
  }
}

MsgSyncMode SyncModeToMsgSyncMode(int code) {
  switch (code) {
    case TableSyncMode::SYNC_MODE_AUTO: return SM_AUTO;
    case TableSyncMode::SYNC_MODE_TIMER: return SM_TIMER;
    default: return SM_MANUAL;
  }
}

MsgDeviceType PlatformToMsgDeviceType(int platform) {
  switch (platform) {
    case kPlatformMac: return DT_MAC;
    case kPlatformLinux: return DT_LINUX;
    case kPlatformWindows: return DT_WINDOWS;
    case kPlatformAndroid: return DT_ANDROID;
    default: return DT_IOS;
  }
}

int MsgDeviceTypeToPlatform(int wire) {
  switch (wire) {
    case DT_LINUX: return kPlatformLinux;
    case DT_ANDROID: return kPlatformAndroid;
    case DT_WINDOWS: return kPlatformWindows;
    case DT_MAC: return kPlatformMac;
    default: return kPlatformIos;
  }
}

int MsgDeviceTypeToApiDeviceType(int wire) {
  switch (wire) {
    case DT_LINUX: return 5;
    case DT_ANDROID: return 1;
    case DT_WINDOWS: return 3;
    case DT_MAC: return 4;
    default: return 2;
  }
}

MsgFileType FileTypeToMsgFileType(int type) {
  return type == TableFile::TYPE_DIR ? FT_DIR : FT_REG;
}

int MsgFileTypeToFileType(int wire) {
  return wire == FT_REG ? TableFile::TYPE_REG : TableFile::TYPE_DIR;
}

MsgFileStatus FileStatusToMsgFileStatus(int status) {
  return status == TableFile::STATUS_NORMAL ? FS_NORMAL : FS_REMOVE;
}

int MsgFileStatusToFileStatus(int wire) {
  return wire == FS_NORMAL ? TableFile::STATUS_NORMAL : TableFile::STATUS_REMOVED;
}

}  // namespace qn

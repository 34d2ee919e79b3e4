/*
 * Converts between three numberings: the integer codes kept in the tables, the wire enumerations,
 * and the kernel API's codes. Most conversions are switches whose default sends every unlisted
 * value to one fixed code, so each direction gives a result for any input. The device-type
 * conversions instead search one table that holds all three numberings side by side, and fall back
 * to its iOS row. The API permission conversions work directly from the stored codes.
 */
#include "kernel/utils/TableCodes.h"

#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/DeviceInfo.h"
#include "kernel/utils/SyncInfo.h"

namespace qn {

// ST_NORMAL and any unknown wire value both become TYPE_NORMAL (1).
int MsgSyncTypeToSyncType(int wire) {
  switch (wire) {
    case ST_BACKUP: return TableSync::TYPE_BACKUP;
    case ST_SHARED: return TableSync::TYPE_SHARED;
    default: return TableSync::TYPE_NORMAL;
  }
}

// A stored code other than 1 or 2 goes out as ST_SHARED.
MsgSyncType SyncTypeToMsgSyncType(int code) {
  switch (code) {
    case TableSync::TYPE_NORMAL: return ST_NORMAL;
    case TableSync::TYPE_BACKUP: return ST_BACKUP;
    default: return ST_SHARED;
  }
}

// An unlisted wire value becomes PERM_CREATOR_DELETE (4). No wire value maps to PERM_TOKEN_DIFF
// (5).
int MsgSyncPermToSyncPerm(int wire) {
  switch (wire) {
    case SP_RDONLY: return TableSync::PERM_RDONLY;
    case SP_WRONLY: return TableSync::PERM_WRONLY;
    case SP_RDWR: return TableSync::PERM_RDWR;
    case SP_DISCONNECT: return TableSync::PERM_DISCONNECT;
    default: return TableSync::PERM_CREATOR_DELETE;
  }
}

// Both 5 and 6 go out as SP_DISCONNECT, so a stored 5 comes back as 6 after a round trip.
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

// Example: stored 5 with a received SP_DISCONNECT gives received 6, which counts as unchanged;
// stored 5 with SP_RDWR gives 3, which counts as changed. Stored 6 with SP_DISCONNECT is unchanged
// through the plain comparison.
bool IsSyncPermChanged(int stored_code, int wire) {
  int received = MsgSyncPermToSyncPerm(wire);
  // A sync cut off because its creator left the account (5) is already as
  // disconnected as a received disconnect (6) makes it.
  if (stored_code == TableSync::PERM_TOKEN_DIFF) return received != TableSync::PERM_DISCONNECT;
  return stored_code != received;
}

// An unknown wire value becomes manual mode (1).
int MsgSyncModeToSyncMode(int wire) {
  switch (wire) {
    case SM_AUTO: return TableSyncMode::SYNC_MODE_AUTO;
    case SM_TIMER: return TableSyncMode::SYNC_MODE_TIMER;
    default: return TableSyncMode::SYNC_MODE_MANUAL;
  }
}

// Any code other than 0 or 2 goes out as SM_MANUAL.
MsgSyncMode SyncModeToMsgSyncMode(int code) {
  switch (code) {
    case TableSyncMode::SYNC_MODE_AUTO: return SM_AUTO;
    case TableSyncMode::SYNC_MODE_TIMER: return SM_TIMER;
    default: return SM_MANUAL;
  }
}

namespace {

// The three numberings of a device's kind side by side: the platform code the
// Device table keeps, the wire's MsgDeviceType, and the kernel API's
// device_type. A value outside the table is an iOS device on the way to the
// wire and back, and an iOS device (2) for the API.
struct DeviceTypeRow {
  int platform;
  MsgDeviceType wire;
  int api;
};

// Each lookup returns the first row whose column matches.
constexpr DeviceTypeRow kDeviceTypes[] = {
    {kPlatformMac, DT_MAC, DeviceInfo::kTypeMac},
    {kPlatformLinux, DT_LINUX, DeviceInfo::kTypeLinux},
    {kPlatformWindows, DT_WINDOWS, DeviceInfo::kTypeWindows},
    {kPlatformAndroid, DT_ANDROID, DeviceInfo::kTypeAndroid},
    {kPlatformIos, DT_IOS, DeviceInfo::kTypeIos},
};
constexpr DeviceTypeRow kOtherDeviceType = {kPlatformIos, DT_IOS, DeviceInfo::kTypeIos};

// A linear scan of the table. An unknown platform, for example 9, gets the iOS row and so DT_IOS.
const DeviceTypeRow& RowOfPlatform(int platform) {
  for (const DeviceTypeRow& row : kDeviceTypes) {
    if (row.platform == platform) return row;
  }
  return kOtherDeviceType;
}

// Compares as int, so a wire value outside the enumeration still compares and falls back to the
// iOS row.
const DeviceTypeRow& RowOfWire(int wire) {
  for (const DeviceTypeRow& row : kDeviceTypes) {
    if (static_cast<int>(row.wire) == wire) return row;
  }
  return kOtherDeviceType;
}

}  // namespace

MsgDeviceType PlatformToMsgDeviceType(int platform) { return RowOfPlatform(platform).wire; }

int MsgDeviceTypeToPlatform(int wire) { return RowOfWire(wire).platform; }

int MsgDeviceTypeToApiDeviceType(int wire) { return RowOfWire(wire).api; }

// Goes through the wire type. For example, platform 0 becomes DT_IOS, which becomes kTypeIos (2).
int PlatformToApiDeviceType(int platform) {
  return MsgDeviceTypeToApiDeviceType(PlatformToMsgDeviceType(platform));
}

// The stored 4 and 5 swap places in the API numbering: stored 5 becomes 4, and stored 4 becomes 5.
int SyncPermToApiSyncPerm(int code) {
  switch (code) {
    case TableSync::PERM_CREATOR_DELETE:
    case TableSync::PERM_DISCONNECT: return SyncInfo::kPermDisconnect;
    case TableSync::PERM_TOKEN_DIFF: return SyncInfo::kPermTokenDiff;
    default: return code;
  }
}

// Only 6 changes here; stored 4 and 5 pass through unchanged, unlike in SyncPermToApiSyncPerm.
int SharePermToApiSharePerm(int code) {
  return code == TableSync::PERM_DISCONNECT ? SyncInfo::kPermDisconnect : code;
}

// Every stored type except TYPE_DIR goes out as FT_REG.
MsgFileType FileTypeToMsgFileType(int type) {
  return type == TableFile::TYPE_DIR ? FT_DIR : FT_REG;
}

// Every wire value except FT_REG is stored as TYPE_DIR.
int MsgFileTypeToFileType(int wire) {
  return wire == FT_REG ? TableFile::TYPE_REG : TableFile::TYPE_DIR;
}

// Every stored status except STATUS_NORMAL goes out as FS_REMOVE.
MsgFileStatus FileStatusToMsgFileStatus(int status) {
  return status == TableFile::STATUS_NORMAL ? FS_NORMAL : FS_REMOVE;
}

// Every wire value except FS_NORMAL is stored as STATUS_REMOVED.
int MsgFileStatusToFileStatus(int wire) {
  return wire == FS_NORMAL ? TableFile::STATUS_NORMAL : TableFile::STATUS_REMOVED;
}

}  // namespace qn

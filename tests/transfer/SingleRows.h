// Rows of the store that the single-file tests start from: devices with
// their addresses, a sync created on this device and the trees of a sync.
#ifndef TESTS_TRANSFER_SINGLE_ROWS_H_
#define TESTS_TRANSFER_SINGLE_ROWS_H_

#include <gtest/gtest.h>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"

namespace qn {
namespace test {

// A device of this account; id 0 is this device.
inline void AddDeviceRow(int id, const char* uuid, int type, int route_port, int data_port) {
  ContentValues values;
  values.PutInt("id", id);
  values.PutString("uuid", uuid, false);
  values.PutString("name", "device", false);
  values.PutInt("route_port", route_port);
  values.PutInt("data_port", data_port);
  values.PutInt("status", 1);
  values.PutInt("type", type);
  values.PutBool("is_mine", true);
  ASSERT_EQ(id, GetContentResolver()->Insert(kDeviceUri, values, kConflictNone));
}

inline void AddDeviceIpRow(int device_id, const char* ip) {
  ContentValues values;
  values.PutInt("device_id", device_id);
  values.PutString("ip", ip, false);
  values.PutBool("is_ipv6", false);
  values.PutInt64("earliest_no_response_time", -1);
  ASSERT_LT(0, GetContentResolver()->Insert(kDeviceIPUri, values, kConflictNone));
}

// A normal sync named "docs", created on this device.
inline void AddSyncRow(int id, const char* uuid, int permission) {
  ContentValues values;
  values.PutInt("id", id);
  values.PutString("uuid", uuid, false);
  values.PutString("name", "docs", false);
  values.PutInt64("last_sync", -1);
  values.PutInt("type", 1);
  values.PutInt("status", 1);
  values.PutInt("device_id", 0);
  values.PutInt("permission", permission);
  ASSERT_EQ(id, GetContentResolver()->Insert(kSyncUri, values, kConflictNone));
}

inline void AddTreeRow(const char* uuid, int device_id, int sync_id) {
  ContentValues values;
  values.PutString("uuid", uuid, false);
  values.PutString("root", "/peer/docs", false);
  values.PutInt("device_id", device_id);
  values.PutInt("sync_id", sync_id);
  values.PutInt("status", 1);
  values.PutInt64("last_find", -1);
  ASSERT_LT(0, GetContentResolver()->Insert(kTreeUri, values, kConflictNone));
}

}  // namespace test
}  // namespace qn

#endif  // TESTS_TRANSFER_SINGLE_ROWS_H_

/*
 * Keeps and checks the addresses that peer devices are bound to. NormalPeerAddress turns every
 * address into one text form, and the other functions store and compare only that form, so
 * binding, lookup and the static peer list agree. Checks go from device uuid to Device row id to
 * PeerAddress rows. The local device is never bound, and it speaks only from loopback.
 * AppendRebindPeerAddress queues a rebinding for a batch, and HoldPeerBinding hands out one
 * process-wide lock.
 */
#include "kernel/database/PeerAddressStore.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string.h>

#include <memory>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

namespace {

constexpr char kMappedPrefix[] = "::ffff:";

}  // namespace

std::string NormalPeerAddress(const std::string& address) {
  // Drops a zone suffix and lowercases hex, so "FE80::1%eth0" becomes "fe80::1" before parsing.
  std::string text = address.substr(0, address.find('%'));
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  char out[INET6_ADDRSTRLEN] = {0};
  in_addr v4;
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    // Reprinting through inet_ntop gives one spelling per address.
    return inet_ntop(AF_INET, &v4, out, sizeof(out)) != nullptr ? out : "";
  }
  in6_addr v6;
  // Text that parses as neither family gives "", which every caller treats as no address.
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    memcpy(&v4, &v6.s6_addr[12], sizeof(v4));
    return inet_ntop(AF_INET, &v4, out, sizeof(out)) != nullptr ? out : "";
  }
  return inet_ntop(AF_INET6, &v6, out, sizeof(out)) != nullptr ? out : "";
}

bool IsLoopbackPeerAddress(const std::string& address) {
  const std::string normal = NormalPeerAddress(address);
  return normal == "127.0.0.1" || normal == "::1";
}

void BindPeerAddress(int device_id, const std::string& address) {
  const std::string normal = NormalPeerAddress(address);
  // The local device, lower ids and an unparseable address are never bound.
  if (device_id <= TableDevice::LOCAL_DEVICE_ID || normal.empty()) return;
  ContentValues values;
  values.PutInt("device_id", device_id);
  values.PutString("ip", normal, false);
  // An identical existing binding is ignored and returns 0, so only a failed insert (-1) is
  // logged.
  if (GetContentResolver()->Insert(kPeerAddressUri, values, kConflictIgnore) < 0) {
    QN_LOG_ERROR("Binding address(%s) to device(%d) fail", normal.c_str(), device_id);
  }
}

bool DeviceSpeaksFrom(int device_id, const std::string& address) {
  const std::string normal = NormalPeerAddress(address);
  if (normal.empty() || device_id < TableDevice::LOCAL_DEVICE_ID) return false;
  if (device_id == TableDevice::LOCAL_DEVICE_ID) return IsLoopbackPeerAddress(normal);
  Selection where("%s = %d AND %s = ?", "device_id", device_id, "ip");
  where.BindString(normal);
  return GetContentResolver()->QueryIntWithSelection(kPeerAddressUri, "device_id", -1, &where) ==
         device_id;
}

namespace {

// What DeviceIdOfUuid answers when no Device row has the uuid; below every
// id a row may have, the placeholder creator's -1 included.
constexpr int kNoDeviceRow = -2;

// The id of the Device row with uuid |device_uuid| (which must be a uuid);
// kNoDeviceRow when there is none.
int DeviceIdOfUuid(const std::string& device_uuid) {
  Selection where("%s = ?", "uuid");
  where.BindString(device_uuid);
  // A missing row gives kNoDeviceRow, so callers can tell it apart from every real id.
  return GetContentResolver()->QueryIntWithSelection(kDeviceUri, "id", kNoDeviceRow, &where);
}

}  // namespace

bool DeviceUuidSpeaksFrom(const std::string& device_uuid, const std::string& address) {
  // DeviceSpeaksFrom is false for kNoDeviceRow.
  return IsValidUuid(device_uuid) && DeviceSpeaksFrom(DeviceIdOfUuid(device_uuid), address);
}

err_t CheckSenderAddress(const std::string& device_uuid, const std::string& address) {
  if (DeviceUuidSpeaksFrom(device_uuid, address)) return ERR_SUCCESS;
  QN_LOG_WARN("Request naming device(%s) from address(%s) refused: not an address of it",
              device_uuid.c_str(), address.c_str());
  return ERR_PERMISSION_DENY;
}

const std::string& HoldsNothingHereClause() {
  // Built once, on first use. The IS NOT NULL filter matters, because a single NULL in a NOT IN
  // list would make that test never true.
  static const std::string clause = StringPrintf(
      "%s > %d AND %s = 0 AND %s NOT IN (SELECT %s FROM %s) AND %s NOT IN (SELECT %s FROM %s "
      "WHERE %s IS NOT NULL) AND %s NOT IN (SELECT %s FROM %s)",
      "id", TableDevice::LOCAL_DEVICE_ID, "is_mine", "id", "device_id", "Sync", "id", "device_id",
      "ShareSync", "device_id", "id", "device_id", "PeerAddress");
  return clause;
}

bool DeviceHoldsNothingHere(int device_id) {
  // A count of 1 means the row exists and meets every part of the clause; an unknown id counts 0.
  return GetContentResolver()->QueryInt(kDeviceUri, "COUNT(*)", 0, "%s = %d AND %s", "id",
                                        device_id, HoldsNothingHereClause().c_str()) == 1;
}

err_t CheckShareOfferAddress(const std::string& device_uuid, const std::string& address) {
  if (!IsValidUuid(device_uuid)) return ERR_PERMISSION_DENY;
  int id = DeviceIdOfUuid(device_uuid);
  // A uuid with no Device row is let through, and so is a known device speaking from one of its
  // bound addresses.
  if (id == kNoDeviceRow || DeviceSpeaksFrom(id, address)) return ERR_SUCCESS;
  // Any other known device is accepted only while it holds nothing here and is bound nowhere.
  if (DeviceHoldsNothingHere(id)) {
    QN_LOG_INFO("Share offer naming device(%s) from address(%s) taken as its first: known here, "
                "of another account, bound nowhere and holding nothing here",
                device_uuid.c_str(), address.c_str());
    return ERR_SUCCESS;
  }
  QN_LOG_WARN("Share offer naming known device(%s) from address(%s) refused: not an address of it",
              device_uuid.c_str(), address.c_str());
  return ERR_PERMISSION_DENY;
}

namespace {

// Whether the Device row |device_id| (not this device) has an address bound
// to it.
bool IsDeviceBound(int device_id) {
  if (device_id <= TableDevice::LOCAL_DEVICE_ID) return false;
  return GetContentResolver()->QueryInt(kPeerAddressUri, "COUNT(*)", 0, "%s = %d", "device_id",
                                        device_id) > 0;
}

}  // namespace

bool PlainRecordCountsFrom(int device_id, const std::string& address) {
  // The local device, lower ids and every unbound device count from any address; a bound device
  // counts only from its bound addresses.
  return !IsDeviceBound(device_id) || DeviceSpeaksFrom(device_id, address);
}

void AppendRebindPeerAddress(OperationList* list, int device_id, const std::string& address) {
  const std::string normal = NormalPeerAddress(address);
  if (device_id <= TableDevice::LOCAL_DEVICE_ID || normal.empty()) return;
  // Queued in this order, so the batch drops the device's old bindings before inserting the new
  // one, leaving the device bound only to |address|.
  list->NewDelete(kPeerAddressUri, "%s = %d", "device_id", device_id);
  ContentValues* values = list->NewInsert(kPeerAddressUri, kConflictIgnore)->GetContentValues();
  values->PutInt("device_id", device_id);
  values->PutString("ip", normal, true);  // the list outlives |normal|
}

std::unique_lock<std::mutex> HoldPeerBinding() {
  static std::mutex binding;
  // The returned lock holds the one process-wide mutex until the caller drops it; the same thread
  // must not ask again while holding it.
  return std::unique_lock<std::mutex>(binding);
}

std::vector<int> DevicesBoundTo(const std::string& address) {
  std::vector<int> out;
  const std::string normal = NormalPeerAddress(address);
  if (normal.empty()) return out;
  static const char* const kProjection[] = {"device_id"};
  Selection where("%s = ?", "ip");
  where.BindString(normal);
  std::unique_ptr<ICursor2> cursor(GetContentResolver()->QueryWithSelection(
      kPeerAddressUri, kProjection, 1, &where, "device_id"));
  while (cursor && cursor->MoveToNext()) {
    int id = cursor->GetInt(0);
    // Rows at or below the local id are left out.
    if (id > TableDevice::LOCAL_DEVICE_ID) out.push_back(id);
  }
  return out;
}

bool IsEnteredPeerAddress(const std::string& address) {
  const std::string normal = NormalPeerAddress(address);
  if (normal.empty()) return false;
  // Entered text is compared in the same form: "::ffff:10.0.0.2" and
  // "10.0.0.2" are one address. The list is short (typed by hand).
  static const char* const kProjection[] = {"ip"};
  // Every static peer row is read, because the stored text may be in any form and is normalized
  // before comparing.
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kStaticPeerUri, kProjection, 1, nullptr, nullptr));
  while (cursor && cursor->MoveToNext()) {
    const char* ip = cursor->GetString(0);
    if (ip != nullptr && NormalPeerAddress(ip) == normal) return true;
  }
  return false;
}

bool IsOnlyBoundAddress(int device_id, const std::string& address) {
  // True only when the address is bound to the device and is its single binding; a device with no
  // rows counts 0 and gives false.
  return DeviceSpeaksFrom(device_id, address) &&
         GetContentResolver()->QueryInt(kPeerAddressUri, "COUNT(*)", 0, "%s = %d", "device_id",
                                        device_id) == 1;
}

}  // namespace qn

// What peers tell us about themselves, kept in the main database: the Device
// row of a sender with the address it was reached at, the creators, syncs,
// trees and backup modes its record lists, and the liveness of devices and
// addresses.
#ifndef QN_DATABASE_DEVICE_STORE_H_
#define QN_DATABASE_DEVICE_STORE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel/utils/StrangerBound.h"

namespace qn {

class MsgDevice;

// Seconds after the first unanswered request at which an address is dropped.
constexpr int64_t kDeviceIpExpirySeconds = 360;

// What a device of another account that holds nothing here is:
// HoldsNothingHereClause (PeerAddressStore.h).
//
// The devices of other accounts that records arriving plain may create: at
// most 256 kept (the oldest that holds nothing here makes room, and its
// trees go with it) and at most 8 new ones from one address a minute.
constexpr StrangerBound::Limits kStrangerDeviceLimits = {256, 8, 60};
// The trees of one device in one sync that records may add, counting those
// it has there already; for every sender.
constexpr int kMaxTreesOfDeviceInSync = 64;
// Replaces the bound of devices (tests).
void SetStrangerDeviceLimits(const StrangerBound::Limits& limits);

// Merges a peer's device record. |head_uuid| is the device uuid in the head
// of the message that carried the record: the record must describe its
// sender. |is_mine| must be true only when that message arrived encrypted
// with the account key: that, not any stored flag, decides what the sender
// may change as a device of this account. |ip| (or null) is the address the
// record came from. |from_share|: the record came with a share request of
// another account.
// Returns the sender's Device id; 0 when nothing may be stored because the
// record is not the sender's own, claims this device's uuid, or, arriving
// plain, the uuid of a device of this account, of a device of another
// account bound to addresses here other than the one it came from (|ip|,
// else |origin|), or of a new device of another account beyond the bound
// above (callers answer ERR_PERMISSION_DENY); -1 when
// the sender's row could not be stored or read, or the record's uuid is not
// a uuid (callers answer ERR_CONTENT). With |is_mine|, |ip| is bound to the
// sender (PeerAddressStore.h).
// |origin| (or null), when |ip| is null: the address a plain request came
// from, which is checked as above and counts towards the bound of new
// devices per address, but is not stored.
int StoreDeviceIntoDatabase(const MsgDevice& device, const std::string& head_uuid,
                            const char* ip, bool is_mine, bool is_ipv6, bool from_share,
                            const char* origin = nullptr);

// The answer of a device of another account that this device's user shares
// a sync with, reached at |ip|, the address the user chose: stored as
// StoreDeviceIntoDatabase stores a plain share record from |ip|, but taken
// whatever addresses are bound to the device already (the caller then makes
// |ip| its only one, PeerAddressStore.h). Same results.
int StoreSharedDeviceAnswer(const MsgDevice& device, const std::string& head_uuid,
                            const std::string& ip, bool is_ipv6);

// The plain answer to a device-info request sent to |ip|, an address this
// device's user entered as a static peer (IsEnteredPeerAddress): stored as
// StoreSharedDeviceAnswer stores it, then |ip| becomes the device's only
// bound address, in one step with the check. |*rebound| (optional) tells
// whether that changed the device's bindings. Same results.
int StoreAnswerAtEnteredAddress(const MsgDevice& device, const std::string& head_uuid,
                                const std::string& ip, bool is_ipv6, bool* rebound);

// In a shared sync that another device created, this device keeps the
// trees of the creator and of the devices of this account only: a record
// stores no tree of any other device there. Those stored before are marked
// removed here, in one batch (the Tree table's observer then ends their
// transfers and releases their databases). For start-up, after AbortInit.
void DropTreesNotKeptInReceivedShares();

// Every device but this one offline; every address's no-response time
// cleared.
void ResetDevicesStatusAtStartup();
// time -1: clears the no-response time of every row with that address.
// Otherwise sets it on the row (device_id, ip) only when it has none, so the
// first failure time is kept.
void SetDeviceIpNoRespTime(int device_id, const char* ip, int64_t time);
// Deletes the address row (device_id, ip).
void DeleteDeviceIp(int device_id, const std::string& ip);
// The addresses to reach the device at: those recorded for it (DeviceIP
// rows, in row order), for a device of another account only those bound to
// it; empty when it has none or the table cannot be read.
std::vector<std::string> GetDeviceIps(int device_id);
// Marks the device offline when it has no address left.
void CheckDeviceOfflineByIp(int device_id);
// The periodic address check at |now_s| (seconds since 1970): deletes every
// address whose no-response time is set and older than now_s - 360, then
// marks offline every online remote device left without an address.
void ExpireDeviceIps(int64_t now_s);
// True, and the route port when |route_port| is not null, when the device is
// online and not a mobile platform; false for id 0.
bool GetDeviceRoutePort(int device_id, int* route_port);

// Takes devices out of this account, in one batch. |sync_where| selects the
// Sync rows and |device_where| the Device rows concerned; both are SQL
// clauses built from column names and integers only. Syncs that came from a
// device of the account swap permission and restore_share_perm (their trees
// on other devices are removed and their local trees disabled); the devices'
// trees are removed and they lose is_mine.
void RemoveDevicesFromAccount(const std::string& sync_where, const std::string& device_where);
// One device left the account (nothing for ids 0 and -1): its syncs and
// trees as above, and discovery forgets its addresses.
void OnDeviceTokenChanged(int device_id, int route_port);
// This device's own account changed: every other device leaves the account.
void RemoveAllOtherDevicesFromAccount();

}  // namespace qn

#endif  // QN_DATABASE_DEVICE_STORE_H_

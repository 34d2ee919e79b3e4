// The addresses each peer device is bound to: the addresses this device
// learnt for it through an exchange that the device name alone cannot fake.
// For a device of this account: an address that answered a request
// encrypted with the account key under that device's uuid, and the source
// address of every encrypted request it sent. For a device of another
// account: the address a share was granted through (the one this device
// offered a share to, or the one a share offer came from). A share offer
// binds the address it came from to a device this device does not know yet:
// that is how sharing starts. It does the same for a device of another
// account that is known here but bound nowhere and holds nothing here (no
// sync it created, no grant), as one heard of through a third device's
// shared sync is until it shares with this device itself. Such a device may
// read or write nothing here, so whoever offers first in its name gains what
// an offer under a new uuid gains, and no more. An offer binds only when it
// stores or revives a live shared sync that the offering device created: an
// offer that stores nothing leaves nothing behind. A device bound to an
// address keeps its addresses: its offer counts only from one of them, so
// that a stranger who learnt its uuid cannot take its place by offering a
// share in its name. Nor can a stranger take the place of a device that
// holds a sync or a grant here, or of a device of this account. When this
// device's user shares a sync with a device of another account, the address
// that device answered at becomes its only bound address: whoever offered
// first in its name before loses its binding in the same step as the grant.
// An address the user entered by hand (a static peer) is the user's choice
// in the same way: a device of another account that answers a device-info
// request there in its own name is bound to that address only, whichever
// side created the syncs it shares with this device. That is how a partner
// who moved is taken back. Nothing else rebinds a bound device: an offer or
// a record in its name from another address stays refused.
//
// For a device of another account bound to addresses here, only those
// addresses count, both ways: a plain record or answer that names it counts
// only from one of them (from elsewhere nothing of it is stored), and this
// device sends requests to it only there. A device of another account bound
// nowhere is not reached directly at all. Devices of this account are bound
// through the encrypted exchange and reached at every address recorded for
// them.
//
// Requests that name a device but arrive in the clear (the route port's
// plain requests, and every transfer on the data port) are taken as that
// device's only when they come from one of its bound addresses. Addresses a
// plain record or discovery reports only say where to reach a device; they
// bind nothing.
#ifndef QN_DATABASE_PEER_ADDRESS_STORE_H_
#define QN_DATABASE_PEER_ADDRESS_STORE_H_

#include <mutex>
#include <string>
#include <vector>

#include "kernel/utils/ErrorCode.h"

namespace qn {

class OperationList;

// The form in which addresses are bound and compared: an IPv4 address mapped
// into IPv6 ("::ffff:10.0.0.2") becomes the IPv4 text; an IPv6 scope
// ("%eth0") is dropped; letters become lowercase. "" for text that is not a
// numeric IPv4 or IPv6 address.
std::string NormalPeerAddress(const std::string& address);

// Whether |address| is the loopback address (127.0.0.1 or ::1), on which
// this device reaches its own trees. Other addresses of 127.0.0.0/8 count
// as anyone's.
bool IsLoopbackPeerAddress(const std::string& address);

// Binds |address| to the Device row |device_id| (not this device); an
// address that is not numeric, and ids 0 and below, are ignored. Binding an
// address again changes nothing.
void BindPeerAddress(int device_id, const std::string& address);

// Whether a request that names the device |device_id| and arrives from
// |address| may be taken as that device's: this device (id 0) speaks only
// from a loopback address, any other device only from an address bound to
// it. False for an unknown device, a negative id, or an empty address.
bool DeviceSpeaksFrom(int device_id, const std::string& address);

// The same for the device with uuid |device_uuid|; false when no Device row
// has that uuid.
bool DeviceUuidSpeaksFrom(const std::string& device_uuid, const std::string& address);

// ERR_SUCCESS when DeviceUuidSpeaksFrom; otherwise the refusal is logged and
// the answer is ERR_PERMISSION_DENY.
err_t CheckSenderAddress(const std::string& device_uuid, const std::string& address);

// The condition, in SQL over the Device table (column names and integers
// only), of a device of another account that holds nothing here: not this
// device nor the placeholder creator, not of this account, creator of no
// Sync row (of any status, a removed one included, which its offer would
// revive), holder of no ShareSync row (of any permission, a cut-off one
// included), bound to no address. The trees it lists do not count: anyone
// can list trees in the name of a made-up device. An address bound to such
// a device gains what a new device's would, and no more.
const std::string& HoldsNothingHereClause();
// Whether the Device row |device_id| holds nothing here, as above; false
// when the query fails.
bool DeviceHoldsNothingHere(int device_id);

// Whether a share offer naming the device |device_uuid| that arrives from
// |address| may be taken, before anything of it is stored: ERR_SUCCESS when
// no Device row has that uuid, or when the device speaks from |address|, or
// when it is a device of another account bound to no address that created
// no Sync row here (of any status) and holds no ShareSync row here (of any
// permission); the caller then binds |address| to the device. Otherwise the
// refusal is logged and the answer is ERR_PERMISSION_DENY, as it is,
// unlogged, for a text that is not a uuid.
err_t CheckShareOfferAddress(const std::string& device_uuid, const std::string& address);

// Whether a record or answer in the clear that names the device |device_id|
// of another account and arrives from |address| may be stored: true when
// no address is bound to the device, or |address| is one of them.
bool PlainRecordCountsFrom(int device_id, const std::string& address);

// Queues, in |list|, what makes |address| the only address bound to the
// device |device_id| of another account: its other bindings are deleted.
// Nothing is queued for an address that is not numeric or an id of 0 or
// below.
void AppendRebindPeerAddress(OperationList* list, int device_id, const std::string& address);

// Held from the check of a binding to the binding itself (a share offer's
// check, store and binding; the user's share with its grant), so that two
// requests naming one device at the same moment bind at most one address.
std::unique_lock<std::mutex> HoldPeerBinding();

// The devices (never this one) that |address| is bound to, in id order.
std::vector<int> DevicesBoundTo(const std::string& address);

// Whether |address| is one this device's user entered as a static peer (the
// StaticPeer table, any port), compared in NormalPeerAddress form.
bool IsEnteredPeerAddress(const std::string& address);

// Whether |address| is the one and only address bound to the device
// |device_id|.
bool IsOnlyBoundAddress(int device_id, const std::string& address);

}  // namespace qn

#endif  // QN_DATABASE_PEER_ADDRESS_STORE_H_

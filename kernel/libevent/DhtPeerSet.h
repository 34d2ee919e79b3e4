// The peers that discovery found under one key (an info hash, or the set of
// devices of other accounts heard on the LAN), as the discover server holds
// them and the DHTPeer table mirrors them.
#ifndef QN_LIBEVENT_DHT_PEER_SET_H_
#define QN_LIBEVENT_DHT_PEER_SET_H_

#include <stdint.h>

#include <map>
#include <string>

namespace qn {

// The key of the devices of other accounts that answered on the LAN; its set
// is named by the key's hex text, 535452414e474552.
constexpr const char kStrangerKey[] = "STRANGER";

struct DhtPeer {
  std::string host;        // the address as text
  int port = 0;            // host byte order
  int64_t last_seen = 0;   // seconds since 1970
  bool is_lan = false;     // learnt at least once from a LAN message
};

struct DhtPeerSet {
  std::string name;  // lowercase hex of the key
  // Keyed by the compact form: address bytes, then the port in network order
  // (6 bytes for IPv4, 18 for IPv6).
  std::map<std::string, DhtPeer> peers4;
  std::map<std::string, DhtPeer> peers6;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DHT_PEER_SET_H_

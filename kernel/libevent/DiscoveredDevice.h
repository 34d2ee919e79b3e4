// One device that a nearby-device probe found.
#ifndef QN_LIBEVENT_DISCOVERED_DEVICE_H_
#define QN_LIBEVENT_DISCOVERED_DEVICE_H_

#include <string>

namespace qn {

struct DiscoveredDevice {
  int id = 0;              // its place in the probe's list
  std::string name;
  std::string uuid;
  std::string ip;          // the address the request went to
  int route_port = 0;
  int data_port = 0;
  int discover_port = 0;   // the static peer's port, else this device's own
  int type = 0;            // DeviceInfo::kType*
  bool is_mine = false;    // a device of this account (its Device row says so)
  bool is_ipv6 = false;
  bool is_shared = false;  // holds a live share of the probe's sync
  bool is_static = false;  // ip is a static peer's address
};

}  // namespace qn

#endif  // QN_LIBEVENT_DISCOVERED_DEVICE_H_

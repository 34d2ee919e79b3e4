// The kernel API's record of one static peer: an address and its port.
#ifndef QN_UTILS_IP_PORT_H_
#define QN_UTILS_IP_PORT_H_

#include <stdint.h>

#include <string>

namespace qn {

struct IpPort {
  std::string ip;
  int32_t port = 0;
};

}  // namespace qn

#endif  // QN_UTILS_IP_PORT_H_

// Runs test code inside a network namespace of its own, so that sockets
// bound to every interface, multicast groups and broadcasts reach no real
// network.
#ifndef TESTS_PLATFORM_PRIVATE_NETWORK_H_
#define TESTS_PLATFORM_PRIVATE_NETWORK_H_

#include <sched.h>
#include <stdlib.h>

#include <functional>
#include <thread>

namespace qn {

// Runs |body| on a thread of its own inside a new network namespace that has
// only a loopback interface (up, multicast routed to it); threads that body
// starts stay in it. Answers false when the namespace cannot be made (not
// root).
inline bool RunInPrivateNetwork(const std::function<void()>& body) {
  bool made = false;
  std::thread runner([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    if (system("ip link set lo up && ip link set lo multicast on && "
               "ip route add 224.0.0.0/4 dev lo") != 0) {
      return;
    }
    made = true;
    body();
  });
  runner.join();
  return made;
}

}  // namespace qn

#endif  // TESTS_PLATFORM_PRIVATE_NETWORK_H_

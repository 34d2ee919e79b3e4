// A private LAN for tests between devices: one network namespace per
// device, all joined by a bridge in a further namespace (10.77.0.0/24,
// multicast routed to the link). Names carry this process's id, so
// concurrent runs do not meet; everything is deleted again by the
// destructor, also when the test failed. Needs root: made() is false
// otherwise, and the test skips.
#ifndef QN_TESTS_LIBEVENT_NETNS_LAN_H_
#define QN_TESTS_LIBEVENT_NETNS_LAN_H_

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "kernel/utils/StringUtils.h"

namespace qn {

class NetnsLan {
 public:
  // |devices| namespaces on one bridge; device i has 10.77.0.(i+1).
  // |dir_prefix| names the private temporary folder (dir()).
  explicit NetnsLan(int devices, const char* dir_prefix = "qn-lan")
      : tag_(std::to_string(getpid())) {
    if (geteuid() != 0) return;
    std::string script = StringPrintf(
        "set -e; ip netns add %s; ip -n %s link add br0 type bridge mcast_snooping 0; "
        "ip -n %s link set br0 up; ",
        Bridge().c_str(), Bridge().c_str(), Bridge().c_str());
    for (int i = 0; i < devices; ++i) {
      std::string ns = Ns(i);
      std::string veth = StringPrintf("qv%s%c", tag_.c_str(), 'a' + i);
      std::string port = StringPrintf("qp%s%c", tag_.c_str(), 'a' + i);
      script += StringPrintf(
          "ip netns add %s; ip link add %s type veth peer name %s; "
          "ip link set %s netns %s; ip link set %s netns %s; "
          "ip -n %s link set %s master br0 up; "
          "ip -n %s link set lo up; ip -n %s addr add 10.77.0.%d/24 dev %s; "
          "ip -n %s link set %s up; ip -n %s route add 224.0.0.0/4 dev %s; ",
          ns.c_str(), veth.c_str(), port.c_str(), veth.c_str(), ns.c_str(), port.c_str(),
          Bridge().c_str(), Bridge().c_str(), port.c_str(), ns.c_str(), ns.c_str(), i + 1,
          veth.c_str(), ns.c_str(), veth.c_str(), ns.c_str(), veth.c_str());
    }
    devices_ = devices;
    made_ = system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    std::string templ = std::string("/tmp/") + dir_prefix + "-XXXXXX";
    if (mkdtemp(&templ[0]) != nullptr) dir_ = templ;
  }
  ~NetnsLan() {
    for (int i = 0; i < devices_; ++i) {
      (void)!system(("ip netns del " + Ns(i) + " >/dev/null 2>&1").c_str());
    }
    (void)!system(("ip netns del " + Bridge() + " >/dev/null 2>&1").c_str());
    if (!dir_.empty()) (void)!system(("rm -rf " + dir_).c_str());
  }
  NetnsLan(const NetnsLan&) = delete;
  NetnsLan& operator=(const NetnsLan&) = delete;

  bool made() const { return made_; }
  const std::string& dir() const { return dir_; }
  // The namespace of device |i|, for "ip netns exec".
  std::string Ns(int i) const { return StringPrintf("qnd%s%c", tag_.c_str(), 'a' + i); }
  static std::string Ip(int i) { return StringPrintf("10.77.0.%d", i + 1); }
  // Moves device |i| to the address 10.77.0.|host| on the same LAN (its
  // previous address is gone); false when the address could not be changed.
  bool Readdress(int i, int host) {
    const std::string veth = StringPrintf("qv%s%c", tag_.c_str(), 'a' + i);
    const std::string script = StringPrintf(
        "set -e; ip -n %s addr flush dev %s; ip -n %s addr add 10.77.0.%d/24 dev %s; "
        "ip -n %s route replace 224.0.0.0/4 dev %s",
        Ns(i).c_str(), veth.c_str(), Ns(i).c_str(), host, veth.c_str(), Ns(i).c_str(),
        veth.c_str());
    return made_ && system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
  }

 private:
  std::string Bridge() const { return "qnd" + tag_ + "br"; }

  std::string tag_;
  std::string dir_;
  int devices_ = 0;
  bool made_ = false;
};

}  // namespace qn

#endif  // QN_TESTS_LIBEVENT_NETNS_LAN_H_

// The bootstrap client: gives a DHT node that knows nobody its first
// contacts. It resolves the host of each bootstrap URL in turn on the main
// loop's DNS and pings every IPv4 address found as a DHT node; the nodes
// that answer enter the routing table.
//
// Hosts under the reserved ".invalid" domain (the defaults) are skipped
// without a lookup. Everything runs on the loop's thread.
#ifndef QN_LIBEVENT_SUPER_NODE_H_
#define QN_LIBEVENT_SUPER_NODE_H_

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/libevent/DnsEvent.h"
#include "kernel/libevent/LibEventDelegates.h"

namespace qn {

class ILibEventBase;

class SuperNode : public IDnsEventDelegate {
 public:
  using PingFunction = std::function<int(const sockaddr* address, int length)>;

  // Copies |urls| ("udp://host:port"); starts nothing. |loop| null: the main
  // loop; |ping| null: the process's DHT node.
  explicit SuperNode(const std::vector<std::string>& urls, ILibEventBase* loop = nullptr,
                     PingFunction ping = nullptr);
  // Cancels the pending lookup, if any.
  ~SuperNode() override;

  SuperNode(const SuperNode&) = delete;
  SuperNode& operator=(const SuperNode&) = delete;

  // Starts the lookup of the next URL; nothing once the list is done. A
  // lookup that fails ends the list.
  void ResolveNext();
  void OnDnsResolved(int result, evutil_addrinfo* addresses) override;

  // No lookup is pending and none will follow.
  bool finished() const { return finished_; }

 private:
  std::vector<std::string> urls_;
  size_t index_ = 0;
  ILibEventBase* loop_;
  PingFunction ping_;
  std::unique_ptr<DnsEvent> lookup_;
  bool starting_ = false;        // inside DnsEvent::Start
  bool resolved_at_once_ = false;  // the lookup ended inside Start
  bool finished_ = false;
};

}  // namespace qn

#endif  // QN_LIBEVENT_SUPER_NODE_H_

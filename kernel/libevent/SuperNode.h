// The bootstrap client: gives a DHT node that knows nobody its first
// contacts. It resolves the host of each bootstrap URL in turn on the main
// loop's DNS and pings every IPv4 address found as a DHT node; the nodes
// that answer enter the routing table.
//
// Hosts under the reserved ".invalid" domain are skipped without a lookup.
//
// It can also read a list of nodes from a bootstrap service over a TCP
// connection (NodeListReader): it writes a request, reads the answer line by
// line and pings every node it names. The connection is closed when the
// service closes it, on an error, on a line that is too long and after an
// idle time. Everything runs on the loop's thread.
#ifndef QN_LIBEVENT_SUPER_NODE_H_
#define QN_LIBEVENT_SUPER_NODE_H_

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/libevent/DnsEvent.h"
#include "kernel/libevent/LibEventDelegates.h"
#include "kernel/libevent/NodeListReader.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ILibEventBase;

class SuperNode : public IDnsEventDelegate, public IBufferEventDelegate {
 public:
  using PingFunction = std::function<int(const sockaddr* address, int length)>;

  // Time the node-list connection may wait for the service.
  static constexpr int kNodeListIdleTimeoutMs = 30000;

  // Copies |urls| ("udp://host:port"); starts nothing. |loop| null: the main
  // loop; |ping| null: the process's DHT node.
  explicit SuperNode(const std::vector<std::string>& urls, ILibEventBase* loop = nullptr,
                     PingFunction ping = nullptr);
  // Cancels the pending lookup, if any, and closes the node-list connection.
  ~SuperNode() override;

  SuperNode(const SuperNode&) = delete;
  SuperNode& operator=(const SuperNode&) = delete;

  // Starts the lookup of the next URL; nothing once the list is done. A
  // lookup that fails ends the list.
  void ResolveNext();
  void OnDnsResolved(int result, evutil_addrinfo* addresses) override;

  // No lookup is pending and none will follow.
  bool finished() const { return finished_; }

  // Connects to a bootstrap service at |address| (IPv4 or IPv6), writes
  // |request| (nothing when empty) and reads its node list. A connection
  // still open is closed first. ERR_LIBEVENT when no connection can be
  // started.
  err_t ReadNodeList(const sockaddr* address, int length, const std::string& request);
  // A node-list connection is open.
  bool reading_node_list() const { return bev_ != nullptr; }
  void set_node_list_idle_timeout_ms(int ms) { idle_timeout_ms_ = ms; }

  void OnRead(bufferevent* bev) override;
  // Stops writing once the request has gone out.
  void OnWrite(bufferevent* bev) override;
  // Closes the connection on every event but its being made.
  void OnEvent(bufferevent* bev, short events) override;

 private:
  void CloseNodeList();

  std::vector<std::string> urls_;
  size_t index_ = 0;
  ILibEventBase* loop_;
  PingFunction ping_;
  std::unique_ptr<DnsEvent> lookup_;
  bool starting_ = false;        // inside DnsEvent::Start
  bool resolved_at_once_ = false;  // the lookup ended inside Start
  bool finished_ = false;
  bufferevent* bev_ = nullptr;  // the node-list connection
  std::unique_ptr<NodeListReader> reader_;
  int idle_timeout_ms_ = kNodeListIdleTimeoutMs;
};

}  // namespace qn

#endif  // QN_LIBEVENT_SUPER_NODE_H_

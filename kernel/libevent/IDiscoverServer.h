// The discover server as the kernel sees it: a server of the main event loop
// with the operations that kernel start-up, the inner requests and the
// settings call.
#ifndef QN_LIBEVENT_I_DISCOVER_SERVER_H_
#define QN_LIBEVENT_I_DISCOVER_SERVER_H_

#include <vector>

#include "kernel.pb.h"
#include "kernel/libevent/ILibEventBase.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/IpPort.h"

namespace qn {

class IDiscoverServer : public ILibEventVirtualServer {
 public:
  // Before the main loop starts: the push socket to the inner workers, the
  // data source, the UDP socket on the discover port, the bootstrap client.
  virtual err_t Initialize(int route_port) = 0;
  // After the loops stopped: frees what Initialize made.
  virtual void CleanUp() = 0;
  // Each posts its work to the loop and returns at once: the socket back
  // (leaving background mode), the socket away (entering it), one LAN
  // broadcast round, one DHT announce of every info hash.
  virtual void ResetSocketAsync() = 0;
  virtual void CloseSocketAsync() = 0;
  virtual void BroadcastAsync() = 0;
  virtual void DhtAnnounceAsync() = 0;
  // Forgets peers of one info hash (all, or the listed addresses); posted.
  virtual void ErasePeer(const MsgDiscoverPeerEraseRequest& request) = 0;
  // Moves to |port| on the loop and waits for it; never on the loop thread.
  virtual err_t SetDiscoverPort(int port) = 0;
  // The static peers, on the caller's thread.
  virtual err_t GetStaticPeers(std::vector<IpPort>* peers) = 0;
  virtual err_t AddStaticPeers(const std::vector<IpPort>& peers) = 0;
  virtual err_t DeleteStaticPeers(const std::vector<IpPort>& peers) = 0;
  virtual err_t SaveStaticPeers(const std::vector<IpPort>& peers) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_DISCOVER_SERVER_H_

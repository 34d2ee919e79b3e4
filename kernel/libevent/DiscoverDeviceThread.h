// One nearby-device probe: a thread that asks every address in DHTPeer for
// its device description on the route port and collects the answers.
#ifndef QN_LIBEVENT_DISCOVER_DEVICE_THREAD_H_
#define QN_LIBEVENT_DISCOVER_DEVICE_THREAD_H_

#include <atomic>
#include <functional>
#include <vector>

#include "kernel/libevent/DiscoveredDevice.h"
#include "kernel/platform/IAbortable.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/OsThread.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/IpPort.h"
#include "kernel/utils/IssueRequest.h"

namespace qn {

using StaticPeerSource = std::function<err_t(std::vector<IpPort>*)>;

class DiscoverDeviceThread : public OsThread, public IAbortable {
 public:
  static constexpr int kDefaultTimeoutMs = 5000;

  DiscoverDeviceThread(int sync_id, int probe_id, StaticPeerSource static_peers,
                       int timeout_ms = kDefaultTimeoutMs);
  // Sets the abort flag and waits for the thread.
  ~DiscoverDeviceThread() override;

  int Run() override;
  bool Abort() override;
  bool IsAborted() override { return aborted_.load(); }

  int sync_id() const { return sync_id_; }
  int probe_id() const { return probe_id_; }
  bool done() const { return done_.load(); }
  // Copies of the found list, or of one entry (false: index outside).
  std::vector<DiscoveredDevice> devices();
  bool device(int index, DiscoveredDevice* out);

 private:
  // The abort test of the requests: the thread's own flag.
  class Abortion : public IssueRequestsAbort {
   public:
    explicit Abortion(DiscoverDeviceThread* owner) : owner_(owner) {}
    bool IsAborted() override { return owner_->IsAborted(); }

   private:
    DiscoverDeviceThread* owner_;
  };

  int sync_id_;
  int probe_id_;
  StaticPeerSource static_peers_;
  int timeout_ms_;
  std::atomic<bool> aborted_{false};
  std::atomic<bool> done_{false};
  Abortion abortion_;
  OsMutex mutex_;
  std::vector<DiscoveredDevice> devices_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DISCOVER_DEVICE_THREAD_H_

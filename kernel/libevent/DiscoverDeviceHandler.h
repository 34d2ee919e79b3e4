// Up to 64 nearby-device probes at once, each in a numbered slot; the slot's
// number is the probe id the user interface holds.
#ifndef QN_LIBEVENT_DISCOVER_DEVICE_HANDLER_H_
#define QN_LIBEVENT_DISCOVER_DEVICE_HANDLER_H_

#include <stdint.h>

#include <memory>

#include "kernel/libevent/DiscoverDeviceThread.h"
#include "kernel/libevent/IDiscoverDeviceHandler.h"
#include "kernel/platform/OsMutex.h"

namespace qn {

class ILibEventBase;

class DiscoverDeviceHandler : public IDiscoverDeviceHandler {
 public:
  static constexpr int kSlots = 64;

  struct Options {
    // The static peers; null: the discover server's.
    StaticPeerSource static_peers;
    // Where probes are ended; null: the task loop. While that loop is not
    // running a probe is ended on the caller's thread.
    ILibEventBase* task_loop = nullptr;
    int timeout_ms = DiscoverDeviceThread::kDefaultTimeoutMs;
  };

  DiscoverDeviceHandler();
  explicit DiscoverDeviceHandler(Options options);
  // Ends every probe.
  ~DiscoverDeviceHandler() override;

  DiscoverDeviceHandler(const DiscoverDeviceHandler&) = delete;
  DiscoverDeviceHandler& operator=(const DiscoverDeviceHandler&) = delete;

  void ResetAll() override;
  err_t StartupDiscoverDevice(int sync_id, int* probe_id) override;
  err_t ShutdownDiscoverDevice(int probe_id) override;
  err_t GetDiscoveredDevice(int probe_id, int index, DiscoveredDevice* out) override;
  err_t ListDiscoveredDevices(int probe_id, DiscoverDeviceResult* out) override;
  err_t GetSyncId(int probe_id, int* sync_id) override;

  // Frees the probe's slot (the job ShutdownDiscoverDevice posts);
  // ERR_DISCOVER_ID_NOENT for an invalid id.
  err_t EndProbe(int probe_id);

 private:
  struct EndJob;
  static void RunEndJob(void* job);
  // The probe in the slot, or null for an invalid id; under mutex_.
  std::shared_ptr<DiscoverDeviceThread> Find(int probe_id);

  Options options_;
  OsMutex mutex_;
  std::shared_ptr<DiscoverDeviceThread> slots_[kSlots];
  uint64_t used_ = 0;
};

IDiscoverDeviceHandler* GetDiscoverDeviceHandler();

}  // namespace qn

#endif  // QN_LIBEVENT_DISCOVER_DEVICE_HANDLER_H_

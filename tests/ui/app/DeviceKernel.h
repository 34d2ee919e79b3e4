// A kernel stand-in for the device and sharing dialogs: it keeps the static
// peers, the syncs with their share devices and a scripted nearby device
// search, records the share and permission calls, and can be told to refuse
// them. Every other call answers success and does nothing.
#ifndef QN_TESTS_UI_APP_DEVICE_KERNEL_H_
#define QN_TESTS_UI_APP_DEVICE_KERNEL_H_

#include <string>
#include <vector>

#include "tests/ui/app/StubKernel.h"

namespace qn {
namespace test {

class DeviceKernel : public StubKernel {
 public:
  struct ShareCall {
    int32_t discover_id;
    int32_t device_id;
    int32_t perm;
  };
  struct PermCall {
    int32_t device_id;
    int32_t sync_id;
    int32_t perm;
  };
  struct DisconnectCall {
    int32_t device_id;  // -1: every device
    int32_t sync_id;
  };

  // Static peers.
  std::vector<IpPort> static_peers;
  err_t save_peers_answer = ERR_SUCCESS;
  int save_peers_calls = 0;

  // Syncs; share devices are kept in each sync's share_devices.
  std::vector<SyncInfo> syncs;

  // Nearby device probe: each GetDiscoveredDevice answers |discovered|.
  DiscoverDeviceResult discovered;
  int32_t next_discover_id = 7;
  std::vector<int32_t> started_probes;  // sync ids
  std::vector<int32_t> stopped_probes;  // discover ids

  // Share and permission calls, and their answers.
  err_t share_answer = ERR_SUCCESS;
  err_t perm_answer = ERR_SUCCESS;
  err_t disconnect_answer = ERR_SUCCESS;
  std::vector<ShareCall> shares;
  std::vector<PermCall> perm_changes;
  std::vector<DisconnectCall> disconnects;
  err_t destroy_answer = ERR_SUCCESS;
  std::vector<int32_t> destroyed;  // sync ids

  SyncInfo* FindSync(int32_t sync_id) {
    for (SyncInfo& s : syncs) {
      if (s.sync_id == sync_id) return &s;
    }
    return nullptr;
  }
  ShareDeviceInfo* FindShare(int32_t device_id, int32_t sync_id) {
    SyncInfo* s = FindSync(sync_id);
    if (s == nullptr) return nullptr;
    for (ShareDeviceInfo& d : s->share_devices) {
      if (d.device.device_id == device_id) return &d;
    }
    return nullptr;
  }

  err_t GetStaticPeers(std::vector<IpPort>* out) override {
    *out = static_peers;
    return ERR_SUCCESS;
  }
  err_t SaveStaticPeers(const std::vector<IpPort>& peers) override {
    ++save_peers_calls;
    if (save_peers_answer != ERR_SUCCESS) return save_peers_answer;
    static_peers = peers;
    return ERR_SUCCESS;
  }

  err_t QuerySyncInfo(int32_t sync_id, SyncInfo* out) override {
    SyncInfo* s = FindSync(sync_id);
    if (s == nullptr) return ERR_SYNC_NOENT;
    *out = *s;
    return ERR_SUCCESS;
  }
  err_t QuerySyncInfo(std::vector<SyncInfo>* out) override {
    *out = syncs;
    return ERR_SUCCESS;
  }

  err_t StartupDiscoverDevice(int32_t sync_id, int32_t* discover_id) override {
    started_probes.push_back(sync_id);
    *discover_id = next_discover_id;
    return ERR_SUCCESS;
  }
  err_t GetDiscoveredDevice(int32_t, DiscoverDeviceResult* out) override {
    *out = discovered;
    return ERR_SUCCESS;
  }
  err_t ShutdownDiscoverDevice(int32_t discover_id) override {
    stopped_probes.push_back(discover_id);
    return ERR_SUCCESS;
  }

  err_t ShareSync(int32_t discover_id, int32_t device_id, int32_t perm) override {
    shares.push_back({discover_id, device_id, perm});
    return share_answer;
  }
  err_t DisconnectShareSync(int32_t device_id, int32_t sync_id) override {
    disconnects.push_back({device_id, sync_id});
    if (disconnect_answer != ERR_SUCCESS) return disconnect_answer;
    SyncInfo* s = FindSync(sync_id);
    if (s != nullptr) {
      for (size_t i = 0; i < s->share_devices.size(); ++i) {
        if (s->share_devices[i].device.device_id == device_id) {
          s->share_devices.erase(s->share_devices.begin() + i);
          break;
        }
      }
    }
    return ERR_SUCCESS;
  }
  err_t DisconnectShareSync(int32_t sync_id) override {
    disconnects.push_back({-1, sync_id});
    if (disconnect_answer != ERR_SUCCESS) return disconnect_answer;
    SyncInfo* s = FindSync(sync_id);
    if (s != nullptr) s->share_devices.clear();
    return ERR_SUCCESS;
  }
  err_t SetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t perm) override {
    perm_changes.push_back({device_id, sync_id, perm});
    if (perm_answer != ERR_SUCCESS) return perm_answer;
    ShareDeviceInfo* d = FindShare(device_id, sync_id);
    if (d == nullptr) return ERR_SYNC_NOENT;
    d->sync_perm = perm;
    return ERR_SUCCESS;
  }
  // This device's own permission: recorded as a change for device 0.
  err_t SetSyncPerm(int32_t sync_id, int32_t perm) override {
    perm_changes.push_back({0, sync_id, perm});
    if (perm_answer != ERR_SUCCESS) return perm_answer;
    SyncInfo* s = FindSync(sync_id);
    if (s == nullptr) return ERR_SYNC_NOENT;
    s->sync_perm = perm;
    return ERR_SUCCESS;
  }
  err_t DestroySync(int32_t sync_id) override {
    destroyed.push_back(sync_id);
    return destroy_answer;
  }
  err_t GetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t* perm) override {
    ShareDeviceInfo* d = FindShare(device_id, sync_id);
    if (d == nullptr) return ERR_SYNC_NOENT;
    *perm = d->sync_perm;
    return ERR_SUCCESS;
  }
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_DEVICE_KERNEL_H_

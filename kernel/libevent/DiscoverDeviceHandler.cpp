/*
 * Keeps up to kSlots nearby-device probes, each a DiscoverDeviceThread in a slot whose index is
 * the probe id. A 64-bit mask marks the used slots, and every slot access happens under mutex_.
 * StartupDiscoverDevice takes the lowest free slot and starts its thread, and the query methods
 * read that thread's results through the slot. ShutdownDiscoverDevice hands the release to a task
 * loop, where EndProbe empties the slot. Dropping a probe's pointer aborts and joins its thread,
 * so the release paths move the pointer out and let it go only after the lock is released.
 */
#include "kernel/libevent/DiscoverDeviceHandler.h"

#include "kernel/libevent/DiscoverServer.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/utils/DeviceInfo.h"

namespace qn {

namespace {

// The default static-peer source: it asks the process-wide discover server each time a probe runs.
err_t DiscoverServerStaticPeers(std::vector<IpPort>* peers) {
  return GetDiscoverServer()->GetStaticPeers(peers);
}

}  // namespace

struct DiscoverDeviceHandler::EndJob {
  DiscoverDeviceHandler* handler;
  int probe_id;
};

DiscoverDeviceHandler::DiscoverDeviceHandler() : DiscoverDeviceHandler(Options()) {}

DiscoverDeviceHandler::DiscoverDeviceHandler(Options options) : options_(std::move(options)) {
  // An empty std::function means no source was given, so the discover server's is used.
  if (!options_.static_peers) options_.static_peers = DiscoverServerStaticPeers;
}

DiscoverDeviceHandler::~DiscoverDeviceHandler() { ResetAll(); }

std::shared_ptr<DiscoverDeviceThread> DiscoverDeviceHandler::Find(int probe_id) {
  if (probe_id < 0 || probe_id >= kSlots) return nullptr;
  return slots_[probe_id];
}

void DiscoverDeviceHandler::ResetAll() {
  // Declared before the lock, so it is destroyed after the lock: the probe threads are joined
  // without holding mutex_.
  std::shared_ptr<DiscoverDeviceThread> ended[kSlots];
  MutexAuto lock(&mutex_);
  for (int i = 0; i < kSlots; ++i) ended[i].swap(slots_[i]);
  used_ = 0;
  // |ended| goes out of scope here: every probe is stopped and joined.
}

err_t DiscoverDeviceHandler::StartupDiscoverDevice(int sync_id, int* probe_id) {
  MutexAuto lock(&mutex_);
  int slot = -1;
  // Takes the lowest clear bit of used_; e.g. used_ = 0b0111 gives slot 3. With all 64 bits set no
  // slot is free.
  for (int i = 0; i < kSlots; ++i) {
    if ((used_ & (uint64_t{1} << i)) == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    if (probe_id != nullptr) *probe_id = -1;
    return ERR_DISCOVER_LIMIT;
  }
  std::shared_ptr<DiscoverDeviceThread> thread = std::make_shared<DiscoverDeviceThread>(
      sync_id, slot, options_.static_peers, options_.timeout_ms);
  // On a failed start the thread object is dropped here and the slot stays free.
  if (thread->Startup() != 0) {
    if (probe_id != nullptr) *probe_id = -1;
    return ERR_OS_THREAD;
  }
  slots_[slot] = thread;
  // slots_ and used_ change together, so a set bit always has a probe in its slot.
  used_ |= uint64_t{1} << slot;
  if (probe_id != nullptr) *probe_id = slot;
  return ERR_SUCCESS;
}

err_t DiscoverDeviceHandler::EndProbe(int probe_id) {
  // Destroyed after the lock, as in ResetAll, so the join happens outside mutex_.
  std::shared_ptr<DiscoverDeviceThread> ended;
  MutexAuto lock(&mutex_);
  // Find only checks the range; a free slot holds null and so also reports ERR_DISCOVER_ID_NOENT.
  if (!Find(probe_id)) return ERR_DISCOVER_ID_NOENT;
  ended.swap(slots_[probe_id]);
  used_ &= ~(uint64_t{1} << probe_id);
  return ERR_SUCCESS;
}

void DiscoverDeviceHandler::RunEndJob(void* arg) {
  std::unique_ptr<EndJob> job(static_cast<EndJob*>(arg));
  (void)job->handler->EndProbe(job->probe_id);  // an invalid id is not reported
}

err_t DiscoverDeviceHandler::ShutdownDiscoverDevice(int probe_id) {
  ILibEventBase* loop = options_.task_loop != nullptr ? options_.task_loop : GetTaskEventBase();
  // Deleted by RunEndJob, through its unique_ptr, once it runs.
  EndJob* job = new EndJob{this, probe_id};
  if (loop->GetBase() == nullptr) {
    // No loop to hand the wait to: end the probe here rather than never.
    RunEndJob(job);
    return ERR_SUCCESS;
  }
  // The slot's release, and with it the join of the probe thread, happens on the loop; the caller
  // gets ERR_SUCCESS even for an id that turns out invalid.
  loop->DispatchAsync(RunEndJob, job, nullptr, DeleteArg<EndJob>);
  return ERR_SUCCESS;
}

err_t DiscoverDeviceHandler::GetDiscoveredDevice(int probe_id, int index, DiscoveredDevice* out) {
  MutexAuto lock(&mutex_);
  std::shared_ptr<DiscoverDeviceThread> probe = Find(probe_id);
  if (!probe) return ERR_DISCOVER_ID_NOENT;
  if (!probe->device(index, out)) return ERR_DEVICE_NOENT;
  return ERR_SUCCESS;
}

err_t DiscoverDeviceHandler::ListDiscoveredDevices(int probe_id, DiscoverDeviceResult* out) {
  out->devices.clear();
  MutexAuto lock(&mutex_);
  std::shared_ptr<DiscoverDeviceThread> probe = Find(probe_id);
  if (!probe) return ERR_DISCOVER_ID_NOENT;
  // The done flag is read before the list, so a probe reported done has
  // its whole list here.
  out->is_done = probe->done();
  for (const DiscoveredDevice& device : probe->devices()) {
    DeviceInfo info;
    info.device_id = device.id;
    info.device_name = device.name;
    info.device_type = device.type;
    info.is_mine = device.is_mine;
    info.is_shared = device.is_shared;
    info.ip = device.ip;
    info.port = device.discover_port;
    info.is_static = device.is_static;
    out->devices.push_back(info);
  }
  return ERR_SUCCESS;
}

err_t DiscoverDeviceHandler::GetSyncId(int probe_id, int* sync_id) {
  MutexAuto lock(&mutex_);
  std::shared_ptr<DiscoverDeviceThread> probe = Find(probe_id);
  if (!probe) return ERR_DISCOVER_ID_NOENT;
  *sync_id = probe->sync_id();
  return ERR_SUCCESS;
}

IDiscoverDeviceHandler* GetDiscoverDeviceHandler() {
  // Created on first call and kept for the life of the process.
  static DiscoverDeviceHandler handler;
  return &handler;
}

}  // namespace qn

#include "kernel/worker/PushSender.h"

#include "kernel/database/SyncStore.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/TableCodes.h"

namespace qn {

bool SyncCopyTakesChanges(int permission) {
  return permission == TableSync::PERM_RDONLY || permission == TableSync::PERM_RDWR;
}

bool PushSenderMayWrite(const PushSenderFacts& facts) {
  if (facts.is_this_device) return true;
  if (!facts.known) return false;
  if (facts.is_mine || facts.is_creator) return true;
  return facts.has_grant &&
         (facts.grant == TableSync::PERM_WRONLY || facts.grant == TableSync::PERM_RDWR);
}

PushSenderFacts ReadPushSenderFacts(int device_id, int sync_id, int creator_device_id) {
  PushSenderFacts facts;
  if (device_id == TableDevice::LOCAL_DEVICE_ID) {
    facts.is_this_device = true;
    return facts;
  }
  std::unique_ptr<Device> device = Device::GetById(device_id);
  if (!device) return facts;
  facts.known = true;
  facts.is_mine = device->is_mine;
  facts.is_creator = creator_device_id == device_id;
  int grant = 0;
  facts.has_grant = GetShareSyncPerm(device_id, sync_id, &grant) == ERR_SUCCESS;
  facts.grant = grant;
  return facts;
}

}  // namespace qn

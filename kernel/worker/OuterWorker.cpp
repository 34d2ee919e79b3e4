#include "kernel/worker/OuterWorker.h"

#include <memory>

#include "kernel/database/PeerAddressStore.h"
#include "kernel/database/Selection.h"
#include "kernel/utils/Device.h"
#include "kernel/utils/MessageContainer.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/worker/DeviceRequestHandlers.h"
#include "kernel/worker/FileRequestHandlers.h"

namespace qn {

OuterWorker::OuterWorker() : Worker("OuterWorker") {
  AddHandler(MC_FIND_REQUEST, new FindHandler);
  AddHandler(MC_DEVICE_INFO_REQUEST, new DeviceInfoHandler);
  AddHandler(MC_PUSH_DEVICE_INFO_REQUEST, new PushDeviceInfoHandler);
  AddHandler(MC_ANNOUNCE_TOKEN_CHANGED_REQUEST, new AnnounceTokenChangedHandler);
  AddHandler(MC_ANNOUNCE_EXIT_REQUEST, new AnnounceExitHandler);
  AddHandler(MC_FILTER_PUSH_SYNC_META_REQUEST, new FilterPushSyncMetaHandler);
  AddHandler(MC_DEVICE_META_REQUEST, new DeviceMetaHandler);
  AddHandler(MC_SHARE_SYNC_REQUEST, new ShareSyncHandler);
  AddHandler(MC_FIND_FILE_REQUEST, new FindFileHandler);
  AddHandler(MC_PUSH_BACKUP_INFO_REQUEST, new PushBackupInfoHandler);
  AddHandler(MC_REMOVE_REMOTE_FILE_REQUEST, new RemoveRemoteFileHandler);
}

namespace {

// Binds the address of a request whose body came under the account key to
// its sender, when the Device table knows the sender.
void BindEncryptedSender(const PeerOrigin& origin) {
  if (!origin.encrypted_body || !IsValidUuid(origin.sender_uuid)) return;
  Selection where("%s = ?", "uuid");
  where.BindString(origin.sender_uuid);
  std::unique_ptr<Device> sender = Device::GetBy(where);
  if (sender != nullptr) BindPeerAddress(sender->id, origin.address);
}

}  // namespace

void OuterWorker::HandleOneMessage() {
  PeerOrigin origin;
  MessageContainer container(&handlers(), true);
  container.set_peer_origin(&origin);
  // Before the handler, so that the sender's next request finds the
  // address bound; after it too, for a sender that the request made known.
  container.set_before_handler([&origin] { BindEncryptedSender(origin); });
  // A failure is answered with an error reply and logged there.
  if (container.HandleSingleRequestOrError(req(), &origin) != ERR_SUCCESS) return;
  BindEncryptedSender(origin);
}

}  // namespace qn

#include "kernel/worker/OuterWorker.h"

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

}  // namespace qn

// The records that this device sends about itself: its identity, backup
// root, syncs, backups seen from one peer, and the syncs shared with one
// device of another account. Each function only adds to the record it is
// given; a query that fails simply adds nothing.
#ifndef QN_DATABASE_DEVICE_RECORD_H_
#define QN_DATABASE_DEVICE_RECORD_H_

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

// uuid, name, ports and version from the settings; type of this build.
void SetLocalDeviceInMsgDevice(MsgDevice* device);
// The backup root setting (not on a mobile platform).
void SetBackupRootInMsgDevice(MsgDevice* device);
// This device, then every sync that is not a backup and is not cut off
// (TableSync::PERM_TOKEN_DIFF or PERM_DISCONNECT), removed ones included, for a
// device of the account.
void SetSyncsInMsgDevice(MsgDevice* device);
// Every backup, with what |peer_device_id| must know of its trees.
void SetBackupsInMsgDevice(MsgDevice* device, int peer_device_id);
// The syncs shared with |device_id|, then the shared syncs it created.
void SetShareSyncsInMsgDevice(MsgDevice* device, int device_id);
void SetSharedToDeviceSyncsInMsgDevice(MsgDevice* device, int device_id);
void SetSharedByDeviceSyncsInMsgDevice(MsgDevice* device, int device_id);
// This device's trees of the sync.
void SetTreesInMsgSync(int sync_id, MsgSync* sync);
// A backup created here, for one peer: the source tree when removed, the
// peer's removed destinations, and the mode of each live pair. ERR_TREE_NOENT
// when the backup has no local tree.
err_t SetBackupSrcTreesInMsgSync(int sync_id, int peer_device_id, MsgSync* sync);
// A backup created elsewhere: the destinations removed here.
void SetBackupDstTreesInMsgSync(int sync_id, MsgSync* sync);
// The stored mode of the pair, as an entry for |remote_tree_uuid|.
void SetSyncModeInMsgSync(int local_tree_id, int remote_tree_id, const char* remote_tree_uuid,
                          MsgSync* sync);

}  // namespace qn

#endif  // QN_DATABASE_DEVICE_RECORD_H_

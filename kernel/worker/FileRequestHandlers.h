// The outer worker's answers to a peer's requests about the files of a tree
// of this device: a page of its changed rows (Find), the row of one file
// (FindFile), which pushed entries the tree takes (FilterPushSyncMeta), and
// the deletion of a file at a peer's request (RemoveRemoteFile).
//
// Who asks is the device named in the request's head; a request that names
// another device or a tree of another device than the sender is not taken
// as that device's. A request that passes those checks is still refused
// with ERR_PERMISSION_DENY unless it comes from an address bound to the named
// device (PeerAddressStore.h).
#ifndef QN_WORKER_FILE_REQUEST_HANDLERS_H_
#define QN_WORKER_FILE_REQUEST_HANDLERS_H_

#include <stdint.h>

#include <string>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

// The largest page a peer gets, whatever limit it asks for.
constexpr int kMaxFindLimit = 10000;

// Who asks for the rows of one of this device's trees, and about what.
struct FindAdmission {
  int sync_id = -1;                // the asked tree's sync
  std::string sender_uuid;         // the head's device uuid
  const std::string* device_uuid;  // the body's asking device, or null
  const std::string* asking_tree_uuid;  // the asker's own tree, or null
  std::string asked_tree_uuid;
  std::string sync_uuid;
  bool listing = false;  // a listing for the user (or a single file)
};

// Admits a peer to the rows of a tree of the sync: ERR_SUCCESS;
// ERR_PERMISSION_DENY when the body names another device than the head;
// ERR_TREE_NOENT when the asker's tree belongs to another sync or the sync is
// gone; ERR_DEVICE_NOENT for an unknown sender, or one of another account
// without a live share of the sync; ERR_SYNC_NOENT for an ended share, or a
// listing of a copy that is not read-write; ERR_SYNCDIR_MISMATCH when the sync
// uuid differs. The asker's tree makes it known only when it is the sender's
// own tree; a sender of another account needs a live grant in any case, except
// the creator of a sync shared with this device, which reads this copy while
// its share has not ended.
err_t CheckFindRequest(const FindAdmission& in);

class FindHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgFindRequest msg_;
};

class FindFileHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgFindFileRequest msg_;
};

class FilterPushSyncMetaHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgFilterPushSyncMetaRequest msg_;
};

// Deletes a file or folder of the sync from a tree of this device. Only a
// device holding a live tree of the sync with the right to write into it
// may ask; the path must be a valid path below the root, never the root.
// The answer says E_NONE when one tree lost the entry, E_RM_FAIL when every
// attempt failed, E_NOENT when no tree held it as recorded.
class RemoveRemoteFileHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgRemoveRemoteFileRequest msg_;
};

// Whether the sender may write into this device's trees of the sync: it
// holds a live tree of the sync, this device's copy takes changes from
// others (not write-only or ended), and a device of another account created
// the sync or holds a write grant (write-only or read-write). ERR_SUCCESS,
// ERR_DEVICE_NOENT (unknown sender) or ERR_PERMISSION_DENY.
err_t CheckRemoteWriter(int sync_id, const std::string& sender_uuid);

}  // namespace qn

#endif  // QN_WORKER_FILE_REQUEST_HANDLERS_H_

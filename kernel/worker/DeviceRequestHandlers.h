// The outer worker's answers to a peer's requests about devices and the
// account: who this device is and what it shares (DeviceInfo, DeviceMeta),
// a peer's own description (PushDeviceInfo), a share offered by a device of
// another account (ShareSync), a backup to hold (PushBackupInfo), and a
// peer leaving or changing its account (AnnounceExit, AnnounceTokenChanged).
//
// A request acts only for the device named in its head: a record or uuid
// of another device is refused with ERR_PERMISSION_DENY before anything
// changes. Whether the sender belongs to this account is decided by the request
// having arrived encrypted with the account key, never by what it claims. An
// announcement naming a known device is taken only from an address bound to it
// (PeerAddressStore.h), else refused with ERR_PERMISSION_DENY. A share offer
// binds a device new here to the address it came from; one naming a known
// device is taken only from an address bound to it, else refused the same way.
#ifndef QN_WORKER_DEVICE_REQUEST_HANDLERS_H_
#define QN_WORKER_DEVICE_REQUEST_HANDLERS_H_

#include <string>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

class DeviceInfoHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgDeviceInfoRequest msg_;
};

class PushDeviceInfoHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgPushDeviceInfoRequest msg_;
};

// Stores the offering device and its shared sync; a removed share becomes
// live again only when the offering device created it. Nothing is stored
// for an offer naming a known device from an address not bound to it.
class ShareSyncHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgShareSyncRequest msg_;
};

// Only from a device of the account (the request must arrive encrypted).
// A root the peer names must lie below this device's backup root.
class PushBackupInfoHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;
  bool requires_encryption() const override { return true; }

 private:
  MsgPushBackupInfoRequest msg_;
};

// Answers anyone with this device's record. The account token stays
// empty: the answer travels in the clear to whoever asks, and the token is
// the account's secret.
class DeviceMetaHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;
};

class AnnounceExitHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgAnnounceExitRequest msg_;
};

class AnnounceTokenChangedHandler : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &msg_; }
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgAnnounceTokenChangedRequest msg_;
};

// Where a backup destination named by a peer may go: |root| normalised into
// |out| when it lies strictly below |backup_root| (whole segments, byte for
// byte). False for an empty backup root, a relative or unnormalisable path,
// the backup root itself, or anything outside it.
bool ConfineBackupRoot(const std::string& backup_root, const std::string& root, std::string* out);

}  // namespace qn

#endif  // QN_WORKER_DEVICE_REQUEST_HANDLERS_H_

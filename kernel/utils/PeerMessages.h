// The requests that devices send each other on the route port, and their
// answers, apart from the find-file, device-meta and push-filter exchanges
// (which live with their users in kernel/transfer, kernel/libevent and
// kernel/worker). Each carries its body (when it has one) as |body|.
#ifndef QN_UTILS_PEER_MESSAGES_H_
#define QN_UTILS_PEER_MESSAGES_H_

#include "kernel.pb.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/Message.h"

namespace qn {

// A page of the changed rows of one tree.
class FindRequest : public internal::WithBody<Request, MC_FIND_REQUEST, MsgFindRequest> {};
class FindResponse : public internal::WithBody<Response, MC_FIND_RESPONSE, MsgFindResponse> {};

// A device's description and syncs.
class DeviceInfoRequest
    : public internal::WithBody<Request, MC_DEVICE_INFO_REQUEST, MsgDeviceInfoRequest> {};
class DeviceInfoResponse
    : public internal::WithBody<Response, MC_DEVICE_INFO_RESPONSE, MsgDeviceInfoResponse> {};

// A device's description, pushed.
class PushDeviceInfoRequest
    : public internal::WithBody<Request, MC_PUSH_DEVICE_INFO_REQUEST, MsgPushDeviceInfoRequest> {};
class PushDeviceInfoResponse
    : public internal::WithoutBody<Response, MC_PUSH_DEVICE_INFO_RESPONSE> {};

// The sender's account changed.
class AnnounceTokenChangedRequest
    : public internal::WithBody<Request, MC_ANNOUNCE_TOKEN_CHANGED_REQUEST,
                                MsgAnnounceTokenChangedRequest> {};
class AnnounceTokenChangedResponse
    : public internal::WithoutBody<Response, MC_ANNOUNCE_TOKEN_CHANGED_RESPONSE> {};

// The sender is shutting down.
class AnnounceExitRequest
    : public internal::WithBody<Request, MC_ANNOUNCE_EXIT_REQUEST, MsgAnnounceExitRequest> {};
class AnnounceExitResponse : public internal::WithoutBody<Response, MC_ANNOUNCE_EXIT_RESPONSE> {};

// A share offered to a device of another account.
class ShareSyncRequest
    : public internal::WithBody<Request, MC_SHARE_SYNC_REQUEST, MsgShareSyncRequest> {};
class ShareSyncResponse
    : public internal::WithBody<Response, MC_SHARE_SYNC_RESPONSE, MsgShareSyncResponse> {};

// A device of the account asked to hold a backup.
class PushBackupInfoRequest
    : public internal::WithBody<Request, MC_PUSH_BACKUP_INFO_REQUEST, MsgPushBackupInfoRequest> {};
class PushBackupInfoResponse
    : public internal::WithBody<Response, MC_PUSH_BACKUP_INFO_RESPONSE,
                                MsgPushBackupInfoResponse> {};

// A file of a sync deleted at a peer's request.
class RemoveRemoteFileRequest
    : public internal::WithBody<Request, MC_REMOVE_REMOTE_FILE_REQUEST,
                                MsgRemoveRemoteFileRequest> {};
class RemoveRemoteFileResponse
    : public internal::WithBody<Response, MC_REMOVE_REMOTE_FILE_RESPONSE,
                                MsgRemoveRemoteFileResponse> {};

}  // namespace qn

#endif  // QN_UTILS_PEER_MESSAGES_H_

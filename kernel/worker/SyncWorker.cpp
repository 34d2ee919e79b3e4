#include "kernel/worker/SyncWorker.h"

#include <stdint.h>

#include <memory>
#include <vector>

#include "kernel/database/DeviceStore.h"
#include "kernel/database/FindResponseStore.h"
#include "kernel/database/SyncStore.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/IssuePeerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreePairLock.h"
#include "kernel/utils/Usn.h"
#include "kernel/worker/SyncFileTask.h"
#include "kernel/worker/SyncRetry.h"

namespace qn {

SyncPairUpdater::SyncPairUpdater(int local_tree_id, int remote_tree_id, bool is_manual,
                                 SyncRetry* retry)
    : SyncUpdater(local_tree_id, remote_tree_id), is_manual_(is_manual), retry_(retry) {}

void SyncPairUpdater::Run() {
  if (!Initialize()) {
    QN_LOG_ERROR("SyncUpdate::Initialize fail");
    return;
  }
  const int device_id = remote_tree()->device_id();
  remote_device_ = Device::GetByIdWhereStatusOnline(device_id);
  if (remote_device_ == nullptr) {
    QN_LOG_WARN("Device(%d) does not exist or is offline", device_id);
    return;
  }
  if (!local_tree()->is_enabled()) return;
  const int local_id = local_tree()->id();
  const int remote_id = remote_tree()->id();
  // A pair held by a transfer of the peer (or anything else) does not lose
  // this request: it is issued again as soon as the pair is let go.
  if (!TryLockOrKeepSync(local_id, remote_id, is_manual_)) {
    QN_LOG_INFO("TryLock(%s, %s) fail", local_tree()->uuid().c_str(),
                remote_tree()->uuid().c_str());
    result_ = ERR_GENERAL;
    return;
  }
  if (retry_ != nullptr) retry_->OnPassStart(local_id, remote_id);
  UpdateAndExecute();
  if (result_ == ERR_SUCCESS) UpdateLastSyncTime(sync()->id());
  Unlock(local_id, remote_id);
  if (retry_ != nullptr) retry_->OnPassEnd(local_id, remote_id, is_manual_, peer_refused());
}

bool SyncPairUpdater::peer_refused() const {
  return task() != nullptr && task()->peer_refused();
}

void SyncPairUpdater::UpdateAndExecute() {
  err_t error = Find();
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Update fail : %s", ErrorText(error));
    return;
  }
  Update(remote_device_.get(), host_.c_str());
  if (!is_manual_ && !IsAutoSync()) return;  // only the counts: the user sees what is pending
  const int sync_id = sync()->id();
  const int api_type = SyncTypeToApiType(sync()->type());
  GetEventNotifier()->NotifySyncStart(sync_id, api_type);
  if (task()->Run() != ERR_SUCCESS) result_ = ERR_GENERAL;
  GetEventNotifier()->NotifySyncFinish(sync_id, api_type);
  const int local_id = local_tree()->id();
  const int remote_id = remote_tree()->id();
  // Pulls left undone because another writer held the local tree run as
  // soon as that writer lets the tree go.
  if (task()->pulls_skipped()) KeepSync(local_id, local_id, local_id, remote_id, is_manual_);
  // A peer that stopped answering, or that is busy with the pair, is not
  // asked again in this pass: the pair is let go at once.
  if (task()->peer_silent() || task()->peer_refused()) return;
  error = Find();
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Update fail : %s", ErrorText(error));
    return;
  }
  Update(nullptr, nullptr);
  // What the peer changed while this pass ran is fetched by the next pass,
  // issued as this one lets go of the pair, not at the next change or the
  // periodic sync. Only new rows of the peer that were stored hand work on,
  // so a pull that keeps failing is not tried again and again, not even
  // under a row that is left out as invalid and so fetched by every find.
  if (found_new_rows_ && task()->HasPlannedPulls()) {
    QN_LOG_INFO("Sync(%d, %d) has new pulls; next pass follows", local_id, remote_id);
    KeepSync(local_id, remote_id, local_id, remote_id, is_manual_);
  }
}

bool SyncPairUpdater::IsAutoSync() const {
  const int backup_type = local_tree()->backup_type();
  if (backup_type == TableTree::BACKUP_TYPE_DST) return false;
  int mode = TableSyncMode::SYNC_MODE_AUTO;
  int time = 0;
  GetSyncMode(local_tree()->id(), backup_type, remote_tree()->id(), &mode, &time);
  return mode == TableSyncMode::SYNC_MODE_AUTO;
}

err_t SyncPairUpdater::Find() {
  found_new_rows_ = false;
  if (remote_device_->id == 0) {
    host_ = "127.0.0.1";  // this device's copy of the tree is its own table
    return ERR_SUCCESS;
  }
  const std::string& remote_uuid = remote_tree()->uuid();
  int64_t since = 0;
  err_t error = GetTreeMaxUsnFromContent(remote_uuid, &since);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("GetTreeMaxUsnFromContent fail : %s", ErrorText(error));
    result_ = error;
    return error;
  }
  MsgFindRequest body;
  body.set_sync_uuid(sync()->uuid());
  body.set_local_tree_uuid(local_tree()->uuid());
  body.set_remote_tree_uuid(remote_uuid);
  body.set_limit(kFindPageLimit);
  body.set_is_list_sync(false);

  const int64_t held = since;
  bool stored = false;
  bool rows = false;
  for (;;) {
    IssueRequests<IssueFindRequest> issuer(kSyncFindTimeoutMs, GetIssueRequestsKernelAbort());
    body.set_since(since);
    const int port = remote_device_->route_port;
    if (host_.empty()) {
      const std::vector<std::string> ips = GetDeviceIps(remote_device_->id);
      if (ips.empty()) {
        // A device of another account bound nowhere is not reached directly.
        QN_LOG_INFO("Device(%d) has no address to reach it at", remote_device_->id);
        result_ = ERR_TIMEOUT;
        return result_;
      }
      for (const std::string& ip : ips) {
        issuer.IssueRequest(
            std::make_unique<IssueFindRequest>(sync()->id(), remote_uuid, ip, port, body));
      }
    } else {
      issuer.IssueRequest(
          std::make_unique<IssueFindRequest>(sync()->id(), remote_uuid, host_, port, body));
    }
    IssueFindRequest* answer = issuer.RecvNextResponse();
    if (answer == nullptr) {
      std::string peers;
      QN_LOG_WARN("Recv Reponse timeout: %s", issuer.ToString(&peers));
      issuer.MarkNoResponse();
      result_ = ERR_TIMEOUT;
      return result_;
    }
    if (answer->error() != ERR_SUCCESS) {
      result_ = answer->error();
      QN_LOG_ERROR("Find fail : %s", ErrorText(result_));
      return result_;
    }
    if (host_.empty()) host_ = answer->host();
    const MsgRemoteMeta& meta = answer->find_response().remote_meta();
    error = StoreFindResponse(sync()->id(), remote_uuid.c_str(), meta);
    if (error != ERR_SUCCESS) {
      QN_LOG_ERROR("StoreFindResponse fail :  %s", ErrorText(error));
      result_ = error;
      return error;
    }
    stored = true;
    rows = rows || meta.stats_size() > 0;
    if (!NextFindSince(meta, &since)) break;
  }
  if (stored) StampLastFind(remote_uuid);
  if (!rows) return ERR_SUCCESS;
  // Rows of the answer that were left out raise nothing: only a greater
  // stored usn tells that new rows were stored.
  int64_t now_held = held;
  error = GetTreeMaxUsnFromContent(remote_uuid, &now_held);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("GetTreeMaxUsnFromContent fail : %s", ErrorText(error));
    result_ = error;
    return error;
  }
  found_new_rows_ = now_held > held;
  return ERR_SUCCESS;
}

err_t SyncHanlder::SyncTreePair(int local_tree_id, int remote_tree_id, bool is_manual,
                                SyncRetry* retry) {
  QN_LOG_INFO("Start Sync(%d, %d)", local_tree_id, remote_tree_id);
  SyncPairUpdater updater(local_tree_id, remote_tree_id, is_manual, retry);
  updater.Run();
  QN_LOG_INFO("End Sync(%d, %d)", local_tree_id, remote_tree_id);
  return updater.result();
}

err_t SyncHanlder::HandleMessage(const ZmqSocket& socket, const MsgHead&, void*) {
  // The outcome is not reported: whatever failed is planned again at the
  // next sync of the pair.
  (void)SyncTreePair(msg_.local_tree_id(), msg_.remote_tree_id(), msg_.is_manual(), retry_);
  SyncResponse response;
  response.body.set_local_tree_id(msg_.local_tree_id());
  response.body.set_remote_tree_id(msg_.remote_tree_id());
  return Request::SendTo(response, socket);
}

SyncWorker::SyncWorker(SyncRetry* retry) : Worker("SyncWorker") {
  AddHandler(MC_SYNC_REQUEST, new SyncHanlder(retry));
}

}  // namespace qn

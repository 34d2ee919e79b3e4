// Settings, ports, single-file transfers, remote deletion, history,
// background mode, static peers, feedback, and the cached summaries.
#include <zmq.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/KernelTimers.h"
#include "kernel/QueryCache.h"
#include "kernel/QuorelKernel.h"
#include "kernel/QuorelKernelGuard.h"
#include "kernel/RemoteListing.h"
#include "kernel/database/ConfigStore.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/libevent/DiscoverDataSource.h"
#include "kernel/libevent/DiscoverServer.h"
#include "kernel/libevent/HistoryManager.h"
#include "kernel/libevent/ReportDataServer.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/platform/OsPath.h"
#include "kernel/transfer/Download.h"
#include "kernel/transfer/Upload.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/DiscoverHooks.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/IssueRequest.h"
#include "kernel/utils/IssueRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/Sync.h"
#include "kernel/utils/TableCodes.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {

namespace {

// Handed to IssueRequests in RemoveRemoteFile as its timeout for the answers.
constexpr int kPeerTimeoutMs = 5000;

// Each instance copies the request body. It is built with device id -1 and no expected uuid, so
// any responder at the address is accepted.
class IssueRemoveRemoteFileRequest : public IssueRequest {
 public:
  IssueRemoveRemoteFileRequest(const std::string& host, int route_port,
                               const MsgRemoveRemoteFileRequest& body)
      : IssueRequest(-1, host.c_str(), route_port, false) {
    request_.body = body;
  }
  Request* request() override { return &request_; }
  Response* response() override { return &response_; }
  const RemoveRemoteFileResponse& answer() const { return response_; }

 private:
  RemoveRemoteFileRequest request_;
  RemoveRemoteFileResponse response_;
};

// A tree-relative path in its normal form.
bool NormalRelativePath(const std::string& text, std::string* out) {
  *out = text;
  // A path without a leading slash, such as "a/b", is refused. Otherwise the normalized form is
  // what the transfer modules get.
  return IsStartWithSlash(*out) && NormalizePath(out);
}

// The checks that every port setting shares: ERR_SUCCESS, ERR_INVALID_PORT or
// ERR_ADDR_IN_USE, logged.
err_t CheckNewPort(int port, bool udp) {
  // The discover port is tested as UDP, the route and data ports as TCP.
  if (!IsValidPort(port)) {
    QN_LOG_ERROR("Invalid port(%d)", port);
    return ERR_INVALID_PORT;
  }
  // The test bind would also report the port this kernel already listens on, which is why every
  // caller returns early when the new port equals the current one.
  if (udp ? IsUdpPortUsed(port) : IsTcpPortUsed(port)) {
    QN_LOG_ERROR("Port(%d) has been used.", port);
    return ERR_ADDR_IN_USE;
  }
  return ERR_SUCCESS;
}

}  // namespace

std::string QuorelKernel::GetDeviceUuid() {
  Guard guard(this, "GetDeviceUuid");
  // Not started gives an empty string.
  return guard.ok() ? Config::device_uuid() : std::string();
}

std::string QuorelKernel::GetDeviceName() {
  Guard guard(this, "GetDeviceName");
  return guard.ok() ? Config::device_name() : std::string();
}

err_t QuorelKernel::SetDeviceName(const char* name) {
  Guard guard(this, "SetDeviceName");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // A null name is saved as "". Peers hear of the new name only after it is stored.
  err_t err = SaveDeviceName(name != nullptr ? name : "");
  if (err != ERR_SUCCESS) return err;
  IssuePushDeviceMeta(-1);
  return ERR_SUCCESS;
}

std::string QuorelKernel::GetAccountName() {
  Guard guard(this, "GetAccountName");
  return guard.ok() ? Config::account_name() : std::string();
}

// The password argument is ignored, and the account is always saved with an empty password.
err_t QuorelKernel::SetAccount(const char* username, const char* /*password*/) {
  Guard guard(this, "SetAccount");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  QN_LOG_INFO("Begin SetAccount");
  std::string name = username != nullptr ? username : "";
  std::string previous = Config::account_name();
  // Stored "a" with an empty password, set to "a": no change is announced. With a stored password
  // "x", the same call announces one, because the saved password becomes "".
  bool changed = previous != name || !Config::account_passwd().empty();
  err_t err = SaveAccount(name, "");
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SaveAccount fail.");
    return err;
  }
  // IssueTokenChanged gets the previous account name, not the new one.
  if (changed) IssueTokenChanged(previous);
  QN_LOG_INFO("SetAccount OK");
  return ERR_SUCCESS;
}

int32_t QuorelKernel::GetDiscoverPort() {
  Guard guard(this, "GetDiscoverPort");
  // 1 is the value returned when not started.
  return guard.ok() ? Config::discover_port() : 1;
}

int32_t QuorelKernel::GetRoutePort() {
  Guard guard(this, "GetRoutePort");
  return guard.ok() ? Config::route_port() : 1;
}

int32_t QuorelKernel::GetDataPort() {
  Guard guard(this, "GetDataPort");
  return guard.ok() ? Config::data_port() : 1;
}

err_t QuorelKernel::SetDiscoverPort(int32_t new_port) {
  Guard guard(this, "SetDiscoverPort");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // Equal to the current port is success without the port test.
  if (new_port == Config::discover_port()) return ERR_SUCCESS;
  err_t err = CheckNewPort(new_port, true);
  if (err != ERR_SUCCESS) return err;
  // The discover server rebinds the port; the broadcast follows only once it has succeeded.
  err = GetDiscoverServer()->SetDiscoverPort(new_port);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SetDiscoverPort fail : %s", ErrorText(err));
    return err;
  }
  IssueBroadcast();
  return ERR_SUCCESS;
}

err_t QuorelKernel::SetRoutePort(int32_t new_port) {
  Guard guard(this, "SetRoutePort");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  if (new_port == Config::route_port()) return ERR_SUCCESS;
  err_t err = CheckNewPort(new_port, false);
  if (err != ERR_SUCCESS) return err;
  // A throwaway REQ socket to the router's in-process command endpoint. It is closed when it
  // leaves scope, on every return.
  ZmqSocket socket(*GetGlobalContext(), ZMQ_REQ, 0);
  err = socket.Connect(kRouterCmdUri);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Connet to inner fronter fail : %s", ErrorText(err));
    return err;
  }
  SetRoutePortRequest request;
  request.body.set_new_port(new_port);
  // REQ needs the send before the receive. Only the receive's error is looked at, not the
  // response's body.
  err = Request::SendTo(request, socket);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Send SetRoutePortRequest fail : %s", ErrorText(err));
    return err;
  }
  SetRoutePortResponse response;
  err = Response::RecvFrom(response, socket);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SetRoutePort fail : %s", ErrorText(err));
    return err;
  }
  IssuePushDeviceMeta(-1);
  return ERR_SUCCESS;
}

err_t QuorelKernel::SetDataPort(int32_t new_port) {
  Guard guard(this, "SetDataPort");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  if (new_port == Config::data_port()) return ERR_SUCCESS;
  err_t err = CheckNewPort(new_port, false);
  if (err != ERR_SUCCESS) return err;
  // The transfer server must listen on the new port before the stored value and Config change.
  err = GetTransferServer()->Listen(new_port);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SetDataPort(%d) fail : %s", new_port, ErrorText(err));
    return err;
  }
  ContentValues values(1);
  values.PutInt("data_port", new_port);
  (void)GetContentResolver()->Update(kDeviceUri, values, "%s = 0", "id");  // the next start chooses again
  Config::set_data_port(new_port);
  IssuePushDeviceMeta(-1);
  return ERR_SUCCESS;
}

int32_t QuorelKernel::GetTransferThreadCount() {
  Guard guard(this, "GetTransferThreadCount");
  // Not started gives 1; started always gives 0.
  return guard.ok() ? 0 : 1;
}

err_t QuorelKernel::SetTransferThreadCount(int32_t /*count*/) {
  Guard guard(this, "SetTransferThreadCount");
  // The count is ignored; only the started check decides the result.
  return guard.ok() ? ERR_SUCCESS : ERR_NOT_STARTUP;
}

int64_t QuorelKernel::GetUploadLimit() {
  Guard guard(this, "GetUploadLimit");
  // Not started gives 1; started always gives 0.
  return guard.ok() ? 0 : 1;
}

int64_t QuorelKernel::GetDownloadLimit() {
  Guard guard(this, "GetDownloadLimit");
  return guard.ok() ? 0 : 1;
}

err_t QuorelKernel::SetUploadLimit(int64_t /*limit*/) {
  Guard guard(this, "SetUploadLimit");
  // The limit is ignored; only the started check decides the result.
  return guard.ok() ? ERR_SUCCESS : ERR_NOT_STARTUP;
}

err_t QuorelKernel::SetDownloadLimit(int64_t /*limit*/) {
  Guard guard(this, "SetDownloadLimit");
  return guard.ok() ? ERR_SUCCESS : ERR_NOT_STARTUP;
}

int32_t QuorelKernel::GetSyncInterval() {
  Guard guard(this, "GetSyncInterval");
  return guard.ok() ? Config::sync_interval() : 1;
}

err_t QuorelKernel::SetSyncInterval(int32_t seconds) {
  Guard guard(this, "SetSyncInterval");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // Stored as a name/value row that replaces any earlier sync_interval row. There is no range
  // check, so zero or negative values are stored too.
  ContentValues values(2);
  values.PutString("name", "sync_interval", false);
  values.PutString("value", std::to_string(seconds), true);
  if (GetContentResolver()->Insert(kConfigUri, values, kConflictReplace) < 0) {
    QN_LOG_ERROR(
        "Insert sync_interval into Provider fail. Maybe you have not initialized database.");
    return ERR_CONTENT;
  }
  // Config changes only after the row is written.
  Config::set_sync_interval(seconds);
  return ERR_SUCCESS;
}

err_t QuorelKernel::QuerySyncInfo(int32_t sync_id, SyncInfo* out) {
  Guard guard(this, "QuerySyncInfo");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // Answered from the query cache, not straight from the database.
  return GetQueryCache()->QuerySyncInfo(sync_id, out);
}

err_t QuorelKernel::QuerySyncInfo(std::vector<SyncInfo>* out) {
  Guard guard(this, "QuerySyncInfo");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetQueryCache()->QuerySyncInfo(out);
}

err_t QuorelKernel::QueryBackupInfo(int32_t backup_id, BackupInfo* out) {
  Guard guard(this, "QueryBackupInfo");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetQueryCache()->QueryBackupInfo(backup_id, out);
}

err_t QuorelKernel::QueryBackupInfo(std::vector<BackupInfo>* out) {
  Guard guard(this, "QueryBackupInfo");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetQueryCache()->QueryBackupInfo(out);
}

err_t QuorelKernel::ListSync(int32_t sync_id, const std::string& path,
                             std::vector<FileMeta>* out) {
  Guard guard(this, "ListSync");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // Qualified to reach the free function rather than this member of the same name.
  return ::qn::ListSync(sync_id, path, out);
}

err_t QuorelKernel::StartupDownload(int32_t sync_id, const std::string& relative_path,
                                    std::string* target_path, int32_t* task_id) {
  Guard guard(this, "StartupDownload");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::string normal;
  if (!NormalRelativePath(relative_path, &normal)) {
    QN_LOG_ERROR("Invalid relative_path of relative_path(%s)", relative_path.c_str());
    return ERR_INVALID_PATH;
  }
  // The download module gets the normalized path.
  return GetDownload()->Startup(sync_id, normal, target_path, task_id);
}

err_t QuorelKernel::ShutdownDownload(int32_t task_id) {
  Guard guard(this, "ShutdownDownload");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetDownload()->Shutdown(task_id);
}

err_t QuorelKernel::QueryDownloadStatus(int32_t task_id, DownloadStatus* out) {
  Guard guard(this, "QueryDownloadStatus");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetDownload()->QueryStatus(task_id, out);
}

err_t QuorelKernel::SetDownloadCacheVolume(int64_t volume) {
  Guard guard(this, "SetDownloadCacheVolume");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // When the cache cannot be reduced to the new volume, the stored volume is left as it was.
  if (!GetDownload()->ReduceDownloadCacheVolume(volume)) {
    QN_LOG_ERROR("ReduceDownloadCacheVolume(%lld fail", static_cast<long long>(volume));
    return ERR_GENERAL;
  }
  (void)Config::set_download_cache_volume(volume);  // the old value is not needed
  return ERR_SUCCESS;
}

int64_t QuorelKernel::GetDownloadCacheVolume() {
  Guard guard(this, "GetDownloadCacheVolume");
  return guard.ok() ? Config::download_cache_volume() : 1;
}

err_t QuorelKernel::CleanUpDownloadCache() {
  Guard guard(this, "CleanUpDownloadCache");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetDownload()->CleanUpCache();
}

int64_t QuorelKernel::GetDownloadCacheAmount() {
  Guard guard(this, "GetDownloadCacheAmount");
  // Not started gives 1.
  return guard.ok() ? GetDownload()->GetCacheAmount() : 1;
}

err_t QuorelKernel::StartupUpload(int32_t sync_id, const std::string& relative_path,
                                  const std::string& real_path, int32_t* task_id) {
  Guard guard(this, "StartupUpload");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  std::string normal;
  if (!NormalRelativePath(relative_path, &normal)) {
    QN_LOG_ERROR("Invalid relative_path of relative_path(%s)", relative_path.c_str());
    return ERR_INVALID_PATH;
  }
  // The upload module gets the normalized relative path and the local real path.
  return GetUpload()->Startup(sync_id, normal, real_path, task_id);
}

err_t QuorelKernel::ShutdownUpload(int32_t task_id) {
  Guard guard(this, "ShutdownUpload");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetUpload()->Shutdown(task_id);
}

err_t QuorelKernel::QueryUploadStatus(int32_t task_id, UploadStatus* out) {
  Guard guard(this, "QueryUploadStatus");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetUpload()->QueryStatus(task_id, out);
}

err_t QuorelKernel::RemoveRemoteFile(int32_t sync_id, const std::string& relative_path) {
  // Without a started kernel there is neither a database nor a context to
  // ask from; refuse rather than crash.
  if (!started()) return ERR_NOT_STARTUP;
  // An unknown sync gives ERR_SYNC_NOENT before any request is built.
  std::unique_ptr<Sync> sync(Sync::GetById(sync_id));
  if (sync == nullptr) return ERR_SYNC_NOENT;
  MsgRemoveRemoteFileRequest body;
  body.set_sync_uuid(sync->uuid());
  body.set_relative_path(relative_path);
  IssueRequests<IssueRemoveRemoteFileRequest> requests(kPeerTimeoutMs,
                                                       GetIssueRequestsKernelAbort());
  std::vector<Tree*> raw;
  Tree::QueryBySyncId(sync_id, &raw);
  // The trees from QueryBySyncId are taken over here and freed when the call returns.
  std::vector<std::unique_ptr<Tree>> trees(raw.begin(), raw.end());
  for (const std::unique_ptr<Tree>& tree : trees) {
    int route_port = 0;
    // Local trees are skipped, and so are devices whose route port is unknown. Every address of
    // each remaining device gets its own request.
    if (tree->IsLocal() || !GetDeviceRoutePort(tree->device_id(), &route_port)) continue;
    for (const std::string& ip : GetDeviceIps(tree->device_id())) {
      requests.IssueRequest(
          std::make_unique<IssueRemoveRemoteFileRequest>(ip, route_port, body));
    }
  }
  bool answered = false;
  MsgRemoveRemoteFileError remembered = E_NOENT;
  // The first E_NONE answer ends the call with success.
  while (IssueRemoveRemoteFileRequest* request = requests.RecvNextResponse()) {
    answered = true;
    MsgRemoveRemoteFileError error = E_NOENT;
    // A transport failure counts as E_NOENT.
    if (request->error() == ERR_SUCCESS) error = request->answer().body.error();
    if (error == E_NONE) {
      QN_LOG_INFO("Remove Remote File Done.");
      return ERR_SUCCESS;
    }
    // Once an E_RM_FAIL has been seen it is kept; otherwise the latest error is kept. Answers
    // E_NOENT, E_RM_FAIL, E_NOENT log the failed-remove line.
    if (remembered != E_RM_FAIL) remembered = error;
  }
  if (!answered) {
    QN_LOG_ERROR("Failed Removing Remote File: No Device/Tree Responded");
  } else if (remembered == E_NOENT) {
    QN_LOG_ERROR("Failed Removing Remote File: Remote Device/Tree Returned ENOENT");
  } else {
    QN_LOG_ERROR("Failed Removing Remote File: Remote Device/Tree Failed To Rm");
  }
  // Every failure, whatever it was logged as, returns ERR_GENERAL.
  return ERR_GENERAL;
}

err_t QuorelKernel::QueryHistoryInfo(std::vector<HistoryInfo>* out, int32_t offset,
                                     int32_t limit, int32_t type_mask) {
  Guard guard(this, "QueryHistoryInfo");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  return GetHistoryManager()->QueryHistory(out, offset, limit, type_mask);
}

err_t QuorelKernel::SetBackground(int32_t interval) {
  Guard guard(this, "SetBackground");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // A non-positive interval leaves the mode unchanged.
  if (interval <= 0) {
    QN_LOG_WARN("interval = 0, will not enter background mode");
    return ERR_SUCCESS;
  }
  // Already in background, a new interval is not applied.
  if (background_) {
    QN_LOG_INFO("already in background mode");
    return ERR_SUCCESS;
  }
  QN_LOG_INFO("Start SetBackground");
  // The flag is set before the route and discover steps. If the timers fail it stays set, so a
  // later SetForeground still reverses those steps.
  background_ = true;
  (void)IssueRouteShutdown();  // logged there
  IssueDiscoverSetBackground();
  err_t err = timers_ != nullptr ? timers_->EnterBackground(interval) : ERR_SUCCESS;
  if (err != ERR_SUCCESS) return err;  // logged with the timer's name
  QN_LOG_INFO("END SetBackground Interval:%d", interval);
  return ERR_SUCCESS;
}

err_t QuorelKernel::SetForeground() {
  Guard guard(this, "SetForeground");
  if (!guard.ok()) return ERR_NOT_STARTUP;
  // Not in background, nothing is undone.
  if (!background_) {
    QN_LOG_INFO("not in background mode");
    return ERR_SUCCESS;
  }
  QN_LOG_INFO("Start SetForeground");
  background_ = false;
  // The steps run in reverse of SetBackground: the background timer stops first, then route and
  // discover start again, then the foreground timers resume.
  if (timers_ != nullptr) timers_->StopBackground();  // a wake-up in progress ends at once
  (void)IssueRouteStartup();  // logged there
  IssueDiscoverSetForeground();
  err_t err = timers_ != nullptr ? timers_->ResumeForeground() : ERR_SUCCESS;
  if (err != ERR_SUCCESS) return err;  // logged with the timer's name
  QN_LOG_INFO("End SetForeground");
  return ERR_SUCCESS;
}

err_t QuorelKernel::GetStaticPeers(std::vector<IpPort>* out) {
  // The static peer operations only read the started flag and take no kernel lock.
  if (!StartedOrLog(this, "You can not call GetStaticPeers before call startup.")) {
    return ERR_NOT_STARTUP;
  }
  return GetDiscoverServer()->GetStaticPeers(out);
}

err_t QuorelKernel::AddStaticPeers(const std::vector<IpPort>& peers) {
  if (!StartedOrLog(this, "You can not call AddStaticPeers before call startup.")) {
    return ERR_NOT_STARTUP;
  }
  return GetDiscoverServer()->AddStaticPeers(peers);
}

err_t QuorelKernel::DeleteStaticPeers(const std::vector<IpPort>& peers) {
  if (!StartedOrLog(this, "You can not call DeleteStaticPeers before call startup.")) {
    return ERR_NOT_STARTUP;
  }
  return GetDiscoverServer()->DeleteStaticPeers(peers);
}

err_t QuorelKernel::SaveStaticPeers(const std::vector<IpPort>& peers) {
  if (!StartedOrLog(this, "You can not call SaveStaticPeers before call startup.")) {
    return ERR_NOT_STARTUP;
  }
  return GetDiscoverServer()->SaveStaticPeers(peers);
}

err_t QuorelKernel::Feedback(const std::string& kind, const std::string& version,
                             const std::string& message, const std::string& contact) {
  if (!StartedOrLog(this, "You can not call Feedback before call startup.")) {
    return ERR_NOT_STARTUP;
  }
  // With no report host the feedback could only be dropped: say so, so that
  // the user is not thanked for something that never leaves this device.
  if (!IsReportHostConfigured()) {
    QN_LOG_ERROR("Feedback is not sent: no report host is configured.");
    return ERR_REFUSED;
  }
  // The trailing empty string goes as the last argument.
  GetReportDataServer()->Feedback(kind, version, message, contact, std::string());
  return ERR_SUCCESS;
}

err_t QuorelKernel::SetBootstrapHosts(const std::vector<std::string>& hosts) {
  // No started check: this may be called before Startup.
  return DiscoverDataSource::SetBootstrapHosts(hosts);  // refusals are logged there
}

err_t QuorelKernel::SetReportHost(const std::string& host) {
  // An empty host is accepted and clears the stored one.
  if (!host.empty() && !IsValidHostName(host)) {
    QN_LOG_WARN("Report host (%s) refused", host.c_str());
    return ERR_INVALID_FORMAT;
  }
  // Guarded by its own mutex rather than the kernel lock, so it works before Startup and while
  // other operations run.
  std::lock_guard<std::mutex> lock(report_host_mutex_);
  report_host_ = host;
  return ERR_SUCCESS;
}

}  // namespace qn

/*
 * Implements the kernel behind IQuorelKernel as one process-wide instance, reached through
 * GetKernel. Initialize writes first-run state: the backup root, a cleared database and the
 * account. Startup brings the services up in a fixed order through StartupInternal, and on any
 * failure ShutdownInternal tears down whatever already runs, guided by null checks and the flags
 * content_framework_started_ and event_loops_started_. Shutdown first publishes the exit broadcast
 * that threads such as the query cache wait for, then stops and joins the rest roughly in reverse.
 * Initialize, Startup and Shutdown hold lock_ exclusively, so these three never overlap.
 */
#include "kernel/QuorelKernel.h"

#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zmq.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/QuorelKernelGuard.h"
#include "kernel/Router.h"
#include "kernel/SyncTreeAgent.h"
#include "kernel/database/ConfigStore.h"
#include "kernel/database/ContentFramework.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/DeviceStore.h"
#include "kernel/database/ICursor2.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/PlainConfig.h"
#include "kernel/database/Selection.h"
#include "kernel/history/HistoryDataSource.h"
#include "kernel/libevent/DiscoverDataSource.h"
#include "kernel/libevent/DiscoverDeviceHandler.h"
#include "kernel/libevent/DiscoverServer.h"
#include "kernel/libevent/HistoryManager.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/ReportDataServer.h"
#include "kernel/libevent/TransferServer2.h"
#include "kernel/libevent/UiEventServer.h"
#include "kernel/monitor/Monitor.h"
#include "kernel/KernelTimers.h"
#include "kernel/QueryCache.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/platform/OsPath.h"
#include "kernel/platform/OsPlatform.h"
#include "kernel/transfer/Download.h"
#include "kernel/transfer/Upload.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/AbortRegistry.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/DiscoverHooks.h"
#include "kernel/utils/EventNotifier.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/IssueInnerRequests.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/PeerMessages.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/Tree.h"
#include "kernel/utils/TreeHooks.h"
#include "kernel/utils/Usn.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"
#include "kernel/worker/InnerWorker.h"
#include "kernel/worker/OuterWorker.h"
#include "kernel/worker/RefreshWorker.h"
#include "kernel/worker/SyncRetry.h"
#include "kernel/worker/SyncWorker.h"

namespace qn {

namespace {

// The only kernel object; GetKernel hands out its address, and it lives as long as the process.
QuorelKernel g_kernel;

// The transfer server cancels the tasks of a tree that goes away.
class TransferTaskCanceller : public ITreeTaskCanceller {
 public:
  // Installed with SetTreeTaskCanceller during startup and removed again before the transfer
  // server is cleaned up.
  void CancelTasksOfTree(int tree_id) override { GetTransferServer()->CancelTasksOfTree(tree_id); }
};

// What kernel control asks of the discover server directly.
class DiscoverControl : public IDiscoverControl {
 public:
  void Broadcast() override { GetDiscoverServer()->BroadcastAsync(); }
  void DhtAnnounce() override { GetDiscoverServer()->DhtAnnounceAsync(); }
  void SetBackground() override { GetDiscoverServer()->CloseSocketAsync(); }
  void SetForeground() override { GetDiscoverServer()->ResetSocketAsync(); }
};

// Whether a socket of |type| can be bound to |port| on every address now.
// A listening TCP socket sets SO_REUSEADDR, as the route and the transfer
// server do, so that a port left in TIME_WAIT is not taken for used.
bool CanBind(int type, int port) {
  // Only IPv4 on the wildcard address is tried, and the socket is closed at once, so the answer
  // can be out of date by the time the port is really bound.
  int fd = socket(AF_INET, type, 0);
  if (fd < 0) return false;
  if (type == SOCK_STREAM) {
    int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));  // without it: stricter
  }
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Any bind failure counts as the port being used, including one for lack of permission.
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return bound;
}

// |prefix| without its trailing "/" characters.
std::string WithoutTrailingSlash(const std::string& prefix) {
  std::string out = prefix;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// The root that |root| becomes when the trees move from |old_prefix| to
// |new_prefix|; false when |root| does not lie at or below |old_prefix|.
bool MovedRoot(const std::string& root, const std::string& old_prefix,
               const std::string& new_prefix, std::string* out) {
  // An empty old prefix never matches, so no root moves when no prefix was set before.
  if (old_prefix.empty() || !PathIsAtOrBelow(old_prefix, root)) return false;
  // Example: old "/data/", new "/mnt" and root "/data/a" give the tail "/a" and the result
  // "/mnt/a". An old prefix of "/" strips to "", so the tail is the whole root.
  std::string tail = root.substr(WithoutTrailingSlash(old_prefix).size());
  *out = WithoutTrailingSlash(new_prefix) + tail;
  // Happens when the new prefix is "/" and the root equals the old prefix: an empty prefix plus an
  // empty tail.
  if (out->empty()) *out = "/";
  return true;
}

// Every tree holds its database open, and every connection a socket: a
// user with many syncs and devices needs more than the usual soft limit of
// 1024 open files. A limit that cannot be raised does not stop the start.
void RaiseOpenFileLimit() {
  uint64_t before = 0;
  uint64_t after = 0;
  // A nonzero result is a failure, and the start goes on with the current limit.
  if (OsRaiseOpenFileLimit(&before, &after) != 0) {
    QN_LOG_WARN("Raising the limit of open files from %llu fail : %s",
                static_cast<unsigned long long>(before), OsGetLastErrString());
    return;
  }
  QN_LOG_INFO("Limit of open files: %llu, now %llu", static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(after));
}

}  // namespace

IQuorelKernel* GetKernel(const char* name) {
  // Any other name, and null, give no kernel.
  if (name != nullptr && strcmp(name, "actual") == 0) return &g_kernel;
  return nullptr;
}

bool IsTcpPortUsed(int port) { return !CanBind(SOCK_STREAM, port); }

bool IsUdpPortUsed(int port) { return !CanBind(SOCK_DGRAM, port); }

QuorelKernel::QuorelKernel() = default;

QuorelKernel::~QuorelKernel() = default;

err_t QuorelKernel::InitContentFramework(const MachineTokenList& tokens) {
  // The flag is set only on success, so a failed start can try again, and ShutdownInternal stops
  // the framework only when it was started. Once it is running, later calls ignore their tokens.
  if (content_framework_started_) return ERR_SUCCESS;
  err_t err = StartupContentFramework(Config::database_dir(), tokens);
  if (err == ERR_SUCCESS) content_framework_started_ = true;
  return err;
}

err_t QuorelKernel::Initialize(const char* app_data, const char* username, const char* passwd,
                               const char* backup_root, const MachineTokenList* machine_tokens) {
  // Held exclusively, like Startup and Shutdown, so Initialize cannot run while the kernel starts
  // or stops.
  RwLockExclusiveGuard guard(&lock_);
  if (started_) {
    QN_LOG_ERROR("You can not call Initialize after call startup");
    return ERR_GENERAL;
  }
  std::string home = app_data != nullptr ? app_data : "";
  if (!IsAbsolutePath(home) || !NormalizePath(&home)) {
    QN_LOG_ERROR("Invalid path of app_data(%s)", app_data != nullptr ? app_data : "");
    return ERR_INVALID_PATH;
  }
  if (!PlainConfig::IsInitialized()) {
    err_t err = PlainConfig::Initialize(home);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("PlainConfig::Initialize(%s) fail : %s", home.c_str(), ErrorText(err));
      return err;
    }
  }
  std::string backup;
  if (backup_root != nullptr) {
    backup = backup_root;
    // Checked before the home directory is set, so a bad backup_root fails before Config is
    // touched.
    if (!IsAbsolutePath(backup) || !NormalizePath(&backup)) {
      QN_LOG_ERROR("Invalid path of backup_root(%s)", backup_root);
      return ERR_INVALID_PATH;
    }
  }
  Config::SetHomeDir(home);
  (void)Config::CreateDirectories();  // logged there; a missing home is caught next
  if (!OsDirExists(home)) {
    QN_LOG_ERROR("AppData(%s) does not exist", home.c_str());
    return ERR_DIR_NOENT;
  }
  // Without tokens, a list holding only the placeholder token is used.
  MachineTokenList tokens = machine_tokens != nullptr
                                ? *machine_tokens
                                : MachineTokenList{PlainConfig::GetPlaceholderMachineToken()};
  // The framework is left running afterwards, so a later Startup finds it started and keeps the
  // tokens given here, not its own.
  err_t err = InitContentFramework(tokens);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("InitContentFramework fail : %s", ErrorText(err));
    return err;
  }
  if (backup_root != nullptr) {
    // The backup root is saved into the store, so this step waits for the content framework.
    if (!OsDirExists(backup)) {
      QN_LOG_ERROR("BackupRoot(%s) does not exist", backup.c_str());
      return ERR_DIR_NOENT;
    }
    err = SaveBackupRoot(backup);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("SaveBackupRoot fail : %s", ErrorText(err));
      return err;
    }
  }
  // Cleared before the account is saved, so the account is not wiped along with the rest.
  err = ClearDatabase();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Clear Database : %s", ErrorText(err));
    return err;
  }
  // A null username or password is saved as an empty string.
  err = SaveAccount(username != nullptr ? username : "", passwd != nullptr ? passwd : "");
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("SaveAccount fail.");
    return err;
  }
  return ERR_SUCCESS;
}

err_t QuorelKernel::Startup(const char* app_data, int32_t discover_port,
                            IEventListener* listener, const char* tree_root_prefix,
                            const MachineTokenList* machine_tokens) {
  RwLockExclusiveGuard guard(&lock_);
  QN_LOG_INFO("Start Startup");
  // A second Startup while started changes nothing, not even the listener.
  if (started_) return ERR_SUCCESS;
  // Set before the services start, so events raised while starting reach the listener;
  // ShutdownInternal clears it again on failure.
  GetEventNotifier()->SetListener(listener);
  MachineTokenList tokens = machine_tokens != nullptr
                                ? *machine_tokens
                                : MachineTokenList{PlainConfig::GetPlaceholderMachineToken()};
  err_t err = StartupInternal(app_data != nullptr ? app_data : "", discover_port,
                              tree_root_prefix, tokens);
  if (err != ERR_SUCCESS) {
    // Undoes as much as StartupInternal got through; its null checks and flags let it run from any
    // point of a failed start.
    ShutdownInternal();
    return err;
  }
  started_ = true;
  QN_LOG_INFO("End Startup");
  return ERR_SUCCESS;
}

err_t QuorelKernel::ChooseDataPort() {
  int port = kDefaultDataPort;
  bool usable = true;
  if (!IsValidPort(port)) {
    QN_LOG_ERROR("Invalid port(%d)", port);
    usable = false;
  } else if (IsTcpPortUsed(port)) {
    QN_LOG_ERROR("Port(%d) has been used.", port);
    usable = false;
  }
  // A port the system chose may be taken again before it is tested: a few
  // tries, then give up.
  for (int tries = 0; !usable && tries < 16; ++tries) {
    port = OsGetRandomTcpPort();
    if (port <= 0) break;
    usable = !IsTcpPortUsed(port);
  }
  if (!usable) {
    QN_LOG_ERROR("OsGetRandomTcpPort() fail : %s", OsGetLastErrString());
    return ERR_OS_SOCKET;
  }
  // The store is written only when the port changed; the in-memory config is set either way.
  if (port != Config::data_port()) {
    err_t err = SaveDataPort(port);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("SaveDataPort() fail.");
      return err;
    }
  }
  Config::set_data_port(port);
  return ERR_SUCCESS;
}

err_t QuorelKernel::StartupInternal(const std::string& app_data, int discover_port,
                                    const char* tree_root_prefix, const MachineTokenList& tokens) {
  InitGlobalContext();
  // router_ is set only late in a start and reset by ShutdownInternal, so a non-null one means the
  // services are already up.
  if (router_ != nullptr) return ERR_SUCCESS;

  std::string home = app_data;
  if (!IsAbsolutePath(home) || !NormalizePath(&home)) {
    QN_LOG_ERROR("Invalid path of app_data(%s)", app_data.c_str());
    return ERR_INVALID_PATH;
  }
  Config::SetHomeDir(home);
  RaiseOpenFileLimit();
  if (!PlainConfig::IsInitialized()) {
    err_t err = PlainConfig::Initialize(home);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("PlainConfig::Initialize(%s) fail : %s", home.c_str(), ErrorText(err));
      return err;
    }
  }
  err_t err = InitContentFramework(tokens);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("InitContentFramework fail : %s", ErrorText(err));
    return err;
  }
  ResetDevicesStatusAtStartup();
  err = LoadConfigFromContent();
  if (err == ERR_READ_CONFIG) {
    // No row for this device yet: the first run, which the caller sets up.
    QN_LOG_INFO("Read config from content fail : %s", ErrorText(err));
    return err;
  }
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Read config from content fail : %s", ErrorText(err));
    return err;
  }
  err = StoreConfigDefaults(kDefaultReportHost);
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Save report host fail.");
    return err;
  }
  std::string report_host;
  {
    // report_host_ is copied under its own mutex. An empty value keeps the stored host, and an
    // equal one causes no write.
    std::lock_guard<std::mutex> lock(report_host_mutex_);
    report_host = report_host_;
  }
  if (!report_host.empty() && report_host != Config::report_host()) {
    err = SaveReportHost(report_host);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("Save report host fail.");
      return err;
    }
  }
  // UpdateTreeRoot takes the old prefix from Config::tree_root_prefix(), so the trees are moved
  // before the new prefix is saved.
  if (tree_root_prefix != nullptr && Config::tree_root_prefix() != tree_root_prefix) {
    err = UpdateTreeRoot(tree_root_prefix);
    if (err != ERR_SUCCESS) return err;
    err = SaveTreeRootPrefix(tree_root_prefix);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("SaveTreeRootPrefix fail : %s", ErrorText(err));
      return err;
    }
  }
  err = InitUsn();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Get Max Usn from content fail : %s", ErrorText(err));
    return err;
  }
  // -1 keeps the stored discover port. Any other value must be valid and free for UDP before it is
  // saved and used.
  if (discover_port != -1) {
    if (!IsValidPort(discover_port)) {
      QN_LOG_ERROR("Invalid port(%d)", discover_port);
      return ERR_INVALID_PORT;
    }
    if (IsUdpPortUsed(discover_port)) {
      QN_LOG_ERROR("Port(%d) has been used.", discover_port);
      return ERR_ADDR_IN_USE;
    }
    err = SaveDiscoverPort(discover_port);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("SaveDiscoverPort fail.");
      return err;
    }
    Config::set_discover_port(discover_port);
  }
  err = ChooseDataPort();
  if (err != ERR_SUCCESS) return err;

  // Bound before QueryCache::Startup connects its subscriber to kExitUri, so the exit broadcast of
  // ShutdownInternal reaches it. Only ShutdownInternal resets it.
  if (exit_publisher_ == nullptr) {
    exit_publisher_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_PUB, 0));
    (void)exit_publisher_->Bind(kExitUri);  // the in-process name is ours alone
  }
  if (!AbortInit()) QN_LOG_WARN("AbortInit fail");
  // After the Tree table's observer is registered, so that it sees the
  // removed trees.
  DropTreesNotKeptInReceivedShares();

  err = GetQueryCache()->Startup();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("QueryCache::Startup fail: %s", ErrorText(err));
    return err;
  }

  if (!GetDownload()->Initialize()) {
    QN_LOG_ERROR("Init Download fail");
    return ERR_GENERAL;
  }
  // Data that a process killed in the middle of a transfer left behind;
  // nothing of this process can be using it yet.
  (void)GetSyncTreeAgent()->RemoveLeftoverTmpDirs();  // each removal logs itself
  router_.reset(new Router());
  err = router_->Startup();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Startup Router fail : %s", ErrorText(err));
    return err;
  }
  err = GetMonitor()->Startup();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Startup MonitorListener fail : %s", ErrorText(err));
    return err;
  }
  // The discover server uses the stored route port, and the transfer server the data port chosen
  // above.
  err = GetDiscoverServer()->Initialize(Config::route_port());
  if (err != ERR_SUCCESS) return err;
  GetTransferServer()->Initialize(Config::data_port(), GetSyncTreeAgent());
  // Created on the first start only; later starts install the same object again.
  if (task_canceller_ == nullptr) task_canceller_.reset(new TransferTaskCanceller());
  SetTreeTaskCanceller(task_canceller_.get());

  err = GetHistoryManager()->SetDataSource(std::make_unique<HistoryDataSource>());
  if (err != ERR_SUCCESS) return err;
  GetTaskEventBase()->RegisterVirtualServer(GetHistoryManager());
  // Set before the starts, so that the stop sequence undoes a failed one.
  event_loops_started_ = true;
  err = GetTaskEventBase()->Startup();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Startup TaskEventBase fail : %s", ErrorText(err));
    return err;
  }
  GetEventBase()->RegisterVirtualServer(GetTransferServer());
  GetEventBase()->RegisterVirtualServer(GetReportDataServer());
  GetEventBase()->RegisterVirtualServer(GetUiEventServer());
  GetEventBase()->RegisterVirtualServer(GetDiscoverServer());
  err = GetEventBase()->Startup();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("Startup EventBase fail : %s", ErrorText(err));
    return err;
  }
  if (discover_control_ == nullptr) discover_control_.reset(new DiscoverControl());
  SetDiscoverControl(discover_control_.get());

  err = InitAllTreesModules();
  if (err != ERR_SUCCESS) {
    QN_LOG_ERROR("InitAllTreesModules fail: %s", ErrorText(err));
    return err;
  }
  (void)GetDownload()->Initialize();  // the first call above already reported

  // Each worker is kept even when its Startup fails, because JoinWorkers joins only those that
  // started.
  for (int i = 0; i < Config::refresh_worker_num(); ++i) {
    refresh_workers_.emplace_back(new RefreshWorker());
    (void)refresh_workers_.back()->Startup();  // a worker that fails logs it
  }
  // Started before the sync workers, which each get a pointer to it; it issues retries through
  // IssueSyncOfPair.
  if (sync_retry_ == nullptr) sync_retry_.reset(new SyncRetry(IssueSyncOfPair));
  sync_retry_->Start();
  for (int i = 0; i < Config::sync_worker_num(); ++i) {
    sync_workers_.emplace_back(new SyncWorker(sync_retry_.get()));
    (void)sync_workers_.back()->Startup();  // as above
  }
  for (int i = 0; i < Config::outer_worker_num(); ++i) {
    outer_workers_.emplace_back(new OuterWorker());
    (void)outer_workers_.back()->Startup();  // as above
  }
  for (int i = 0; i < Config::inner_worker_num(); ++i) {
    inner_workers_.emplace_back(new InnerWorker());
    (void)inner_workers_.back()->Startup();  // as above
  }
  return StartTimers();
}

err_t QuorelKernel::StartTimers() {
  // The timers read background_ through this callback each time, so a later change of background_
  // is seen without restarting them.
  timers_.reset(new KernelTimers([this] { return background_.load(); }));
  int platform = OsGetPlatform();
  bool mobile = platform == kPlatformAndroid || platform == kPlatformIos;
  // The argument is false on Android and iOS and true on every other platform.
  err_t err = timers_->Start(!mobile);  // logs the timer that failed
  if (err != ERR_SUCCESS) return err;
  root_checker_.reset(new TreeRootChecker(2000, 3000));
  (void)root_checker_->Start();  // a start without checks leaves the regular refreshes
  return ERR_SUCCESS;
}

void QuorelKernel::StopTimers() {
  // Works after a partial start and on a second call, because each part is stopped only if it
  // exists.
  if (timers_ != nullptr) timers_->Stop();
  timers_.reset();
  if (root_checker_ != nullptr) root_checker_->Stop();
  root_checker_.reset();
}

namespace {

void JoinWorkers(std::vector<std::unique_ptr<Worker>>* workers) {
  for (std::unique_ptr<Worker>& worker : *workers) {
    if (worker->IsStarted()) (void)worker->Join();  // its exit code says nothing more
  }
  // Clearing destroys the workers, so the next start builds fresh ones.
  workers->clear();
}

}  // namespace

void QuorelKernel::Shutdown() {
  RwLockExclusiveGuard guard(&lock_);
  // Only a started kernel is stopped here; a failed Startup has already torn itself down.
  if (!started_) {
    QN_LOG_ERROR("You can not call Shutdown before call startup");
    return;
  }
  ShutdownInternal();
}

void QuorelKernel::ShutdownInternal() {
  if (exit_publisher_ != nullptr) {
    // An empty message on the PUB socket is the exit broadcast. Threads subscribed to kExitUri,
    // the query cache's among them, leave their loops on it, which lets the joins further down
    // return.
    if (zmq_send(exit_publisher_->handle(), "", 0, 0) < 0) {
      QN_LOG_WARN("Publish exit fail : %s", zmq_strerror(zmq_errno()));
    }
  }
  AbortAll();
  StopTimers();
  if (sync_retry_ != nullptr) sync_retry_->Stop();
  if (event_loops_started_) {
    // Stopping a loop that never ran is harmless.
    GetEventBase()->Shutdown();
    GetTaskEventBase()->Shutdown();
  }
  JoinWorkers(&inner_workers_);
  JoinWorkers(&outer_workers_);
  JoinWorkers(&sync_workers_);
  JoinWorkers(&refresh_workers_);
  GetDownload()->CleanUp();
  GetUpload()->CleanUp();
  if (event_loops_started_) {
    GetEventBase()->UnregisterVirtualServer(GetTransferServer());
    GetEventBase()->UnregisterVirtualServer(GetUiEventServer());
    GetEventBase()->UnregisterVirtualServer(GetReportDataServer());
    GetEventBase()->UnregisterVirtualServer(GetDiscoverServer());
    GetTaskEventBase()->UnregisterVirtualServer(GetHistoryManager());
    event_loops_started_ = false;
  }
  // Cleared before the transfer and discover servers are cleaned up, so nothing is forwarded to
  // them afterwards.
  SetTreeTaskCanceller(nullptr);
  SetDiscoverControl(nullptr);
  GetTransferServer()->CleanUp();
  GetDiscoverServer()->CleanUp();
  (void)GetHistoryManager()->CleanUp();  // nothing is left to act on a failure
  // Its thread is already leaving on the exit broadcast. This joins it and closes its subscriber
  // before the publisher is reset.
  GetQueryCache()->Shutdown();
  GetMonitor()->Shutdown();
  if (router_ != nullptr) {
    router_->Shutdown();
    router_.reset();
  }
  exit_publisher_.reset();
  // AnnounceExit queries the store and uses the global context, so it runs before the content
  // framework and the context are shut down.
  if (content_framework_started_) AnnounceExit();
  AbortUninit();
  if (content_framework_started_) {
    ShutdownContentFramework();
    content_framework_started_ = false;
  }
  GetEventNotifier()->SetListener(nullptr);
  GetDiscoverDeviceHandler()->ResetAll();
  // Last, after every socket the kernel holds has been reset.
  CleanupGlobalContext();
  started_ = false;
}

void QuorelKernel::AnnounceExit() {
  struct Peer {
    int id;
    int route_port;
  };
  std::vector<Peer> peers;
  {
    const char* projection[] = {"id", "route_port"};
    // Selects devices with status 1, is_mine 1 and a nonzero id. The cursor is closed at the end
    // of the block, before the per-peer queries open their own.
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->Query(
        kDeviceUri, projection, 2, "%s = 1 AND %s = 1 AND %s != 0", "status", "is_mine", "id"));
    while (cursor->MoveToNext()) peers.push_back(Peer{cursor->GetInt(0), cursor->GetInt(1)});
  }
  // With no such device, the context is never touched.
  if (peers.empty()) return;
  ZmqContext* context = GetGlobalContext();
  if (context == nullptr) return;
  AnnounceExitRequest request;
  request.body.set_device_uuid(Config::device_uuid());
  for (const Peer& peer : peers) {
    std::vector<std::string> addresses;
    const char* projection[] = {"ip"};
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->Query(
        kDeviceIPUri, projection, 1, "%s = %d", "device_id", peer.id));
    while (cursor->MoveToNext()) {
      const char* ip = cursor->GetString(0);
      // Null addresses are skipped.
      if (ip != nullptr) addresses.push_back(ip);
    }
    for (const std::string& ip : addresses) {
      // A new REQ socket for each address, destroyed at the end of each pass. Only the send is
      // made; no reply is read.
      ZmqSocket socket(*context, ZMQ_REQ, 1000);
      std::string uri = StringPrintf("tcp://%s:%d", ip.c_str(), peer.route_port);
      if (socket.Connect(uri.c_str()) != ERR_SUCCESS) continue;
      (void)Request::SendTo(request, socket);  // a farewell: nobody waits for it
    }
  }
}

err_t QuorelKernel::UpdateTreeRoot(const std::string& new_prefix) {
  std::string old_prefix = Config::tree_root_prefix();
  struct Row {
    int id;
    std::string root;
  };
  std::vector<Row> rows;
  {
    const char* projection[] = {"id", "root"};
    // Only rows with device_id 0 and status 1 are considered, and all of them are read before any
    // update is built.
    std::unique_ptr<ICursor2> cursor(GetContentResolver()->Query(
        kTreeUri, projection, 2, "%s = 0 AND %s = 1", "device_id", "status"));
    while (cursor->MoveToNext()) {
      const char* root = cursor->GetString(1);
      rows.push_back(Row{cursor->GetInt(0), root != nullptr ? root : ""});
    }
  }
  OperationList operations;
  for (const Row& row : rows) {
    std::string moved;
    // Roots outside the old prefix keep their value. Example: with old "/sdcard/Q" and new
    // "/storage/Q", root "/sdcard/Q/Photos" becomes "/storage/Q/Photos", and root "/other" is left
    // out of the batch.
    if (!MovedRoot(row.root, old_prefix, new_prefix, &moved)) continue;
    UpdateOperation* update =
        operations.NewUpdateWithSelection(kTreeUri, Selection("%s = %d", "id", row.id));
    update->GetContentValues()->PutString("root", moved, true);
  }
  // With nothing to move, the store is not called.
  if (operations.GetCount() == 0) return ERR_SUCCESS;
  int applied = GetContentResolver()->ApplyBatch(kContentProviderAuthority, operations);
  // The batch counts as failed unless every update in it applied.
  if (applied != operations.GetCount()) {
    QN_LOG_ERROR("UpdateTreeRoot fail");
    return ERR_CONTENT;
  }
  return ERR_SUCCESS;
}

// Forwards to the free function of the same name. The ::qn:: qualification is needed because
// unqualified lookup would find this member and call it again.
void QuorelKernel::IssueSyncRequests(int sync_id, bool is_manual) {
  ::qn::IssueSyncRequests(sync_id, is_manual);
}

int32_t QuorelKernel::GetVersion() { return Config::version(); }

}  // namespace qn

// The kernel facade: the one implementation of IQuorelKernel. It starts and
// stops every kernel module in order and answers the application's
// operations.
//
// Locking: one writer-preferring reader-writer lock. Initialize, Startup and
// Shutdown hold it exclusively; most operations hold it shared for their
// whole run and first check the started flag, refusing with their
// not-started value (see IQuorelKernel.h) until Startup has succeeded. A few
// operations only read the flag (static peers, feedback, the transfer list)
// and RemoveRemoteFile does neither.
//
// Startup after a failed Startup works: a failed start stops again whatever
// it had started. After Shutdown returns no kernel thread, timer or socket is
// left, and Startup may run again in the same process.
#ifndef QN_QUOREL_KERNEL_H_
#define QN_QUOREL_KERNEL_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/IQuorelKernel.h"
#include "kernel/platform/RwLock.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class IDiscoverControl;
class KernelTimers;
class ITreeTaskCanceller;
class Router;
class SyncRetry;
class TreeRootChecker;
class Worker;
class ZmqSocket;

// Whether a TCP (UDP) socket cannot be bound to "tcp://*:<port>"
// ("udp://*:<port>") now. The test socket is closed at once.
bool IsTcpPortUsed(int port);
bool IsUdpPortUsed(int port);

// The built-in first choice of the data port.
constexpr int kDefaultDataPort = 9526;

class QuorelKernel : public IQuorelKernel {
 public:
  QuorelKernel();
  ~QuorelKernel() override;

  QuorelKernel(const QuorelKernel&) = delete;
  QuorelKernel& operator=(const QuorelKernel&) = delete;

  err_t Initialize(const char* app_data, const char* username, const char* passwd,
                   const char* backup_root, const MachineTokenList* machine_tokens) override;
  err_t Startup(const char* app_data, int32_t discover_port, IEventListener* listener,
                const char* tree_root_prefix, const MachineTokenList* machine_tokens) override;
  void Shutdown() override;

  std::string GetDeviceUuid() override;
  std::string GetDeviceName() override;
  err_t SetDeviceName(const char* name) override;
  std::string GetAccountName() override;
  err_t SetAccount(const char* username, const char* password) override;
  int32_t GetDiscoverPort() override;
  int32_t GetRoutePort() override;
  int32_t GetDataPort() override;
  err_t SetDiscoverPort(int32_t new_port) override;
  err_t SetRoutePort(int32_t new_port) override;
  err_t SetDataPort(int32_t new_port) override;

  int32_t GetTransferThreadCount() override;
  err_t SetTransferThreadCount(int32_t count) override;
  int64_t GetUploadLimit() override;
  int64_t GetDownloadLimit() override;
  err_t SetUploadLimit(int64_t limit) override;
  err_t SetDownloadLimit(int64_t limit) override;

  int32_t GetSyncInterval() override;
  err_t SetSyncInterval(int32_t seconds) override;

  err_t QuerySyncInfo(int32_t sync_id, SyncInfo* out) override;
  err_t QuerySyncInfo(std::vector<SyncInfo>* out) override;
  err_t CreateSync(const char* name, SyncInfo* out) override;
  err_t DestroySync(int32_t sync_id) override;
  err_t ImportSync(const std::string& blob, SyncInfo* unused) override;
  err_t ExportSync(int32_t sync_id, std::string* blob) override;
  err_t CreateTree(int32_t sync_id, const char* tree_root, TreeInfo* out) override;
  err_t DestroyTree(int32_t tree_id) override;
  err_t QueryTreeInfo(int32_t tree_id, TreeInfo* out) override;
  err_t SetTreeRoot(int32_t tree_id, const char* tree_root) override;

  err_t AddFavorite(int32_t tree_id, const char* path) override;
  err_t DelFavorite(int32_t tree_id, const char* path) override;
  int32_t IsFavorite(int32_t tree_id, const char* path) override;
  bool HasFavorite(int32_t tree_id) override;

  err_t SyncOnce(int32_t sync_id) override;
  err_t QueryTreeStatus(int32_t tree_id, TreeStatus* out) override;
  err_t QueryTreePairStatus(int32_t local_tree_id, int32_t remote_tree_id,
                            TreePairStatus* out) override;
  err_t QueryTransferList(int32_t tree_id, std::vector<FileTransferStat>* out, int32_t offset,
                          int32_t max_num) override;

  err_t StartupDiscoverDevice(int32_t sync_id, int32_t* discover_id) override;
  err_t GetDiscoveredDevice(int32_t discover_id, DiscoverDeviceResult* out) override;
  err_t ShutdownDiscoverDevice(int32_t discover_id) override;
  err_t ShareSync(int32_t discover_id, int32_t device_id, int32_t sync_perm) override;
  err_t DisconnectShareSync(int32_t device_id, int32_t sync_id) override;
  err_t DisconnectShareSync(int32_t sync_id) override;
  err_t SetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t sync_perm) override;
  err_t GetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t* sync_perm) override;

  err_t ListSync(int32_t sync_id, const std::string& path, std::vector<FileMeta>* out) override;
  err_t StartupDownload(int32_t sync_id, const std::string& relative_path,
                        std::string* target_path, int32_t* task_id) override;
  err_t ShutdownDownload(int32_t task_id) override;
  err_t QueryDownloadStatus(int32_t task_id, DownloadStatus* out) override;
  err_t SetDownloadCacheVolume(int64_t volume) override;
  int64_t GetDownloadCacheVolume() override;
  err_t CleanUpDownloadCache() override;
  int64_t GetDownloadCacheAmount() override;
  err_t StartupUpload(int32_t sync_id, const std::string& relative_path,
                      const std::string& real_path, int32_t* task_id) override;
  err_t ShutdownUpload(int32_t task_id) override;
  err_t QueryUploadStatus(int32_t task_id, UploadStatus* out) override;
  err_t RemoveRemoteFile(int32_t sync_id, const std::string& relative_path) override;

  err_t SetBackground(int32_t interval) override;
  err_t SetForeground() override;

  err_t QueryBackupInfo(int32_t backup_id, BackupInfo* out) override;
  err_t QueryBackupInfo(std::vector<BackupInfo>* out) override;
  err_t QueryHistoryInfo(std::vector<HistoryInfo>* out, int32_t offset, int32_t limit,
                         int32_t type_mask) override;
  err_t CreateBackup(const char* name, const char* root, BackupInfo* out) override;
  err_t DestroyBackup(int32_t backup_id) override;
  err_t AddBackupTargetDevice(int32_t backup_id, int32_t device_id, TreeInfo* out,
                              const char* backup_root) override;
  err_t DelBackupTargetDevice(int32_t backup_id, int32_t device_id) override;
  err_t AddBackupTarget(int32_t backup_id, int32_t device_id, TreeInfo* out,
                        const char* backup_root) override;
  err_t DelBackupTarget(int32_t dst_tree_id) override;
  err_t ListBackupTargetDevice(int32_t backup_id, std::vector<DeviceInfo>* out) override;

  err_t EnableSync(int32_t tree_id) override;
  err_t DisableSync(int32_t tree_id) override;
  std::string GetBackupRoot() override;
  err_t SetBackupRoot(const std::string& root) override;
  err_t SetSyncMode(int32_t local_tree_id, int32_t remote_tree_id, int32_t sync_mode,
                    int32_t sync_time) override;
  err_t GetSyncMode(int32_t local_tree_id, int32_t remote_tree_id, int32_t* sync_mode,
                    int32_t* sync_time) override;
  err_t SetLocalDeviceAsCreator(int32_t sync_id) override;

  int32_t GetVersion() override;

  err_t GetStaticPeers(std::vector<IpPort>* out) override;
  err_t AddStaticPeers(const std::vector<IpPort>& peers) override;
  err_t DeleteStaticPeers(const std::vector<IpPort>& peers) override;
  err_t SaveStaticPeers(const std::vector<IpPort>& peers) override;

  err_t SetSyncPerm(int32_t sync_id, int32_t perm) override;
  err_t Feedback(const std::string& kind, const std::string& version, const std::string& message,
                 const std::string& contact) override;
  err_t SetBootstrapHosts(const std::vector<std::string>& hosts) override;
  err_t SetReportHost(const std::string& host) override;

  // The roots of this device's normal trees that lie at or below the stored
  // prefix (or, with none stored, that are longer than |new_prefix|) move
  // under |new_prefix|. ERR_SUCCESS, or ERR_CONTENT when not every row was
  // rewritten.
  err_t UpdateTreeRoot(const std::string& new_prefix);
  // Tells the online devices of the account, at each of their addresses,
  // that this device leaves. Reports nothing.
  void AnnounceExit();
  // A manual (or timed) sync request for every pair of the sync's enabled
  // local trees.
  void IssueSyncRequests(int sync_id, bool is_manual);

  bool started() const { return started_.load(); }
  bool background() const { return background_.load(); }

 private:
  class Guard;

  err_t StartupInternal(const std::string& app_data, int discover_port,
                        const char* tree_root_prefix, const MachineTokenList& tokens);
  void ShutdownInternal();
  err_t InitContentFramework(const MachineTokenList& tokens);
  err_t ChooseDataPort();
  err_t StartTimers();
  void StopTimers();

  RwLock lock_;
  // The report host handed to SetReportHost for the next start ("" none).
  std::mutex report_host_mutex_;
  std::string report_host_;
  std::atomic<bool> started_{false};
  std::atomic<bool> background_{false};
  bool content_framework_started_ = false;
  bool event_loops_started_ = false;
  std::unique_ptr<Router> router_;
  std::unique_ptr<ZmqSocket> exit_publisher_;
  std::vector<std::unique_ptr<Worker>> refresh_workers_;
  // The retries of passes that the peer refused; outlives the sync workers.
  std::unique_ptr<SyncRetry> sync_retry_;
  std::vector<std::unique_ptr<Worker>> sync_workers_;
  std::vector<std::unique_ptr<Worker>> outer_workers_;
  std::vector<std::unique_ptr<Worker>> inner_workers_;
  std::unique_ptr<ITreeTaskCanceller> task_canceller_;
  std::unique_ptr<IDiscoverControl> discover_control_;
  std::unique_ptr<KernelTimers> timers_;
  std::unique_ptr<TreeRootChecker> root_checker_;
};

}  // namespace qn

#endif  // QN_QUOREL_KERNEL_H_

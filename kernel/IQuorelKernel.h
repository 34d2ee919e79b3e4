// The boundary between the desktop application and the sync kernel. The
// application obtains the one kernel object and calls these operations on its
// user-interface thread; nothing forbids other threads. Each operation
// answers with an err_t or a plain value and fills records that the caller
// owns: the caller constructs them empty and passes their address, and an
// operation fills the fields it names and leaves the others as they were.
//
// Strings are UTF-8. Tree-relative paths begin with "/"; absolute paths are
// local paths.
//
// Until Startup has succeeded, and after Shutdown, every operation but
// Initialize, Startup, GetVersion, RemoveRemoteFile, SetBootstrapHosts and
// SetReportHost logs "You can not call <its name> before call startup" and
// answers its not-started value:
// ERR_NOT_STARTUP for an err_t, 1 for an int32 or int64, true for a bool, an
// empty string for a string. Most operations hold the kernel lock shared for
// their whole run; Initialize, Startup and Shutdown take it exclusively.
// Several operations wait on peers for up to 5000 ms at a time.
//
// The order of the operations below is part of the interface.
#ifndef QN_I_QUOREL_KERNEL_H_
#define QN_I_QUOREL_KERNEL_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "kernel/history/HistoryInfo.h"
#include "kernel/transfer/UpDownloadStatus.h"
#include "kernel/utils/BackupInfo.h"
#include "kernel/utils/DeviceInfo.h"
#include "kernel/utils/DiscoverDeviceResult.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/FileMeta.h"
#include "kernel/utils/IEventListener.h"
#include "kernel/utils/IpPort.h"
#include "kernel/utils/SyncInfo.h"
#include "kernel/utils/TreeInfo.h"
#include "kernel/utils/TreeStatus.h"

namespace qn {

// The machine tokens that, with the database password, key the databases.
typedef std::vector<std::string> MachineTokenList;

class IQuorelKernel {
 public:
  virtual ~IQuorelKernel() = default;

  // Start-up and shut-down. backup_root, tree_root_prefix and machine_tokens
  // may be null.
  virtual err_t Initialize(const char* app_data, const char* username, const char* passwd,
                           const char* backup_root, const MachineTokenList* machine_tokens) = 0;
  // discover_port -1: the stored port.
  virtual err_t Startup(const char* app_data, int32_t discover_port, IEventListener* listener,
                        const char* tree_root_prefix, const MachineTokenList* machine_tokens) = 0;
  virtual void Shutdown() = 0;

  // This device, the account and the ports.
  virtual std::string GetDeviceUuid() = 0;
  virtual std::string GetDeviceName() = 0;
  virtual err_t SetDeviceName(const char* name) = 0;
  virtual std::string GetAccountName() = 0;
  virtual err_t SetAccount(const char* username, const char* password) = 0;
  virtual int32_t GetDiscoverPort() = 0;
  virtual int32_t GetRoutePort() = 0;
  virtual int32_t GetDataPort() = 0;
  virtual err_t SetDiscoverPort(int32_t new_port) = 0;
  virtual err_t SetRoutePort(int32_t new_port) = 0;
  virtual err_t SetDataPort(int32_t new_port) = 0;

  // Transfer tuning: accepted and ignored (once started: 0, and ERR_SUCCESS
  // from the setters).
  virtual int32_t GetTransferThreadCount() = 0;
  virtual err_t SetTransferThreadCount(int32_t count) = 0;
  virtual int64_t GetUploadLimit() = 0;
  virtual int64_t GetDownloadLimit() = 0;
  virtual err_t SetUploadLimit(int64_t limit) = 0;
  virtual err_t SetDownloadLimit(int64_t limit) = 0;

  virtual int32_t GetSyncInterval() = 0;  // seconds
  virtual err_t SetSyncInterval(int32_t seconds) = 0;

  // Syncs and trees.
  virtual err_t QuerySyncInfo(int32_t sync_id, SyncInfo* out) = 0;
  virtual err_t QuerySyncInfo(std::vector<SyncInfo>* out) = 0;
  virtual err_t CreateSync(const char* name, SyncInfo* out) = 0;
  virtual err_t DestroySync(int32_t sync_id) = 0;
  // Checks the blob and does nothing else; |unused| is not filled.
  virtual err_t ImportSync(const std::string& blob, SyncInfo* unused) = 0;
  // Accepted and ignored (ERR_SUCCESS once started); no blob is given.
  virtual err_t ExportSync(int32_t sync_id, std::string* blob) = 0;
  virtual err_t CreateTree(int32_t sync_id, const char* tree_root, TreeInfo* out) = 0;
  virtual err_t DestroyTree(int32_t tree_id) = 0;
  virtual err_t QueryTreeInfo(int32_t tree_id, TreeInfo* out) = 0;
  virtual err_t SetTreeRoot(int32_t tree_id, const char* tree_root) = 0;

  // Favourites: the selective-sync list of a tree.
  virtual err_t AddFavorite(int32_t tree_id, const char* path) = 0;
  virtual err_t DelFavorite(int32_t tree_id, const char* path) = 0;
  virtual int32_t IsFavorite(int32_t tree_id, const char* path) = 0;
  virtual bool HasFavorite(int32_t tree_id) = 0;

  // Syncing and its status.
  virtual err_t SyncOnce(int32_t sync_id) = 0;
  virtual err_t QueryTreeStatus(int32_t tree_id, TreeStatus* out) = 0;  // -1: all trees
  virtual err_t QueryTreePairStatus(int32_t local_tree_id, int32_t remote_tree_id,
                                    TreePairStatus* out) = 0;
  // max_num -1: all.
  virtual err_t QueryTransferList(int32_t tree_id, std::vector<FileTransferStat>* out,
                                  int32_t offset, int32_t max_num) = 0;

  // Nearby devices and sharing.
  virtual err_t StartupDiscoverDevice(int32_t sync_id, int32_t* discover_id) = 0;
  virtual err_t GetDiscoveredDevice(int32_t discover_id, DiscoverDeviceResult* out) = 0;
  virtual err_t ShutdownDiscoverDevice(int32_t discover_id) = 0;
  virtual err_t ShareSync(int32_t discover_id, int32_t device_id, int32_t sync_perm) = 0;
  virtual err_t DisconnectShareSync(int32_t device_id, int32_t sync_id) = 0;
  virtual err_t DisconnectShareSync(int32_t sync_id) = 0;
  virtual err_t SetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t sync_perm) = 0;
  virtual err_t GetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t* sync_perm) = 0;

  // Remote files.
  virtual err_t ListSync(int32_t sync_id, const std::string& path,
                         std::vector<FileMeta>* out) = 0;
  virtual err_t StartupDownload(int32_t sync_id, const std::string& relative_path,
                                std::string* target_path, int32_t* task_id) = 0;
  virtual err_t ShutdownDownload(int32_t task_id) = 0;
  virtual err_t QueryDownloadStatus(int32_t task_id, DownloadStatus* out) = 0;
  virtual err_t SetDownloadCacheVolume(int64_t volume) = 0;
  virtual int64_t GetDownloadCacheVolume() = 0;
  virtual err_t CleanUpDownloadCache() = 0;
  virtual int64_t GetDownloadCacheAmount() = 0;
  virtual err_t StartupUpload(int32_t sync_id, const std::string& relative_path,
                              const std::string& real_path, int32_t* task_id) = 0;
  virtual err_t ShutdownUpload(int32_t task_id) = 0;
  virtual err_t QueryUploadStatus(int32_t task_id, UploadStatus* out) = 0;
  // Takes no lock and does not look at the started flag: never call it while
  // the kernel starts or stops.
  virtual err_t RemoveRemoteFile(int32_t sync_id, const std::string& relative_path) = 0;

  // Background mode (interval in ms) and back.
  virtual err_t SetBackground(int32_t interval) = 0;
  virtual err_t SetForeground() = 0;

  // Backups and history.
  virtual err_t QueryBackupInfo(int32_t backup_id, BackupInfo* out) = 0;
  virtual err_t QueryBackupInfo(std::vector<BackupInfo>* out) = 0;
  virtual err_t QueryHistoryInfo(std::vector<HistoryInfo>* out, int32_t offset, int32_t limit,
                                 int32_t type_mask) = 0;
  virtual err_t CreateBackup(const char* name, const char* root, BackupInfo* out) = 0;
  virtual err_t DestroyBackup(int32_t backup_id) = 0;
  // backup_root null or empty: the destination device's default folder.
  virtual err_t AddBackupTargetDevice(int32_t backup_id, int32_t device_id, TreeInfo* out,
                                      const char* backup_root) = 0;
  virtual err_t DelBackupTargetDevice(int32_t backup_id, int32_t device_id) = 0;
  virtual err_t AddBackupTarget(int32_t backup_id, int32_t device_id, TreeInfo* out,
                                const char* backup_root) = 0;
  virtual err_t DelBackupTarget(int32_t dst_tree_id) = 0;
  virtual err_t ListBackupTargetDevice(int32_t backup_id, std::vector<DeviceInfo>* out) = 0;

  // Tree pairs.
  virtual err_t EnableSync(int32_t tree_id) = 0;
  virtual err_t DisableSync(int32_t tree_id) = 0;
  virtual std::string GetBackupRoot() = 0;
  virtual err_t SetBackupRoot(const std::string& root) = 0;
  // sync_mode: 0 automatic, 1 manual, 2 timed at sync_time (seconds after
  // midnight; -1 when no time applies).
  virtual err_t SetSyncMode(int32_t local_tree_id, int32_t remote_tree_id, int32_t sync_mode,
                            int32_t sync_time) = 0;
  virtual err_t GetSyncMode(int32_t local_tree_id, int32_t remote_tree_id, int32_t* sync_mode,
                            int32_t* sync_time) = 0;
  virtual err_t SetLocalDeviceAsCreator(int32_t sync_id) = 0;

  virtual int32_t GetVersion() = 0;

  // Static peers: no kernel lock.
  virtual err_t GetStaticPeers(std::vector<IpPort>* out) = 0;
  virtual err_t AddStaticPeers(const std::vector<IpPort>& peers) = 0;
  virtual err_t DeleteStaticPeers(const std::vector<IpPort>& peers) = 0;
  virtual err_t SaveStaticPeers(const std::vector<IpPort>& peers) = 0;

  virtual err_t SetSyncPerm(int32_t sync_id, int32_t perm) = 0;
  // Queues the feedback for the report host; ERR_REFUSED (nothing queued)
  // while no report host is configured.
  virtual err_t Feedback(const std::string& kind, const std::string& version,
                         const std::string& message, const std::string& contact) = 0;

  // The DHT's bootstrap hosts, each a host name or IPv4 address with an
  // optional ":port" (8848 when none). None is preset. No kernel lock; works
  // before Startup and counts from the next Startup. ERR_INVALID_FORMAT when
  // an entry was refused; the valid ones are kept.
  virtual err_t SetBootstrapHosts(const std::vector<std::string>& hosts) = 0;
  // The host that feedback is sent to (a host name or IPv4 address; port
  // 80), which replaces the stored one at the next Startup; "" keeps the
  // stored one (on a new installation a name that never resolves, so that
  // feedback is refused). No kernel lock; works before Startup.
  // ERR_INVALID_FORMAT, and nothing kept, for any other text.
  virtual err_t SetReportHost(const std::string& host) = 0;
};

// "actual": the one kernel; any other name (or null): null. Defined by the
// kernel library, which the program links.
IQuorelKernel* GetKernel(const char* name);

}  // namespace qn

#endif  // QN_I_QUOREL_KERNEL_H_

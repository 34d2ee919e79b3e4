// A kernel that answers every call with success and no data; tests derive
// from it and override what they need.
#ifndef QN_TESTS_UI_APP_STUB_KERNEL_H_
#define QN_TESTS_UI_APP_STUB_KERNEL_H_

#include "kernel/IQuorelKernel.h"

namespace qn {
namespace test {

// Every method here returns ERR_SUCCESS, an empty string, 0 or false, and writes through none of
// its pointer or vector arguments. A caller that trusts the success code therefore reads back
// whatever it put in the object itself. Derived test kernels override only the calls a test
// inspects.
class StubKernel : public IQuorelKernel {
 public:
  // The arguments are ignored and nothing is kept. In particular the IEventListener passed to
  // Startup is not stored, so no event ever comes back from this kernel.
  err_t Initialize(const char*, const char*, const char*, const char*, const MachineTokenList*) override { return ERR_SUCCESS; }
  err_t Startup(const char*, int32_t, IEventListener*, const char*, const MachineTokenList*) override { return ERR_SUCCESS; }
  void Shutdown() override {}
  // The getters for device uuid, name and account return an empty std::string, never null. A
  // derived class that wants real names overrides them, as SettingsKernel does.
  std::string GetDeviceUuid() override { return std::string(); }
  std::string GetDeviceName() override { return std::string(); }
  err_t SetDeviceName(const char*) override { return ERR_SUCCESS; }
  std::string GetAccountName() override { return std::string(); }
  err_t SetAccount(const char*, const char*) override { return ERR_SUCCESS; }
  // All three ports read as 0, which the settings page's CheckPort treats as outside 1024–65535. A
  // dialog test therefore needs a derived kernel with real ports.
  int32_t GetDiscoverPort() override { return 0; }
  int32_t GetRoutePort() override { return 0; }
  int32_t GetDataPort() override { return 0; }
  err_t SetDiscoverPort(int32_t) override { return ERR_SUCCESS; }
  err_t SetRoutePort(int32_t) override { return ERR_SUCCESS; }
  err_t SetDataPort(int32_t) override { return ERR_SUCCESS; }
  // The thread count and both limits read as 0, and their setters accept any value without keeping
  // it. A later read still gives 0.
  int32_t GetTransferThreadCount() override { return 0; }
  err_t SetTransferThreadCount(int32_t) override { return ERR_SUCCESS; }
  int64_t GetUploadLimit() override { return 0; }
  int64_t GetDownloadLimit() override { return 0; }
  err_t SetUploadLimit(int64_t) override { return ERR_SUCCESS; }
  err_t SetDownloadLimit(int64_t) override { return ERR_SUCCESS; }
  int32_t GetSyncInterval() override { return 0; }
  err_t SetSyncInterval(int32_t) override { return ERR_SUCCESS; }
  // QuerySyncInfo is overloaded, so a derived class that declares only one version hides the other
  // for calls made through the derived type. This comes from C++ name lookup, unless a
  // using-declaration brings the other back. The same applies to DisconnectShareSync and
  // QueryBackupInfo.
  err_t QuerySyncInfo(int32_t, SyncInfo*) override { return ERR_SUCCESS; }
  // The vector is left exactly as passed. An empty vector therefore stays empty and a caller sees
  // no syncs.
  err_t QuerySyncInfo(std::vector<SyncInfo>*) override { return ERR_SUCCESS; }
  err_t CreateSync(const char*, SyncInfo*) override { return ERR_SUCCESS; }
  err_t DestroySync(int32_t) override { return ERR_SUCCESS; }
  err_t ImportSync(const std::string&, SyncInfo*) override { return ERR_SUCCESS; }
  err_t ExportSync(int32_t, std::string*) override { return ERR_SUCCESS; }
  err_t CreateTree(int32_t, const char*, TreeInfo*) override { return ERR_SUCCESS; }
  err_t DestroyTree(int32_t) override { return ERR_SUCCESS; }
  err_t QueryTreeInfo(int32_t, TreeInfo*) override { return ERR_SUCCESS; }
  err_t SetTreeRoot(int32_t, const char*) override { return ERR_SUCCESS; }
  err_t AddFavorite(int32_t, const char*) override { return ERR_SUCCESS; }
  err_t DelFavorite(int32_t, const char*) override { return ERR_SUCCESS; }
  // No path is a favourite here: 0 and false are returned for every id.
  int32_t IsFavorite(int32_t, const char*) override { return 0; }
  bool HasFavorite(int32_t) override { return false; }
  err_t SyncOnce(int32_t) override { return ERR_SUCCESS; }
  err_t QueryTreeStatus(int32_t, TreeStatus*) override { return ERR_SUCCESS; }
  err_t QueryTreePairStatus(int32_t, int32_t, TreePairStatus*) override { return ERR_SUCCESS; }
  err_t QueryTransferList(int32_t, std::vector<FileTransferStat>*, int32_t, int32_t) override { return ERR_SUCCESS; }
  // The int32_t out-parameter is not written, so the caller's own starting value is what it reads
  // as the session id.
  err_t StartupDiscoverDevice(int32_t, int32_t*) override { return ERR_SUCCESS; }
  err_t GetDiscoveredDevice(int32_t, DiscoverDeviceResult*) override { return ERR_SUCCESS; }
  err_t ShutdownDiscoverDevice(int32_t) override { return ERR_SUCCESS; }
  err_t ShareSync(int32_t, int32_t, int32_t) override { return ERR_SUCCESS; }
  err_t DisconnectShareSync(int32_t, int32_t) override { return ERR_SUCCESS; }
  err_t DisconnectShareSync(int32_t) override { return ERR_SUCCESS; }
  err_t SetShareSyncPerm(int32_t, int32_t, int32_t) override { return ERR_SUCCESS; }
  err_t GetShareSyncPerm(int32_t, int32_t, int32_t*) override { return ERR_SUCCESS; }
  err_t ListSync(int32_t, const std::string&, std::vector<FileMeta>*) override { return ERR_SUCCESS; }
  // Neither the string nor the int32_t output is filled. Any download id or path the caller uses
  // is its own initial value.
  err_t StartupDownload(int32_t, const std::string&, std::string*, int32_t*) override { return ERR_SUCCESS; }
  err_t ShutdownDownload(int32_t) override { return ERR_SUCCESS; }
  err_t QueryDownloadStatus(int32_t, DownloadStatus*) override { return ERR_SUCCESS; }
  err_t SetDownloadCacheVolume(int64_t) override { return ERR_SUCCESS; }
  // The cache volume and amount both read as 0, and clean-up succeeds with nothing to do.
  int64_t GetDownloadCacheVolume() override { return 0; }
  err_t CleanUpDownloadCache() override { return ERR_SUCCESS; }
  int64_t GetDownloadCacheAmount() override { return 0; }
  err_t StartupUpload(int32_t, const std::string&, const std::string&, int32_t*) override { return ERR_SUCCESS; }
  err_t ShutdownUpload(int32_t) override { return ERR_SUCCESS; }
  err_t QueryUploadStatus(int32_t, UploadStatus*) override { return ERR_SUCCESS; }
  err_t RemoveRemoteFile(int32_t, const std::string&) override { return ERR_SUCCESS; }
  err_t SetBackground(int32_t) override { return ERR_SUCCESS; }
  err_t SetForeground() override { return ERR_SUCCESS; }
  err_t QueryBackupInfo(int32_t, BackupInfo*) override { return ERR_SUCCESS; }
  err_t QueryBackupInfo(std::vector<BackupInfo>*) override { return ERR_SUCCESS; }
  err_t QueryHistoryInfo(std::vector<HistoryInfo>*, int32_t, int32_t, int32_t) override { return ERR_SUCCESS; }
  err_t CreateBackup(const char*, const char*, BackupInfo*) override { return ERR_SUCCESS; }
  err_t DestroyBackup(int32_t) override { return ERR_SUCCESS; }
  err_t AddBackupTargetDevice(int32_t, int32_t, TreeInfo*, const char*) override { return ERR_SUCCESS; }
  err_t DelBackupTargetDevice(int32_t, int32_t) override { return ERR_SUCCESS; }
  err_t AddBackupTarget(int32_t, int32_t, TreeInfo*, const char*) override { return ERR_SUCCESS; }
  err_t DelBackupTarget(int32_t) override { return ERR_SUCCESS; }
  err_t ListBackupTargetDevice(int32_t, std::vector<DeviceInfo>*) override { return ERR_SUCCESS; }
  err_t EnableSync(int32_t) override { return ERR_SUCCESS; }
  err_t DisableSync(int32_t) override { return ERR_SUCCESS; }
  // The backup root reads as empty. SettingsKernel replaces this with "/tmp" so the advanced page
  // has a folder to show.
  std::string GetBackupRoot() override { return std::string(); }
  err_t SetBackupRoot(const std::string&) override { return ERR_SUCCESS; }
  err_t SetSyncMode(int32_t, int32_t, int32_t, int32_t) override { return ERR_SUCCESS; }
  err_t GetSyncMode(int32_t, int32_t, int32_t*, int32_t*) override { return ERR_SUCCESS; }
  err_t SetLocalDeviceAsCreator(int32_t) override { return ERR_SUCCESS; }
  // The version reads as 0 for every call.
  int32_t GetVersion() override { return 0; }
  // The peer list is left untouched, and add, delete and save accept any list without keeping it.
  err_t GetStaticPeers(std::vector<IpPort>*) override { return ERR_SUCCESS; }
  err_t AddStaticPeers(const std::vector<IpPort>&) override { return ERR_SUCCESS; }
  err_t DeleteStaticPeers(const std::vector<IpPort>&) override { return ERR_SUCCESS; }
  err_t SaveStaticPeers(const std::vector<IpPort>&) override { return ERR_SUCCESS; }
  err_t SetSyncPerm(int32_t, int32_t) override { return ERR_SUCCESS; }
  // Feedback is accepted and dropped. All four strings are ignored.
  err_t Feedback(const std::string&, const std::string&, const std::string&, const std::string&) override { return ERR_SUCCESS; }
  err_t SetBootstrapHosts(const std::vector<std::string>&) override { return ERR_SUCCESS; }
  err_t SetReportHost(const std::string&) override { return ERR_SUCCESS; }
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_STUB_KERNEL_H_

// The plan for one pair of trees (a local tree and one peer tree of the
// same sync) and its execution. The sync updater feeds it every path with
// Add, then has it filter its pushes with the peer and sort out renames;
// Run then pulls (metadata changes, then file contents through a new
// temporary folder inside the local tree) and pushes (a tar stream that
// opens with the meta file, then the changed files).
//
// The meta file is written in a private folder of the kernel's data
// directory, never in the tree: a read-only tree can push, and a user's
// file of that name is never touched.
#ifndef QN_WORKER_SYNC_FILE_TASK_H_
#define QN_WORKER_SYNC_FILE_TASK_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/worker/RenameDetector.h"

namespace qn {

class Device;
class FileStat;
class ITransferServer;
class OperationList;
class Sync;
class SyncFile;
class SyncFileChecker;
class SyncFileRename;
class Tree;
class Uri;

// Asks the peer which of the states about to be pushed it takes.
class IPushMetaFilter {
 public:
  virtual ~IPushMetaFilter() = default;
  // ERR_SUCCESS with the accepted states in request order; ERR_PERMISSION_DENY
  // when the peer refuses any push; ERR_TIMEOUT when it did not answer in time;
  // another error when it could not be asked.
  virtual err_t Filter(const MsgFilterPushSyncMetaRequest& request,
                       MsgFilterPushSyncMetaResponse* response) = 0;
};

// The exchange on the peer's route port (code 114, 5000 ms).
class RoutePushMetaFilter : public IPushMetaFilter {
 public:
  explicit RoutePushMetaFilter(const std::string& route_uri) : route_uri_(route_uri) {}
  err_t Filter(const MsgFilterPushSyncMetaRequest& request,
               MsgFilterPushSyncMetaResponse* response) override;

 private:
  std::string route_uri_;
};

class SyncFileTask {
 public:
  // The trees and the sync belong to the caller and outlive the task.
  SyncFileTask(const Tree* local_tree, const Tree* remote_tree, const Sync* sync);
  ~SyncFileTask();
  SyncFileTask(const SyncFileTask&) = delete;
  SyncFileTask& operator=(const SyncFileTask&) = delete;

  // Plans one path from its local row and the peer's row (either may be
  // none, never both). The stats belong to the caller and outlive the task.
  // True when a pull or a push was planned.
  bool Add(FileStat* local, FileStat* remote);

  // The peer's device (not owned; none for a count-only plan).
  void SetRemoteDevice(const Device* device) { remote_device_ = device; }
  // The route and data addresses from the peer's address and its ports.
  void SetRemoteHost(const std::string& address);
  // The uuid list of the pair's clocks (the local tree first); not owned.
  void SetUuidList(const std::vector<std::string>* uuids) { uuids_ = uuids; }
  // The push filter and the transfer server to use instead of the peer's
  // route port and the process's server; not owned.
  void SetPushFilter(IPushMetaFilter* filter) { push_filter_ = filter; }
  void SetTransferServer(ITransferServer* server) { server_ = server; }

  void HandlePullRename();
  void FilterPushMeta();
  void HandlePushRename();

  // Takes the local tree's writer lock for the pull phase (skipped when
  // another writer holds it), then pushes. Once the peer has not answered
  // an exchange in time (the push filter, or a transfer that timed out), or
  // has refused a transfer because the pair was busy there, no further
  // transfer is tried. ERR_SUCCESS, or the last failure.
  err_t Run();

  // Counts of the plan, after the filter and the rename detection.
  int push_file_count() const { return static_cast<int>(push_data_.size()); }
  int pull_file_count() const { return static_cast<int>(pull_data_.size()); }
  int64_t push_byte_count() const;
  int64_t pull_byte_count() const;
  int consistent_files() const { return consistent_files_; }
  int64_t consistent_bytes() const { return consistent_bytes_; }
  err_t result() const { return result_; }
  // Whether the peer refused a transfer because its side of the pair or its
  // tree was busy ("401").
  bool peer_refused() const { return peer_refused_; }
  // Whether the peer did not answer an exchange in time.
  bool peer_silent() const { return peer_silent_; }
  // Whether the plan fetches anything from the peer (metadata, removals,
  // renames or contents).
  bool HasPlannedPulls() const;
  // Whether Run left its planned pulls undone because another writer held
  // the local tree.
  bool pulls_skipped() const { return pulls_skipped_; }
  const std::string& route_uri() const { return route_uri_; }
  const std::string& data_uri() const { return data_uri_; }

 private:
  void HandlePullMeta();
  void HandlePull();
  void HandlePush();
  bool Aborted() const;
  void FilePushChange(std::unique_ptr<SyncFile> change);
  // Notes how a transfer with the peer ended.
  void NoteTransferEnd(err_t result, bool refused);
  // Whether the pass asks the peer nothing more.
  bool StopAsking() const;

  const Tree* local_tree_;
  const Tree* remote_tree_;
  const Sync* sync_;
  const Device* remote_device_ = nullptr;
  std::string route_uri_;
  std::string data_uri_;
  std::vector<std::unique_ptr<SyncFile>> pull_meta_;
  std::vector<std::unique_ptr<SyncFile>> pull_removals_;
  std::vector<std::unique_ptr<SyncFile>> pull_data_;
  std::vector<std::unique_ptr<SyncFile>> push_candidates_;
  std::vector<std::unique_ptr<SyncFile>> push_data_;
  std::vector<std::unique_ptr<SyncFile>> push_meta_;
  std::vector<std::unique_ptr<SyncFileRename>> pull_renames_;
  int consistent_files_ = 0;
  int64_t consistent_bytes_ = 0;
  std::string authority_;
  std::unique_ptr<Uri> file_uri_;
  const std::vector<std::string>* uuids_ = nullptr;
  std::unique_ptr<SyncFileChecker> checker_;
  err_t result_ = ERR_SUCCESS;
  bool peer_refused_ = false;
  bool peer_silent_ = false;
  bool pulls_skipped_ = false;
  RenameDetector pull_detector_;
  RenameDetector push_detector_;
  IPushMetaFilter* push_filter_ = nullptr;
  ITransferServer* server_ = nullptr;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_TASK_H_

// Compares one local tree with one peer tree of the same sync and plans the
// work. The peer's rows are read from this device's copy of the peer tree's
// File table (filled by the sync worker's find exchange; for a tree of this
// device it is that tree's own table). Both tables are walked together in
// path order; every path the local tree synchronises is handed to the
// sync-file task, which then filters its pushes with the peer and sorts out
// renames. The six planning counts go to the pair's status.
//
//   SyncUpdater updater(local_tree_id, remote_tree_id);
//   if (updater.Initialize()) {
//     updater.Update(&device, "192.0.2.7");   // or (nullptr, nullptr): counts only
//     err_t result = updater.task()->Run();
//     updater.Update(nullptr, nullptr);       // fresh counts
//   }
#ifndef QN_WORKER_SYNC_UPDATER_H_
#define QN_WORKER_SYNC_UPDATER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace qn {

class Device;
class FileStat;
class IPushMetaFilter;
class ITransferServer;
class Sync;
class SyncFileTask;
class Tree;

class SyncUpdater {
 public:
  SyncUpdater(int local_tree_id, int remote_tree_id);
  ~SyncUpdater();
  SyncUpdater(const SyncUpdater&) = delete;
  SyncUpdater& operator=(const SyncUpdater&) = delete;

  // Loads both trees and their sync; false after logging when the pair
  // cannot be synced (same id, local tree not of this device, trees of
  // different syncs, the sync gone or its share ended).
  bool Initialize();
  // A new plan: |device| and |host| (the peer's address, "127.0.0.1" for a
  // tree of this device) for a sync; none of them for counts only.
  void Update(const Device* device, const char* host);

  // The task of the last Update; owned here.
  SyncFileTask* task() const { return task_.get(); }
  // The pair and its sync as Initialize loaded them (null before).
  const Tree* local_tree() const { return local_tree_.get(); }
  const Tree* remote_tree() const { return remote_tree_.get(); }
  const Sync* sync() const { return sync_.get(); }
  // For each counter position of the peer's clocks, the position of the
  // same tree in the local order.
  const std::vector<int32_t>& index_map() const { return index_map_; }
  // The local tree first, then the sync's other trees in table order.
  const std::vector<std::string>& uuids() const { return uuids_; }

  // Instead of the peer's route port and the process's transfer server,
  // for every later task; not owned.
  void SetPushFilter(IPushMetaFilter* filter) { push_filter_ = filter; }
  void SetTransferServer(ITransferServer* server) { server_ = server; }

 private:
  void MergeFileLists();
  void UpdateTreePairStat();

  int local_tree_id_;
  int remote_tree_id_;
  std::unique_ptr<Tree> local_tree_;
  std::unique_ptr<Tree> remote_tree_;
  std::unique_ptr<Sync> sync_;
  std::unique_ptr<SyncFileTask> task_;
  std::vector<std::string> uuids_;
  std::vector<int32_t> index_map_;
  std::vector<std::unique_ptr<FileStat>> kept_local_;
  std::vector<std::unique_ptr<FileStat>> kept_remote_;
  IPushMetaFilter* push_filter_ = nullptr;
  ITransferServer* server_ = nullptr;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_UPDATER_H_

// The receiving side of a push ("PUT tar"): the stream opens with the meta
// file, which names the receiving tree of this device, the pushing tree and
// the pushed file states. The handler checks that both trees are of one
// sync that may receive changes and that the device holding the pushing
// tree may write into it, records tree uuids it has never seen (bounded),
// plans every pushed state against the local row, applies renames and
// metadata-only changes at once, and applies each data change when its file
// has arrived with the SHA-1 that was planned.
//
// Runs on the event loop of the transfer connection, which holds the pair's
// lock and the writer lock of the receiving tree for the handler's life.
#ifndef QN_WORKER_SYNC_PUT_HANDLER_H_
#define QN_WORKER_SYNC_PUT_HANDLER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/IPutHandler.h"
#include "kernel/worker/RenameDetector.h"

namespace qn {

class FileStat;
class OperationList;
class Sync;
class SyncFile;
class SyncFileChecker;
class SyncFileRename;
class Tree;
class Uri;

class SyncPutHandler : public IPutHandler {
 public:
  // |tmp_dir|: the folder into which the stream is written, directly under
  // the root of the tree it was sent to; the handler deletes it.
  // |sender_tree_uuid|: the tree the connection says the push comes from;
  // the meta file must name the same tree.
  SyncPutHandler(const std::string& tmp_dir, const std::string& sender_tree_uuid);
  // Applies what is pending, stamps the sync's last sync time only when
  // the whole push was taken, reports the files updated and deletes the
  // temporary folder.
  ~SyncPutHandler() override;

  // The meta file plans everything; every later entry is the data of one
  // planned change. False refuses the entry.
  bool OnHandleFile(const std::string& tar_path, const std::string& tmp_path,
                    const std::string& sha1) override;

  // Error of the meta file (ERR_SUCCESS while none, or once it was taken).
  err_t meta_error() const { return meta_error_; }
  // Whether every planned change was applied so far: no refused or missing
  // entry, no skipped or short batch.
  bool complete() const;
  int applied() const { return applied_; }

 private:
  err_t ParseMetaFile();
  err_t InsertNewTreeUuids();
  void HandleRemoteChanges();
  bool PlanRemoteChange(FileStat* local, FileStat* remote);
  void HandleDataTasks();
  // Apply the lists in batches that close after more than 500 entries;
  // both stop at an abort.
  void ApplyRenames();
  void ApplyMetaChanges(std::vector<std::unique_ptr<SyncFile>>* changes);
  bool Aborted() const;

  std::string tmp_dir_;
  std::string sender_tree_uuid_;
  bool meta_parsed_ = false;
  err_t meta_error_ = ERR_SUCCESS;
  MsgPushSyncMeta meta_;
  std::vector<std::unique_ptr<SyncFile>> pending_data_;
  std::string local_root_;
  std::string authority_;
  std::unique_ptr<Tree> local_tree_;
  std::unique_ptr<Tree> remote_tree_;
  err_t failure_ = ERR_SUCCESS;
  std::unique_ptr<Uri> file_uri_;
  std::vector<std::unique_ptr<FileStat>> remote_stats_;
  std::vector<std::unique_ptr<FileStat>> local_stats_;
  std::vector<std::unique_ptr<SyncFile>> removals_;
  std::vector<std::unique_ptr<SyncFile>> meta_changes_;
  std::vector<std::unique_ptr<SyncFileRename>> renames_;
  std::map<std::string, std::unique_ptr<SyncFile>> expected_data_;
  std::unique_ptr<Sync> sync_;
  std::unique_ptr<SyncFileChecker> checker_;
  RenameDetector rename_detector_;
  int applied_ = 0;
  // Entries of the push that were not taken: refused data files, entries
  // the checker skipped, stats left out as invalid.
  int dropped_ = 0;
  // Index map of the pushed clocks and their length in this device's order.
  std::vector<int32_t> index_map_;
  int clock_count_ = 0;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_PUT_HANDLER_H_

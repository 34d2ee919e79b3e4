// The comparison of a tree's disk state with its File table: the row
// operations that turn each difference into a guarded insert or update, with
// the vector-clock rules, written in batches of kScanBatchSize operations,
// and the history of the scan (creations, modifications, deletions and the
// renames recognised by equal content) written at the end.
//
// A subclass collects the disk side (FsVisitor) and calls InsertFile,
// UpdateFile and RemoveFile per path, or MergeWithTable for a whole tree,
// then ApplyBatch once.
#ifndef QN_MONITOR_READ_FS_TASK_H_
#define QN_MONITOR_READ_FS_TASK_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/database/OperationCondition.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Uri.h"
#include "kernel/monitor/FsVisitor.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/FileStat.h"

namespace qn {

class IHistoryManager;
class IndexMonitor;
class Monitor;
class ScanDigests;
class Tree;

// Operations applied per batch.
constexpr int kScanBatchSize = 1000;

// Write modes of a tree.
enum ScanMode {
  kScanModeNoSync = -1,   // its sync is gone: written as kScanModeWrite
  kScanModeReadOnly = 1,  // local changes are not recorded as versions
  kScanModeBackupDst = 2, // every local write zeroes the clocks
  kScanModeWrite = 3,
};

class ReadFsTask : public OperationCondition {
 public:
  // |root| is the tree root ("/" separators, no trailing "/" except "/").
  ReadFsTask(const std::string& tree_uuid, const std::string& root, int tree_id, int mode);
  ~ReadFsTask() override;

  ReadFsTask(const ReadFsTask&) = delete;
  ReadFsTask& operator=(const ReadFsTask&) = delete;

  // Gives the operation being applied the next change sequence number
  // ("usn"). True.
  bool Evaluate(ContentOperation* operation) override;
  // The scan itself, supplied by each kind of task.
  virtual err_t Run() = 0;

  // The write mode of |tree|: kScanModeBackupDst for a backup destination,
  // else kScanModeReadOnly for a read-only sync and kScanModeWrite for any
  // other; kScanModeNoSync (logged) when its sync does not exist.
  static int GetType(const Tree& tree);

  // A path present on disk and in the table. ERR_SUCCESS (also when nothing
  // changed); ERR_CALC_SHA1 when the content could not be read whole (the row
  // is left as it is; a file that changed or went away meanwhile is reported to
  // the change monitor to be looked at again).
  err_t UpdateFile(std::unique_ptr<FileStat> disk, std::unique_ptr<FileStat> row);
  // A path only on disk. ERR_SUCCESS; ERR_GENERAL in a read-only sync (nothing
  // recorded); ERR_CALC_SHA1 as above.
  err_t InsertFile(std::unique_ptr<FileStat> disk);
  // A path only in the table. ERR_SUCCESS; ERR_GENERAL when the row is removed
  // already.
  err_t RemoveFile(std::unique_ptr<FileStat> row);

  // Applies the queued operations once kScanBatchSize or more are queued
  // (written on a thread of its own while the next batch fills).
  void ApplyBatchIfFull();
  // Applies what is queued, then writes the history. The task's result:
  // ERR_SUCCESS, or ERR_GENERAL once a batch wrote fewer rows than it held.
  err_t ApplyBatch();

  // Compares the records of |walk| (a walk of the whole root, sorted by
  // FsVisitor::SortByPath) with every row of the table in path order: a path
  // only on disk is inserted, one only in the table removed, one on both
  // sides updated; |index| (may be null) hears of every entry indexed. What
  // lies at or below a path the walk could not read is left out on both
  // sides, so its rows stay exactly as they are; a root that could not be
  // opened changes no row and gives ERR_OS_IO. The digests the comparison
  // needs are computed ahead on a few threads while rows are written.
  // Returns ERR_SUCCESS at once when the kernel aborts or the tree leaves the
  // active set (nothing more is applied); otherwise ApplyBatch's result.
  err_t MergeWithTable(FsVisitor* walk, IndexMonitor* index);

  // Where the history goes; the process's recorder unless set (not owned).
  void set_history_manager(IHistoryManager* history) { history_ = history; }
  void set_history_backup_type(int type) { history_backup_type_ = type; }
  // Where a file that changed while it was read is reported again; the
  // process's change monitor unless set (not owned).
  void set_monitor(Monitor* monitor) { monitor_ = monitor; }
  Monitor* monitor() const { return monitor_; }

  err_t failure() const { return failure_; }
  bool changed() const { return changed_; }
  const std::string& root() const { return root_; }
  int tree_id() const { return tree_id_; }
  const Uri& file_uri() const { return file_uri_; }

 protected:
  // The SHA-1 of the file at |full_path|: FileSha1.
  virtual err_t ComputeSha1(const std::string& full_path, std::string* out);

 private:
  // Hashes |disk| into its sha1. False (logged as the update's or the
  // insert's failure; the path handed back to the monitor when it changed)
  // when the content could not be read whole as the walk saw it.
  bool HashWhole(FileStat* disk, bool for_update);
  // Whether UpdateFile will need the digest of |disk|.
  static bool NeedsDigest(const FileStat& disk, const FileStat& row);
  // Waits for the batch being written and judges it.
  void FinishWriting();
  void SetClocks(ContentValues* values, int32_t counter) const;
  void AppendHistory(int code, const std::string& path, const char* destination,
                     int64_t time_stamp, bool is_dir);
  void FlushHistory();
  std::string FullPath(const std::string& path) const;

  // The batch being filled, and the full one being written.
  std::unique_ptr<OperationList> operations_;
  std::unique_ptr<OperationList> writing_;
  std::thread writer_;
  int written_ = 0;
  std::string tree_uuid_;
  std::string authority_;
  std::string root_;
  int tree_id_;
  Uri file_uri_;
  err_t failure_ = ERR_SUCCESS;
  bool changed_ = false;
  int mode_;
  int history_backup_type_ = -1;
  std::map<std::string, std::vector<std::unique_ptr<FileStat>>> inserted_;
  std::vector<std::unique_ptr<FileStat>> removed_;
  IHistoryManager* history_;
  Monitor* monitor_;
  // Digests computed ahead during MergeWithTable.
  std::unique_ptr<ScanDigests> digests_;
};

}  // namespace qn

#endif  // QN_MONITOR_READ_FS_TASK_H_

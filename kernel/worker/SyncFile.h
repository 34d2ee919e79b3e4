// One planned change of one tree-relative path: the target (the side whose
// row and file change) takes the state of the source. A change is the
// condition of the row operation that it queues: when the batch applies
// that operation, Evaluate performs the file-system step and, only when it
// succeeded, gives the row a fresh usn and lets the operation run.
//
// Before a step that replaces, deletes or moves an existing file, Evaluate
// confirms inside the batch that the target row still has the id and usn the
// plan read (or, for an insert, that no row has appeared at the path) and
// that the entry on disk is still the one the plan saw: its type, and for a
// file its length, modification time and, where the plan knew it, SHA-1. A
// user's edit made after the plan therefore vetoes the step; the file stays
// and the next scan and sync see it. Files are replaced by renaming a
// complete file over them, never by writing into them.
//
// The stats, the URI and the change itself must outlive the operation list
// that the change was appended to.
#ifndef QN_WORKER_SYNC_FILE_H_
#define QN_WORKER_SYNC_FILE_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "kernel/database/OperationCondition.h"
#include "kernel/history/HistoryInfo.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class ContentOperation;
class ContentValues;
class FileStat;
class IHistoryManager;
class OperationList;
class Tree;
class Uri;

class SyncFile : public OperationCondition {
 public:
  // The class of |mask| for the target tree |local| and the source tree
  // |remote|, with the mask, the remote device id, the remote root and both
  // tree types set; null after logging "Invalid SyncMask(%x)" for an invalid
  // mask. Mask 0x65 gives SyncFileFnFnConflictDataMvLocal when the local
  // tree's uuid is the smaller (byte-wise), else ...MvRemote.
  static std::unique_ptr<SyncFile> Create(const Tree& local, const Tree& remote, int mask);

  SyncFile();
  ~SyncFile() override;
  SyncFile(const SyncFile&) = delete;
  SyncFile& operator=(const SyncFile&) = delete;

  // The file-system step (FileStep), then the fresh usn. False vetoes the
  // row operation.
  bool Evaluate(ContentOperation* operation) override;
  // Queues the row operation with this change as its condition and records
  // the history entry. A non-empty |data_dir| sets the temp path to it
  // followed by the source path (insert and update kinds). Queues nothing
  // and returns the error when the operation cannot be formed.
  virtual err_t AppendOperation(OperationList* list, const std::string& data_dir);
  virtual void SetLocalStat(FileStat* stat);
  virtual void SetRemoteStat(FileStat* stat);
  virtual void SetLocalRoot(const std::string& root);
  virtual void SetRemoteRoot(const std::string& root);
  virtual void SetRemoteDeviceId(int device_id);
  virtual void SetContentUri(const Uri* uri);
  virtual void SetLocalTreeType(int type);
  virtual void SetRemoteTreeType(int type);
  virtual void SetTempPath(const std::string& path);

  int mask() const { return mask_; }
  void set_mask(int mask) { mask_ = mask; }
  bool quiet() const { return quiet_; }
  void set_quiet(bool quiet) { quiet_ = quiet; }
  FileStat* local_stat() const { return local_stat_; }
  FileStat* remote_stat() const { return remote_stat_; }
  const std::string& local_root() const { return local_root_; }
  const std::string& remote_root() const { return remote_root_; }
  const Uri* content_uri() const { return content_uri_; }
  const std::string& temp_path() const { return temp_path_; }
  int remote_device_id() const { return remote_device_id_; }
  int local_tree_type() const { return local_tree_type_; }
  int remote_tree_type() const { return remote_tree_type_; }
  // The tree-relative path the change applies to: the source's, or the
  // target's when there is no source.
  const std::string& path() const;
  // True once Evaluate has let this change's row operation run.
  bool applied() const { return applied_; }
  // The file step of this change runs only after |other|'s has been
  // applied in the same batch (the two halves of a move).
  void RunOnlyAfter(const SyncFile* other) { run_after_ = other; }

 protected:
  // The work of Evaluate before the usn; true lets the row operation run.
  virtual bool FileStep();
  // History code of the change (0: none) and its error flag.
  virtual int HistoryCode() const { return 0; }
  virtual int HistoryError() const { return 0; }

  // Records one entry unless the change is quiet.
  void RecordHistory(const std::string& modifier, int backup_type, int64_t time_stamp,
                     const std::string& relative_path, int error, int code,
                     const std::string* second_relative_path) const;
  // The entry of HistoryCode() with the source's modifier and time stamp.
  void RecordOwnHistory() const;
  // Queues "insert or ignore" of the source's row (path, metadata, clock).
  err_t AppendInsert(OperationList* list);
  // Queues the guarded update of the target row with |values|.
  err_t AppendGuardedUpdate(OperationList* list, const ContentValues& values);
  // Sets the temp path from a non-empty data directory.
  void TakeDataDir(const std::string& data_dir);

  // The checks before a step that touches an existing entry (see above).
  // TargetRowHolds: the target row (id, usn) is unchanged; without a target
  // stat, no row exists at the path.
  bool TargetRowHolds() const;
  // TargetEntryHolds: the entry at the path is what the target stat says:
  // a regular file of its length and mtime (and SHA-1 with |check_sha1| when
  // the stat has one), or a directory; with |gone_ok| nothing there passes
  // too (a delete finds nothing to lose). Logs what differs.
  bool TargetEntryHolds(bool check_sha1, bool gone_ok = false) const;
  // The path may be written and both of the above hold, for a target that
  // is a normal entry.
  bool TargetIsAsPlanned(bool check_sha1, bool gone_ok = false) const;

  bool quiet_ = false;
  FileStat* local_stat_ = nullptr;
  FileStat* remote_stat_ = nullptr;
  std::string local_root_;
  std::string remote_root_;
  const Uri* content_uri_ = nullptr;
  int mask_ = 0;
  std::string temp_path_;
  int remote_device_id_ = -1;
  int local_tree_type_ = 0;
  int remote_tree_type_ = 0;

 private:
  bool applied_ = false;
  const SyncFile* run_after_ = nullptr;
};

// The metadata columns of a stat: type, status, mtime, length, sha1,
// unix_attr (masked with 0777), win_attr, android_attr, modifier, time_stamp.
void PutFileStatValues(ContentValues* values, const FileStat& stat);
// "local_vclock" and, for a clock of more than one counter, "remote_vclock"
// of the source's clock merged with the target's (target may be null).
void MergeVclockValues(ContentValues* values, const FileStat& source, const FileStat* target);

// The tree-relative path a change is logged with: its target's, or its
// source's when it has no target.
const std::string& SyncFileLogPath(const SyncFile& change);

// Where history entries go: the process's recorder unless a test or the
// kernel sets another (null restores the recorder).
void SetSyncFileHistorySink(IHistoryManager* sink);

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_H_

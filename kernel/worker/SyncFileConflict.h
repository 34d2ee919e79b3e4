// The conflict kinds with work of their own: the metadata merge of two equal
// files, and the composites that keep both sides of a conflict, one of them
// under a conflict name. A composite holds two full changes, queued first
// part first, and passes its stats, local root, content URI and tree types
// on to both.
#ifndef QN_WORKER_SYNC_FILE_CONFLICT_H_
#define QN_WORKER_SYNC_FILE_CONFLICT_H_

#include <memory>
#include <string>

#include "kernel/worker/SyncFile.h"

namespace qn {

// 0x25: both files changed, same SHA-1: the later mtime and the union of the
// attributes.
class SyncFileFnFnConflictMeta : public SyncFile {
 public:
  err_t AppendOperation(OperationList* list, const std::string& data_dir) override;

 protected:
  bool FileStep() override;
};

// The values of a metadata conflict: mtime of the target when it is the
// greater, else the source's; attributes OR-ed (unix_attr masked with 0777);
// modifier and time stamp of the source.
void MergeConflictMeta(ContentValues* values, const FileStat& target, const FileStat& source);

// A part that writes a file under a conflict name: it keeps the conflict
// path (tree-relative) chosen when its operation is queued, and queues the
// row of the conflict copy: the guarded update of a row already at that
// path (its local counter + 1), or an insert with local counter 1.
class SyncFileConflictCopy : public SyncFile {
 public:
  err_t AppendOperation(OperationList* list, const std::string& data_dir) override;
  // Picks the conflict path now; false when none is free.
  err_t ChooseConflictPath();
  const std::string& conflict_path() const { return conflict_path_; }

 protected:
  // The stat whose metadata the copy's row gets.
  virtual const FileStat* CopyStat() const = 0;
  // True when nothing exists at the conflict path (logs otherwise).
  bool ConflictPathIsFree() const;

  std::string conflict_path_;
};

// First part of MvLocal: the target file moves to the conflict name.
class SyncFileFnFnConflictDataMvLocalOnLocal : public SyncFileConflictCopy {
 protected:
  bool FileStep() override;
  const FileStat* CopyStat() const override;
};
class SyncFileFnDnConflictOnLocal : public SyncFileFnFnConflictDataMvLocalOnLocal {};

// Second part of MvRemote: the received file is stored under the conflict
// name.
class SyncFileFnFnConflictDataMvRemoteOnRemote : public SyncFileConflictCopy {
 public:
  err_t AppendOperation(OperationList* list, const std::string& data_dir) override;

 protected:
  bool FileStep() override;
  const FileStat* CopyStat() const override;
};
class SyncFileDnFnConflictOnRemote : public SyncFileFnFnConflictDataMvRemoteOnRemote {};

// The base of the four composites.
class SyncFileConflictPair : public SyncFile {
 public:
  err_t AppendOperation(OperationList* list, const std::string& data_dir) override;
  void SetLocalStat(FileStat* stat) override;
  void SetRemoteRoot(const std::string& root) override;
  void SetRemoteDeviceId(int device_id) override;
  void SetRemoteStat(FileStat* stat) override;
  void SetLocalRoot(const std::string& root) override;
  void SetContentUri(const Uri* uri) override;
  void SetLocalTreeType(int type) override;
  void SetRemoteTreeType(int type) override;

  SyncFile* first() const { return first_.get(); }
  SyncFile* second() const { return second_.get(); }

 protected:
  // |copy_is_first|: which part names the conflict copy (a
  // SyncFileConflictCopy); |local_moves|: whether the local version is the
  // one that takes the conflict name.
  SyncFileConflictPair(std::unique_ptr<SyncFile> first, std::unique_ptr<SyncFile> second,
                       bool copy_is_first, bool local_moves);

 private:
  std::unique_ptr<SyncFile> first_;
  std::unique_ptr<SyncFile> second_;
  SyncFileConflictCopy* copy_;  // the part that names the conflict copy
  bool local_moves_;            // whose version takes the conflict name
};

// 0x65 on the tree with the smaller uuid: the local file moves aside, the
// received file takes the path.
class SyncFileFnFnConflictDataMvLocal : public SyncFileConflictPair {
 public:
  SyncFileFnFnConflictDataMvLocal();
};

// 0x65 on the tree with the larger uuid: the local file keeps the path, the
// received file is stored under the conflict name.
class SyncFileFnFnConflictDataMvRemote : public SyncFileConflictPair {
 public:
  SyncFileFnFnConflictDataMvRemote();
};

// 0x27: the target file moves aside, the source directory is created.
class SyncFileFnDnConflict : public SyncFileConflictPair {
 public:
  SyncFileFnDnConflict();
};

// 0x6D: the target directory stays, the received file gets the conflict
// name.
class SyncFileDnFnConflict : public SyncFileConflictPair {
 public:
  SyncFileDnFnConflict();
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_CONFLICT_H_

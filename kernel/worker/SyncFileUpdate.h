// The update kinds: the target row (read with its id and usn when the plan
// was made) takes the source's metadata and the merged clock, guarded on
// that id and usn.
#ifndef QN_WORKER_SYNC_FILE_UPDATE_H_
#define QN_WORKER_SYNC_FILE_UPDATE_H_

#include "kernel/worker/SyncFile.h"

namespace qn {

class SyncFileUpdate : public SyncFile {
 public:
  err_t AppendOperation(OperationList* list, const std::string& data_dir) override;
};

// Take the source's row; delete history.
class SyncFileFrFrUpdate : public SyncFileUpdate {  // 0x10
 protected:
  int HistoryCode() const override { return HistoryInfo::kCodeDeleted; }
};
class SyncFileFrDrUpdate : public SyncFileUpdate {  // 0x12
 protected:
  int HistoryCode() const override { return HistoryInfo::kCodeDeleted; }
};
class SyncFileDrFrUpdate : public SyncFileUpdate {  // 0x18
 protected:
  int HistoryCode() const override { return HistoryInfo::kCodeDeleted; }
};
class SyncFileDrDrUpdate : public SyncFileUpdate {  // 0x1A
 protected:
  int HistoryCode() const override { return HistoryInfo::kCodeDeleted; }
};
class SyncFileDnDnUpdate : public SyncFileUpdate {};  // 0x1F

// 0x11: the source file is present with the same data: set time and
// attributes.
class SyncFileFrFnUpdateMeta : public SyncFileUpdate {
 protected:
  bool FileStep() override;
};
class SyncFileFnFnUpdateMeta : public SyncFileFrFnUpdateMeta {};  // 0x15
class SyncFileDrFnUpdateMeta : public SyncFileFrFnUpdateMeta {};  // 0x19

// 0x51: the file comes back from the transferred data where nothing is.
class SyncFileFrFnUpdateData : public SyncFileUpdate {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};
class SyncFileDrFnUpdateData : public SyncFileFrFnUpdateData {};  // 0x59
class SyncFileFrFnConflict : public SyncFileFrFnUpdateData {};    // 0x61
class SyncFileDrFnConflict : public SyncFileFrFnUpdateData {};    // 0x69

// 0x13: create the directory.
class SyncFileFrDnUpdate : public SyncFileUpdate {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};
class SyncFileDrDnUpdate : public SyncFileFrDnUpdate {};      // 0x1B
class SyncFileFrDnConflict : public SyncFileFrDnUpdate {};    // 0x23
class SyncFileDrDnConflict : public SyncFileFrDnUpdate {};    // 0x2B
// Second part of the file-against-directory conflict: the source directory
// is created at the path that the first part cleared.
class SyncFileFnDnConflictOnRemote : public SyncFileFrDnUpdate {};

// 0x14: delete the target file.
class SyncFileFnFrUpdate : public SyncFileUpdate {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};
class SyncFileFnDrUpdate : public SyncFileFnFrUpdate {};  // 0x16

// 0x55: the file is replaced by the transferred data, in one rename over it.
class SyncFileFnFnUpdateData : public SyncFileUpdate {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};

// 0x17: delete the file, create the directory.
class SyncFileFnDnUpdate : public SyncFileUpdate {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};

// 0x1C: remove the (empty) directory.
class SyncFileDnFrUpdate : public SyncFileUpdate {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};
class SyncFileDnDrUpdate : public SyncFileDnFrUpdate {};  // 0x1E

// 0x5D: remove the (empty) directory, then the file from the data.
class SyncFileDnFnUpdate : public SyncFileUpdate {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};

// Second part of SyncFileFnFnConflictDataMvLocal: the received file takes
// the path that the first part cleared; no history of its own.
class SyncFileFnFnConflictDataMvLocalOnRemote : public SyncFileUpdate {
 protected:
  bool FileStep() override;
};

// The from-half of a rename, built from a 0x14 change: the old path's row
// becomes the source's removed state; the file is not deleted, because the
// rename moves it. Its step confirms that the row and the file at the old
// path are still what the plan saw, so that the to-half moves only that
// file.
class SyncFileFnFrUpdateRenameFrom : public SyncFileUpdate {
 public:
  explicit SyncFileFnFrUpdateRenameFrom(const SyncFile& removal);

 protected:
  bool FileStep() override;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_UPDATE_H_

// The clock-only kinds: the target's metadata and file stay; its row takes
// the merged clock, guarded on the id and usn read by the plan.
#ifndef QN_WORKER_SYNC_FILE_UPDATE_VCLOCK_H_
#define QN_WORKER_SYNC_FILE_UPDATE_VCLOCK_H_

#include "kernel/worker/SyncFile.h"

namespace qn {

class SyncFileUpdateVclock : public SyncFile {
 public:
  err_t AppendOperation(OperationList* list, const std::string& data_dir) override;
};

class SyncFileFrFrConflict : public SyncFileUpdateVclock {};  // 0x20
class SyncFileDrDrConflict : public SyncFileUpdateVclock {};  // 0x2A
class SyncFileFnDrConflict : public SyncFileUpdateVclock {};  // 0x26
class SyncFileDnDnConflict : public SyncFileUpdateVclock {};  // 0x2F

// The normal or removed side stays; delete history with the conflict flag.
#define QN_CONFLICT_DELETE_HISTORY                                 \
 protected:                                                       \
  int HistoryCode() const override { return HistoryInfo::kCodeDeleted; }     \
  int HistoryError() const override { return HistoryInfo::kErrorConflict; }
class SyncFileFrDrConflict : public SyncFileUpdateVclock {  // 0x22
  QN_CONFLICT_DELETE_HISTORY
};
class SyncFileFnFrConflict : public SyncFileUpdateVclock {  // 0x24
  QN_CONFLICT_DELETE_HISTORY
};
class SyncFileDrFrConflict : public SyncFileUpdateVclock {  // 0x28
  QN_CONFLICT_DELETE_HISTORY
};
class SyncFileDnFrConflict : public SyncFileUpdateVclock {  // 0x2C
  QN_CONFLICT_DELETE_HISTORY
};
class SyncFileDnDrConflict : public SyncFileUpdateVclock {  // 0x2E
  QN_CONFLICT_DELETE_HISTORY
};
#undef QN_CONFLICT_DELETE_HISTORY

// First parts of two conflict composites: the target keeps the path.
class SyncFileFnFnConflictDataMvRemoteOnLocal : public SyncFileUpdateVclock {};
class SyncFileDnFnConflictOnLocal : public SyncFileUpdateVclock {};

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_UPDATE_VCLOCK_H_

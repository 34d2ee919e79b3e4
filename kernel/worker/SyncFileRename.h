// A moved file: the removal of a file at one path (0x14) and the arrival of
// the same contents at another (0x41 or 0x51). Applying it moves the
// existing file on disk and writes both rows in one batch; no data travels.
#ifndef QN_WORKER_SYNC_FILE_RENAME_H_
#define QN_WORKER_SYNC_FILE_RENAME_H_

#include <memory>
#include <string>

#include "kernel/worker/SyncFile.h"

namespace qn {

class SyncFileRename : public SyncFile {
 public:
  // |from| is the from-half (a SyncFileFnFrUpdateRenameFrom), |to| the
  // change that needs the contents at the new path.
  SyncFileRename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to);

  // Queues the from-half's update, then the to-half's operation with its
  // temp path set to the file's old place, both quiet; then one rename
  // history entry unless this change is quiet. The to-half moves the file
  // only when the from-half's step has confirmed it in the same batch.
  err_t AppendOperation(OperationList* list, const std::string& data_dir) override;

  // A half may be replaced or dropped by the checker (empty slot).
  std::unique_ptr<SyncFile>& from() { return from_; }
  std::unique_ptr<SyncFile>& to() { return to_; }

 private:
  std::unique_ptr<SyncFile> from_;
  std::unique_ptr<SyncFile> to_;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_RENAME_H_

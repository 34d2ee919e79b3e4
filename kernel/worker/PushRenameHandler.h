// Files the rename detector's results of a push into the task's lists: both
// halves of a rename and every removal go out as metadata (the receiver
// finds the same pair by SHA-1 and moves its own file, so no data travels);
// changes without a partner go out with their data.
#ifndef QN_WORKER_PUSH_RENAME_HANDLER_H_
#define QN_WORKER_PUSH_RENAME_HANDLER_H_

#include <memory>
#include <vector>

#include "kernel/worker/RenameDetector.h"

namespace qn {

class PushRenameHandler : public RenameHandler {
 public:
  // The lists belong to the caller and must outlive the handler.
  PushRenameHandler(std::vector<std::unique_ptr<SyncFile>>* meta_changes,
                    std::vector<std::unique_ptr<SyncFile>>* data_changes);

  void Rename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to) override;
  void Removal(std::unique_ptr<SyncFile> change) override;
  void Insertion(std::unique_ptr<SyncFile> change) override;

 private:
  std::vector<std::unique_ptr<SyncFile>>* meta_changes_;
  std::vector<std::unique_ptr<SyncFile>>* data_changes_;
};

}  // namespace qn

#endif  // QN_WORKER_PUSH_RENAME_HANDLER_H_

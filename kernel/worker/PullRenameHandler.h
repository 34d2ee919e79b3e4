// Files the rename detector's results of a pull into the lists of the task
// that applies them: renames (made into SyncFileRename with the local root),
// removals, and changes that still need their data.
#ifndef QN_WORKER_PULL_RENAME_HANDLER_H_
#define QN_WORKER_PULL_RENAME_HANDLER_H_

#include <memory>
#include <string>
#include <vector>

#include "kernel/worker/RenameDetector.h"

namespace qn {

class SyncFileRename;

class PullRenameHandler : public RenameHandler {
 public:
  // The lists belong to the caller and must outlive the handler.
  PullRenameHandler(const std::string& local_root,
                    std::vector<std::unique_ptr<SyncFileRename>>* renames,
                    std::vector<std::unique_ptr<SyncFile>>* removals,
                    std::vector<std::unique_ptr<SyncFile>>* data_changes);

  void Rename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to) override;
  void Removal(std::unique_ptr<SyncFile> change) override;
  void Insertion(std::unique_ptr<SyncFile> change) override;

 private:
  std::string local_root_;
  std::vector<std::unique_ptr<SyncFileRename>>* renames_;
  std::vector<std::unique_ptr<SyncFile>>* removals_;
  std::vector<std::unique_ptr<SyncFile>>* data_changes_;
};

}  // namespace qn

#endif  // QN_WORKER_PULL_RENAME_HANDLER_H_

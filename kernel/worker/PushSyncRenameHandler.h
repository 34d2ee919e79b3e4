// Files the rename detector's results of a received push: renames (made
// into SyncFileRename with the local root), removals, and changes that wait
// for their data, stored under their path.
#ifndef QN_WORKER_PUSH_SYNC_RENAME_HANDLER_H_
#define QN_WORKER_PUSH_SYNC_RENAME_HANDLER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/worker/RenameDetector.h"

namespace qn {

class SyncFileRename;

class PushSyncRenameHandler : public RenameHandler {
 public:
  // The containers belong to the caller and must outlive the handler.
  PushSyncRenameHandler(const std::string& local_root,
                        std::vector<std::unique_ptr<SyncFileRename>>* renames,
                        std::vector<std::unique_ptr<SyncFile>>* removals,
                        std::map<std::string, std::unique_ptr<SyncFile>>* expected_data);

  void Rename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to) override;
  void Removal(std::unique_ptr<SyncFile> change) override;
  void Insertion(std::unique_ptr<SyncFile> change) override;

 private:
  std::string local_root_;
  std::vector<std::unique_ptr<SyncFileRename>>* renames_;
  std::vector<std::unique_ptr<SyncFile>>* removals_;
  std::map<std::string, std::unique_ptr<SyncFile>>* expected_data_;
};

}  // namespace qn

#endif  // QN_WORKER_PUSH_SYNC_RENAME_HANDLER_H_

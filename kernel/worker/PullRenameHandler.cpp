/*
 * Takes a pull's rename-detector results and files them into three caller-owned lists, logging
 * each one. A rename becomes one SyncFileRename that owns both halves and carries the handler's
 * local root. A removal goes to the removal list and an insertion to the list of changes that
 * still need data. The handler holds only pointers to the lists, so they must outlive it.
 */
#include "kernel/worker/PullRenameHandler.h"

#include "kernel/utils/Log.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncFileRename.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

namespace {

// Appears only in the log lines and marks them as pull tasks.
constexpr char kPullMode[] = "SYNC_FILE_TASK_MODE_PULL";

void LogChange(const SyncFile& change) {
  const char* name = SyncFileMaskName(change.mask());
  // A mask without a name is logged as an empty string rather than passing null to the format.
  QN_LOG_INFO("Add SyncTask(path = (%s), sync_mask = %s, sync_mode = %s",
              SyncFileLogPath(change).c_str(), name != nullptr ? name : "", kPullMode);
}

}  // namespace

PullRenameHandler::PullRenameHandler(const std::string& local_root,
                                     std::vector<std::unique_ptr<SyncFileRename>>* renames,
                                     std::vector<std::unique_ptr<SyncFile>>* removals,
                                     std::vector<std::unique_ptr<SyncFile>>* data_changes)
    : local_root_(local_root),
      renames_(renames),
      removals_(removals),
      data_changes_(data_changes) {}

void PullRenameHandler::Rename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to) {
  QN_LOG_INFO("Add SyncTaskRename(path_from = (%s), path_to = (%s), sync_mode = %s",
              SyncFileLogPath(*from).c_str(), SyncFileLogPath(*to).c_str(), kPullMode);
  // Both halves move into the rename, so from and to are empty after this line.
  auto rename = std::make_unique<SyncFileRename>(std::move(from), std::move(to));
  rename->SetLocalRoot(local_root_);
  renames_->push_back(std::move(rename));
}

void PullRenameHandler::Removal(std::unique_ptr<SyncFile> change) {
  LogChange(*change);
  removals_->push_back(std::move(change));
}

void PullRenameHandler::Insertion(std::unique_ptr<SyncFile> change) {
  LogChange(*change);
  // Insertions have no partner in the pull, so their contents must still be fetched.
  data_changes_->push_back(std::move(change));
}

}  // namespace qn

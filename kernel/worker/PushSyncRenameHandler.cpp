/*
 * Files the rename detector's results into caller-owned lists: renames as SyncFileRename objects
 * carrying the local root, removals in a list, and insertions in a map keyed by path. Renames,
 * removals and insertions are each logged. The map lets later steps look up the data expected for
 * each path.
 */
#include "kernel/worker/PushSyncRenameHandler.h"

#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncFileRename.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

namespace {

void LogChange(const SyncFile& change) {
  const char* name = SyncFileMaskName(change.mask());
  // No sync mode appears in these log lines, unlike in the pull and push handlers.
  QN_LOG_INFO("Add SyncTask(path = (%s), sync_mask = %s)", SyncFileLogPath(change).c_str(),
              name != nullptr ? name : "");
}

}  // namespace

PushSyncRenameHandler::PushSyncRenameHandler(
    const std::string& local_root, std::vector<std::unique_ptr<SyncFileRename>>* renames,
    std::vector<std::unique_ptr<SyncFile>>* removals,
    std::map<std::string, std::unique_ptr<SyncFile>>* expected_data)
    : local_root_(local_root),
      renames_(renames),
      removals_(removals),
      expected_data_(expected_data) {}

void PushSyncRenameHandler::Rename(std::unique_ptr<SyncFile> from,
                                   std::unique_ptr<SyncFile> to) {
  QN_LOG_INFO("Add SyncTaskRename(path_from = (%s), path_to = (%s)",
              SyncFileLogPath(*from).c_str(), SyncFileLogPath(*to).c_str());
  auto rename = std::make_unique<SyncFileRename>(std::move(from), std::move(to));
  rename->SetLocalRoot(local_root_);
  renames_->push_back(std::move(rename));
}

void PushSyncRenameHandler::Removal(std::unique_ptr<SyncFile> change) {
  LogChange(*change);
  removals_->push_back(std::move(change));
}

void PushSyncRenameHandler::Insertion(std::unique_ptr<SyncFile> change) {
  LogChange(*change);
  // The path is copied before the change is moved into the map. A second insertion at the same
  // path replaces and destroys the earlier entry.
  std::string path = change->path();
  (*expected_data_)[path] = std::move(change);
}

}  // namespace qn

/*
 * Files a push's rename-detector results into two caller-owned lists: metadata changes and changes
 * that still need their data. Renames and removals are logged and go to the metadata list.
 * Insertions go to the data list without being logged. The lists must outlive the handler, which
 * holds only pointers.
 */
#include "kernel/worker/PushRenameHandler.h"

#include "kernel/utils/Log.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

namespace {

constexpr char kPushMode[] = "SYNC_FILE_TASK_MODE_PUSH";

}  // namespace

PushRenameHandler::PushRenameHandler(std::vector<std::unique_ptr<SyncFile>>* meta_changes,
                                     std::vector<std::unique_ptr<SyncFile>>* data_changes)
    : meta_changes_(meta_changes), data_changes_(data_changes) {}

void PushRenameHandler::Rename(std::unique_ptr<SyncFile> from, std::unique_ptr<SyncFile> to) {
  QN_LOG_INFO("Add SyncTaskRename(path_from = (%s), path_to = (%s), sync_mode = %s",
              SyncFileLogPath(*from).c_str(), SyncFileLogPath(*to).c_str(), kPushMode);
  // from is appended before to, so the two halves of a rename sit next to each other in that
  // order.
  meta_changes_->push_back(std::move(from));
  meta_changes_->push_back(std::move(to));
}

void PushRenameHandler::Removal(std::unique_ptr<SyncFile> change) {
  const char* name = SyncFileMaskName(change->mask());
  QN_LOG_INFO("Add SyncTask(path = (%s), sync_mask = %s, sync_mode = %s",
              SyncFileLogPath(*change).c_str(), name != nullptr ? name : "", kPushMode);
  meta_changes_->push_back(std::move(change));
}

void PushRenameHandler::Insertion(std::unique_ptr<SyncFile> change) {
  // Unlike the other two callbacks, an insertion writes no log line.
  data_changes_->push_back(std::move(change));
}

}  // namespace qn

/*
 * Matches received files to the changes registered for them and applies the matching ones in
 * batches, through the checker, an operation list and ApplySyncBatch.
 */
#include "kernel/worker/SyncGetHandler.h"

#include "kernel/database/OperationList.h"
#include "kernel/utils/FileStat.h"
#include "kernel/utils/Log.h"
#include "kernel/worker/SyncFile.h"
#include "kernel/worker/SyncFileChecker.h"
#include "kernel/worker/SyncMask.h"

namespace qn {

SyncGetHandler::SyncGetHandler(SyncFileChecker* checker, const std::string& data_dir,
                               const std::string& authority)
    : checker_(checker), data_dir_(data_dir), authority_(authority) {}

SyncGetHandler::~SyncGetHandler() = default;

// A change without a source stat has no path to be keyed by, so it is dropped.
void SyncGetHandler::AddSyncFile(std::unique_ptr<SyncFile> change) {
  if (!change || change->remote_stat() == nullptr) return;
  std::string path = change->remote_stat()->path;
  expected_[path] = std::move(change);
}

// The entry is erased before the SHA-1 is compared. A mismatch is therefore counted once, and a
// second arrival of the same path is logged as unexpected.
void SyncGetHandler::OnHandleFile(const std::string& path, const std::string& sha1) {
  auto found = expected_.find(path);
  if (found == expected_.end()) {
    QN_LOG_WARN("Handle File(%s) not in SyncFiles, this should not happend", path.c_str());
    return;
  }
  std::unique_ptr<SyncFile> change = std::move(found->second);
  expected_.erase(found);
  const std::string& planned = change->remote_stat()->sha1;
  // An empty planned SHA-1 never matches, so a change planned without a hash is never applied from
  // received data.
  if (planned.empty() || planned != sha1) {
    QN_LOG_INFO("Download file(%s) sha1(%s) diff from sha1(%s) in last find", path.c_str(),
                sha1.c_str(), planned.c_str());
    ++mismatched_;
    return;
  }
  pending_.push_back(std::move(change));
  // A batch runs once the queue exceeds kSyncBatchChanges. For example, with a limit of 100, the
  // 101st queued change triggers it.
  if (static_cast<int>(pending_.size()) > kSyncBatchChanges) HandleDataTasks();
}

void SyncGetHandler::HandleDataTasks() {
  if (pending_.empty()) return;
  OperationList list;
  for (std::unique_ptr<SyncFile>& change : pending_) {
    // The checker may reject a change or clear it through the pointer; either way the change is
    // skipped.
    if (!checker_->CheckBeforeApply(&change) || !change) continue;
    // Only kinds that carry the data bit get the data directory; metadata-only kinds get an empty
    // string.
    std::string data_dir = (change->mask() & kMaskData) ? data_dir_ : std::string();
    err_t err = change->AppendOperation(&list, data_dir);
    if (err != ERR_SUCCESS) {
      QN_LOG_ERROR("Queue change of (%s) fail : %s", change->path().c_str(), ErrorText(err));
      failure_ = ERR_GENERAL;
    }
  }
  // failure_ is passed in for ApplySyncBatch to update. The queue is cleared afterwards whether or
  // not the batch succeeded.
  applied_ += ApplySyncBatch(authority_, &list, "Some PullDataTask fail when local handle",
                             &failure_);
  pending_.clear();
}

}  // namespace qn

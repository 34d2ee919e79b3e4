// The receiver of a pull: each planned change that needs data is registered
// under its path before the transfer; each file that arrives whole is
// matched to its change by path and by the SHA-1 the plan was made for, and
// matched changes are applied in batches (the file moves from the data
// directory into the tree inside the batch). A file that was not expected,
// or whose contents are not the ones planned, never reaches the tree.
#ifndef QN_WORKER_SYNC_GET_HANDLER_H_
#define QN_WORKER_SYNC_GET_HANDLER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/transfer/IGetHandler.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/worker/SyncBatch.h"

namespace qn {

class SyncFile;
class SyncFileChecker;

class SyncGetHandler : public IGetHandler {
 public:
  // None of the three is owned; they outlive the handler.
  SyncGetHandler(SyncFileChecker* checker, const std::string& data_dir,
                 const std::string& authority);
  // A change still pending is dropped, not applied.
  ~SyncGetHandler() override;

  // Expects the data of |change| under the path of its source stat; replaces
  // a change expected there before.
  void AddSyncFile(std::unique_ptr<SyncFile> change);
  // On the event loop, once per file received whole.
  void OnHandleFile(const std::string& path, const std::string& sha1) override;
  // Applies every pending change; by the owner once the transfer has ended.
  void HandleDataTasks();

  // Rows written by the batches.
  int applied() const { return applied_; }
  // ERR_SUCCESS, or ERR_GENERAL once a batch wrote fewer rows than it held.
  err_t failure() const { return failure_; }
  // Expected files that did not arrive, or arrived with other contents.
  int missing() const { return static_cast<int>(expected_.size()) + mismatched_; }

 private:
  std::vector<std::unique_ptr<SyncFile>> pending_;
  std::map<std::string, std::unique_ptr<SyncFile>> expected_;
  SyncFileChecker* checker_;
  std::string data_dir_;
  std::string authority_;
  int applied_ = 0;
  err_t failure_ = ERR_SUCCESS;
  int mismatched_ = 0;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_GET_HANDLER_H_

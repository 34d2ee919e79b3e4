// The process-wide owner of the tree status counters: per tree, per tree
// pair and per tree's transfer list, created on first use and kept for the
// life of the process. Tasks report into them; the kernel facade reads them.
#ifndef QN_KERNEL_I_TREE_MANAGER_H_
#define QN_KERNEL_I_TREE_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/TreeStatus.h"

namespace qn {

class TransferList;
class TreePairStat;
class TreeStat;

class ITreeManager {
 public:
  virtual ~ITreeManager() = default;
  // The counted start and stop of the status timer, which runs while any
  // task runs. Called by OnTaskStart and OnTaskEnd.
  virtual err_t Startup() = 0;
  virtual void Shutdown() = 0;
  // A task of |direction| (0 upload, 1 download, 2 index) starts with
  // |files| and |bytes| to do; |remote_tree_id| -1 and |task_id| -1 for an
  // index task.
  virtual void OnTaskStart(int local_tree_id, int remote_tree_id, int direction, int files,
                           int64_t bytes, int64_t task_id) = 0;
  // The task ends, leaving |files| and |bytes| undone.
  virtual void OnTaskEnd(int local_tree_id, int remote_tree_id, int direction, int files,
                         int64_t bytes, int64_t task_id) = 0;
  virtual std::shared_ptr<TreeStat> GetTreeStat(int tree_id) = 0;
  virtual std::shared_ptr<TreePairStat> GetTreePairStat(int local_tree_id,
                                                        int remote_tree_id) = 0;
  virtual std::shared_ptr<TransferList> GetTransferList(int tree_id) = 0;
  // One tree's counters, or for -1 the sum over all trees. ERR_SUCCESS.
  virtual err_t QueryTreeStatus(int tree_id, TreeStatus* out) = 0;
  virtual err_t QueryTreePairStatus(int local_tree_id, int remote_tree_id,
                                    TreePairStatus* out) = 0;
  // Up to |max| files of the tree's transfer list (negative: all): the file
  // each task moves now, then the waiting files after the first |offset|.
  // A tree without a list leaves |out| untouched. ERR_SUCCESS.
  virtual err_t QueryTransferList(int tree_id, std::vector<FileTransferStat>* out, int offset,
                                  int max) = 0;
};

// The process-wide manager.
ITreeManager* GetTreeManager();

}  // namespace qn

#endif  // QN_KERNEL_I_TREE_MANAGER_H_

// The tree status model. While at least one task runs, a timer rolls the
// speeds every second and logs a progress line per busy tree.
#ifndef QN_KERNEL_TREE_MANAGER_H_
#define QN_KERNEL_TREE_MANAGER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/ITreeManager.h"
#include "kernel/platform/IOnTimer.h"
#include "kernel/platform/OsMutex.h"
#include "kernel/platform/OsTimer.h"

namespace qn {

// The period of the status timer.
constexpr int kStatusTimerMs = 1000;

class TreeManager : public ITreeManager, public IOnTimer {
 public:
  TreeManager();
  ~TreeManager() override;

  // Counts one more running task and starts the timer when it is not
  // running. ERR_OS_TIMER (logged) when the timer cannot be started; the task
  // is counted all the same, so that its Shutdown stays balanced, and the next
  // start tries the timer again.
  err_t Startup() override;
  // Counts one task less (never below 0); at 0 the timer stops and every
  // speed becomes 0.
  void Shutdown() override;
  void OnTaskStart(int local_tree_id, int remote_tree_id, int direction, int files,
                   int64_t bytes, int64_t task_id) override;
  void OnTaskEnd(int local_tree_id, int remote_tree_id, int direction, int files, int64_t bytes,
                 int64_t task_id) override;
  std::shared_ptr<TreeStat> GetTreeStat(int tree_id) override;
  std::shared_ptr<TreePairStat> GetTreePairStat(int local_tree_id, int remote_tree_id) override;
  std::shared_ptr<TransferList> GetTransferList(int tree_id) override;
  err_t QueryTreeStatus(int tree_id, TreeStatus* out) override;
  err_t QueryTreePairStatus(int local_tree_id, int remote_tree_id,
                            TreePairStatus* out) override;
  err_t QueryTransferList(int tree_id, std::vector<FileTransferStat>* out, int offset,
                          int max) override;

  // The timer's tick: speeds from this second's bytes, and the progress
  // lines.
  void OnTimer() override;

  int running_tasks() const;
  bool timer_running() const;

 protected:
  // A new armed timer calling OnTimer every kStatusTimerMs, or null (with
  // the system's error logged) when it cannot be armed.
  virtual std::unique_ptr<OsTimer> StartTimer();

 private:
  OsMutex maps_mutex_;
  mutable OsMutex timer_mutex_;
  int32_t start_count_ = 0;
  std::unique_ptr<OsTimer> timer_;
  std::map<int, std::shared_ptr<TreeStat>> trees_;
  std::map<std::pair<int, int>, std::shared_ptr<TreePairStat>> pairs_;
  std::map<int, std::shared_ptr<TransferList>> lists_;
};

}  // namespace qn

#endif  // QN_KERNEL_TREE_MANAGER_H_

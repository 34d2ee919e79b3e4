// The progress of one transfer of a tree pair in the tree status model.
// Registered as a running task from construction to destruction; every
// report updates the tree's and the pair's counters at once, and the tree's
// transfer list through the task event loop, so that the transfer thread
// never waits behind a query of the list.
#ifndef QN_TRANSFER_TASK_MONITOR_H_
#define QN_TRANSFER_TASK_MONITOR_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "kernel/transfer/ITaskMonitor.h"

namespace qn {

class ILibEventBase;
class ITreeManager;
class TransferList;
class TreePairStat;
class TreeStat;

class TaskMonitor : public ITaskMonitor {
 public:
  // |direction| 0 upload or 1 download. |manager| null: the process's;
  // |loop| null: the task event loop. While the loop does not run, list
  // updates are made on the reporting thread.
  TaskMonitor(int local_tree_id, int remote_tree_id, int direction, int total_files,
              int64_t total_bytes, ITreeManager* manager = nullptr, ILibEventBase* loop = nullptr);
  // Ends the task, taking back what was neither moved nor skipped.
  ~TaskMonitor() override;

  TaskMonitor(const TaskMonitor&) = delete;
  TaskMonitor& operator=(const TaskMonitor&) = delete;

  void OnFileTransferred(int count) override;
  void OnFileSkipped(int count) override;
  void OnByteTransferred(int64_t bytes) override;
  void OnByteSkipped(int64_t bytes) override;
  void OnFileWillTransfer(const std::string& path) override;
  // Straight into the transfer list, on the calling thread.
  void AppendFile(const std::string& local_path, const std::string& remote_path,
                  const std::string& relative_path, int64_t size) override;

  int64_t task_id() const { return task_id_; }
  int sync_id() const { return sync_id_; }

 private:
  struct ListJob;
  static void RunListJob(void* job);
  void PostListJob(int kind, int64_t amount);

  int32_t total_files_;
  int32_t files_done_ = 0;
  int64_t total_bytes_;
  int64_t bytes_done_ = 0;
  int direction_;
  std::weak_ptr<TreeStat> tree_stat_;
  std::weak_ptr<TreePairStat> pair_stat_;
  std::weak_ptr<TransferList> transfer_list_;
  int sync_id_ = -1;
  int sync_type_ = 0;
  int local_tree_id_;
  int remote_tree_id_;
  std::string current_file_;
  int64_t task_id_;
  ITreeManager* manager_;
  ILibEventBase* loop_;
};

}  // namespace qn

#endif  // QN_TRANSFER_TASK_MONITOR_H_

// The progress of one tree scan in the tree status model: a task of the
// index direction from construction to destruction. Used on the stack of
// the scanning thread.
#ifndef QN_TRANSFER_INDEX_MONITOR_H_
#define QN_TRANSFER_INDEX_MONITOR_H_

#include <stdint.h>

#include <memory>
#include <string>

namespace qn {

class ITreeManager;
class TreeStat;

class IndexMonitor {
 public:
  // |manager| null: the process's.
  IndexMonitor(int tree_id, int files_to_index, ITreeManager* manager = nullptr);
  // Takes back the files not indexed.
  ~IndexMonitor();

  IndexMonitor(const IndexMonitor&) = delete;
  IndexMonitor& operator=(const IndexMonitor&) = delete;

  void OnFileIndexed(int n);
  void SetIndexingFile(const std::string& path);

 private:
  int32_t files_to_index_;
  int32_t files_indexed_ = 0;
  std::weak_ptr<TreeStat> tree_stat_;
  int tree_id_;
  ITreeManager* manager_;
};

}  // namespace qn

#endif  // QN_TRANSFER_INDEX_MONITOR_H_

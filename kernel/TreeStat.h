// The live counters of one tree: files waiting to be indexed, files and
// bytes still to move each way, this second's bytes and the last speeds.
// Counting takes no mutex; only the indexing file has one.
#ifndef QN_KERNEL_TREE_STAT_H_
#define QN_KERNEL_TREE_STAT_H_

#include <stdint.h>

#include <atomic>
#include <string>

#include "kernel/platform/AtomicInt64.h"
#include "kernel/platform/OsMutex.h"

namespace qn {

struct TreeStatus;

// Directions 0 (upload), 1 (download) and 2 (index) as in ITaskMonitor.h.
class ITreeStat {
 public:
  virtual ~ITreeStat() = default;
  virtual void OnFileIndexed(int n) = 0;
  virtual void OnFileTransferred(int direction, int n) = 0;
  virtual void OnFileSkipped(int direction, int n) = 0;
  virtual void OnByteTransferred(int direction, int64_t n) = 0;
  virtual void OnByteSkipped(int direction, int64_t n) = 0;
  virtual void OnTaskStart(int direction, int files, int64_t bytes) = 0;
  virtual void OnTaskEnd(int direction, int files, int64_t bytes) = 0;
  virtual void SetIndexingFile(const std::string& path) = 0;
};

class TreeStat : public ITreeStat {
 public:
  explicit TreeStat(int tree_id) : tree_id_(tree_id) {}

  void OnFileIndexed(int n) override;
  void OnFileTransferred(int direction, int n) override;
  void OnFileSkipped(int direction, int n) override;
  void OnByteTransferred(int direction, int64_t n) override;
  void OnByteSkipped(int direction, int64_t n) override;
  // Adds the task's files (and bytes) to its direction; the tree is
  // transferring while any task runs.
  void OnTaskStart(int direction, int files, int64_t bytes) override;
  // Takes back what the task left.
  void OnTaskEnd(int direction, int files, int64_t bytes) override;
  void SetIndexingFile(const std::string& path) override;

  // The speeds become this period's bytes, which start again from 0.
  void RollSpeeds();
  void ClearSpeeds();
  // Copies the counters into |out| (ids untouched); with |add|, sums them
  // in instead and leaves the indexing file alone.
  void CopyTo(TreeStatus* out, bool add);
  // The log's progress line; empty when nothing waits.
  std::string ProgressLine();

  int tree_id() const { return tree_id_; }

 private:
  std::atomic<int32_t> files_to_index_{0};
  std::atomic<int32_t> files_to_download_{0};
  std::atomic<int32_t> files_to_upload_{0};
  AtomicInt64 bytes_to_download_;
  AtomicInt64 bytes_to_upload_;
  AtomicInt64 bytes_downloaded_period_;
  AtomicInt64 bytes_uploaded_period_;
  AtomicInt64 download_speed_;
  AtomicInt64 upload_speed_;
  // Tasks running; the tree is transferring while it is above 0.
  std::atomic<int32_t> running_tasks_{0};
  OsMutex indexing_mutex_;
  std::string indexing_file_;
  int tree_id_;
};

}  // namespace qn

#endif  // QN_KERNEL_TREE_STAT_H_

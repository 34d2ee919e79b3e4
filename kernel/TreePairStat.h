// The counters of one (local tree, remote tree) pair: what the last
// planning found, and what the running transfers still have to move. Every
// operation takes the pair's mutex.
#ifndef QN_KERNEL_TREE_PAIR_STAT_H_
#define QN_KERNEL_TREE_PAIR_STAT_H_

#include <stdint.h>

#include <string>

#include "kernel/platform/OsMutex.h"

namespace qn {

struct TreePairStatus;

class ITreePairStat {
 public:
  virtual ~ITreePairStat() = default;
  virtual void OnFileTransferred(int direction, int n) = 0;
  virtual void OnFileSkipped(int direction, int n) = 0;
  virtual void SetCurrentFile(int direction, const std::string& path) = 0;
  virtual void OnByteTransferred(int direction, int64_t n) = 0;
  virtual void OnByteSkipped(int direction, int64_t n) = 0;
  virtual void OnTaskStart(int direction, int files, int64_t bytes) = 0;
  virtual void OnTaskEnd(int direction, int files, int64_t bytes) = 0;
  virtual void SetNumFileToUpload(int32_t n) = 0;
  virtual void SetNumFileToDownload(int32_t n) = 0;
  virtual void SetNumFileConsistent(int32_t n) = 0;
  virtual void SetNumByteToUpload(int64_t n) = 0;
  virtual void SetNumByteToDownload(int64_t n) = 0;
  virtual void SetNumByteConsistent(int64_t n) = 0;
};

class TreePairStat : public ITreePairStat {
 public:
  TreePairStat(int local_tree_id, int remote_tree_id)
      : local_tree_id_(local_tree_id), remote_tree_id_(remote_tree_id) {}

  void OnFileTransferred(int direction, int n) override;
  void OnFileSkipped(int direction, int n) override;
  void SetCurrentFile(int direction, const std::string& path) override;
  void OnByteTransferred(int direction, int64_t n) override;
  void OnByteSkipped(int direction, int64_t n) override;
  // The pair is transferring while any of its tasks runs.
  void OnTaskStart(int direction, int files, int64_t bytes) override;
  // Takes back what the task left and forgets its direction's current file.
  void OnTaskEnd(int direction, int files, int64_t bytes) override;
  void SetNumFileToUpload(int32_t n) override;
  void SetNumFileToDownload(int32_t n) override;
  void SetNumFileConsistent(int32_t n) override;
  void SetNumByteToUpload(int64_t n) override;
  void SetNumByteToDownload(int64_t n) override;
  void SetNumByteConsistent(int64_t n) override;

  void RollSpeeds();
  void ClearSpeeds();
  // Fills |out| except its ids.
  void CopyTo(TreePairStatus* out);

 private:
  OsMutex mutex_;
  int32_t num_file_to_upload_ = 0;
  int32_t num_file_to_download_ = 0;
  int32_t num_file_consistent_ = 0;
  int64_t num_byte_to_upload_ = 0;
  int64_t num_byte_to_download_ = 0;
  int64_t num_byte_consistent_ = 0;
  int32_t files_left_download_ = 0;
  int32_t files_left_upload_ = 0;
  int64_t bytes_left_download_ = 0;
  int64_t bytes_left_upload_ = 0;
  int64_t bytes_downloaded_period_ = 0;
  int64_t bytes_uploaded_period_ = 0;
  int64_t download_speed_ = 0;
  int64_t upload_speed_ = 0;
  std::string upload_file_;
  std::string download_file_;
  int32_t running_tasks_ = 0;
  int local_tree_id_;
  int remote_tree_id_;
};

}  // namespace qn

#endif  // QN_KERNEL_TREE_PAIR_STAT_H_

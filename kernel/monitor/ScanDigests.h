// The content digests that a scan is going to need, computed ahead on a few
// threads while the scan's own thread compares and writes rows. Each result
// carries the file's state right after the read, so that the scan can tell
// whether the digest belongs to the file it saw. The threads run at most a
// fixed number of files ahead of the scan, which bounds what is held.
#ifndef QN_MONITOR_SCAN_DIGESTS_H_
#define QN_MONITOR_SCAN_DIGESTS_H_

#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/platform/OsFileStat.h"
#include "kernel/utils/ErrorCode.h"

namespace qn {

class FileStat;

class ScanDigests {
 public:
  struct Result {
    err_t err = ERR_SUCCESS;  // of the digest
    std::string sha1;
    int found = 0;            // OsStat's answer after the read
    OsFileStat after;
  };
  using Digest = std::function<err_t(const std::string& full_path, std::string* out)>;

  // Digests the files at |root| + each path, in their order, on up to
  // |threads| threads (none when there are too few files to share: Take
  // then answers false). The records must stay alive, their paths
  // unchanged, until their results are taken or the object is gone.
  ScanDigests(const std::string& root, std::vector<const FileStat*> files, Digest digest,
              int threads);
  // Stops the threads after their current file (files not digested by then
  // are answered ERR_CANCELED).
  ~ScanDigests();

  ScanDigests(const ScanDigests&) = delete;
  ScanDigests& operator=(const ScanDigests&) = delete;

  // Waits for the result of |file|; false when it is not one of the files
  // still to be taken. Files are taken in their order; passing one over
  // gives it up.
  bool Take(const FileStat* file, Result* out);

  // One digest with the state after it, on the calling thread.
  static Result Compute(const Digest& digest, const std::string& full_path);

 private:
  void Work();

  std::string root_;
  std::vector<const FileStat*> files_;
  Digest digest_;
  // Results by file index modulo the lookahead; the slot's file index + 1
  // once it is ready, else 0.
  std::vector<Result> results_;
  std::vector<size_t> ready_index_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  size_t taken_ = 0;  // files before it were taken or passed over
  std::atomic<size_t> next_{0};
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qn

#endif  // QN_MONITOR_SCAN_DIGESTS_H_

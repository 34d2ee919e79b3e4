// The progress sink of one transfer: the client tasks and the server's
// connections report the files and bytes they move to it. Every operation
// runs on the main event loop while the transfer runs; AppendFile also on
// the thread that prepares the transfer.
#ifndef QN_TRANSFER_I_TASK_MONITOR_H_
#define QN_TRANSFER_I_TASK_MONITOR_H_

#include <stdint.h>

#include <string>

namespace qn {

// Directions of a transfer as the monitors count them.
constexpr int kTransferDirectionUpload = 0;    // this device sends
constexpr int kTransferDirectionDownload = 1;  // this device receives
constexpr int kTransferDirectionIndex = 2;     // a tree scan

class ITaskMonitor {
 public:
  virtual ~ITaskMonitor() = default;
  virtual void OnFileTransferred(int count) = 0;
  // Files and bytes that were announced but will not be moved.
  virtual void OnFileSkipped(int count) = 0;
  virtual void OnByteTransferred(int64_t bytes) = 0;
  virtual void OnByteSkipped(int64_t bytes) = 0;
  // The file whose data come next.
  virtual void OnFileWillTransfer(const std::string& path) = 0;
  // Announces one file of the transfer: where it lies here, where it lies on
  // the peer, its tree-relative path and its size.
  virtual void AppendFile(const std::string& local_path, const std::string& remote_path,
                          const std::string& relative_path, int64_t size) = 0;
};

}  // namespace qn

#endif  // QN_TRANSFER_I_TASK_MONITOR_H_

// The files of one local tree's running transfers, per task: each waiting,
// moving or gone, with its bytes left, and each task's speed. Every
// operation takes the list's mutex.
#ifndef QN_KERNEL_TRANSFER_LIST_H_
#define QN_KERNEL_TRANSFER_LIST_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/platform/OsMutex.h"

namespace qn {

struct FileTransferStat;

class ITransferList {
 public:
  virtual ~ITransferList() = default;
  virtual void OnFileTransferred(int direction, int64_t task_id, const std::string& key) = 0;
  virtual void OnFileSkipped(int direction, int64_t task_id, const std::string& key) = 0;
  virtual void OnByteTransferred(int direction, int64_t n, int64_t task_id,
                                 const std::string& key) = 0;
  virtual void OnByteSkipped(int direction, int64_t n, int64_t task_id,
                             const std::string& key) = 0;
  virtual void AppendFile(const std::string& local_path, const std::string& remote_path,
                          const std::string& key, int64_t size, int64_t task_id) = 0;
  virtual void AddTask(int direction, int64_t task_id) = 0;
  virtual void RemoveTask(int direction, int64_t task_id) = 0;
};

class TransferList : public ITransferList {
 public:
  // A file's state in the list.
  enum { kSending = 0, kReceiving = 1, kIndexing = 2, kWaitingSend = 3, kWaitingReceive = 4 };

  // A moved or skipped file leaves the list.
  void OnFileTransferred(int direction, int64_t task_id, const std::string& key) override;
  void OnFileSkipped(int direction, int64_t task_id, const std::string& key) override;
  // The file is moving now (sending or receiving by |direction|).
  void OnByteTransferred(int direction, int64_t n, int64_t task_id,
                         const std::string& key) override;
  void OnByteSkipped(int direction, int64_t n, int64_t task_id, const std::string& key) override;
  // A waiting file of the task under |key| (its tree-relative path).
  void AppendFile(const std::string& local_path, const std::string& remote_path,
                  const std::string& key, int64_t size, int64_t task_id) override;
  void AddTask(int direction, int64_t task_id) override;
  void RemoveTask(int direction, int64_t task_id) override;

  void RollSpeeds();
  // Up to |max| files (negative: all): first the moving file of each task,
  // then the waiting ones after the first |offset| records.
  void Query(std::vector<FileTransferStat>* out, int offset, int max);

 private:
  struct Record {
    std::string local_path;
    std::string remote_path;
    int64_t size = 0;
    int64_t bytes_left = 0;
    int state = kWaitingSend;
  };
  struct Speed {
    int64_t period_bytes = 0;
    int64_t speed = 0;
  };

  void RemoveRecord(int64_t task_id, const std::string& key);

  OsMutex mutex_;
  std::vector<int64_t> order_;
  std::map<int64_t, std::map<std::string, Record>> records_;
  std::map<int64_t, int> new_state_;
  std::map<int64_t, Speed> speeds_;
};

}  // namespace qn

#endif  // QN_KERNEL_TRANSFER_LIST_H_

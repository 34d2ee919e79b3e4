// The part shared by the client tasks that send files as a tar stream ("PUT
// tar" and "PUT tar/upload"): the file lists, the tar writer that streams
// them piece by piece, and the reports to the task monitor.
#ifndef QN_LIBEVENT_TAR_SEND_TASK_H_
#define QN_LIBEVENT_TAR_SEND_TASK_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/libevent/TarWriter.h"
#include "kernel/libevent/TransferTask.h"

namespace qn {

class ITaskMonitor;

class TarSendTask : public TransferTask, public ITarWriterDelegate, public ITarWriterDataSource {
 public:
  // |request_line| is "PUT tar HTTP/1.1" or "PUT tar/upload HTTP/1.1".
  TarSendTask(TransferServer2* server, ITaskMonitor* monitor, int local_tree_id,
              const std::string& remote_tree_uuid, const std::string& remote_address,
              const char* request_line);
  ~TarSendTask() override;

  void CreateResponseBodyParser(int status) override;
  void WriteRequestHead(bufferevent* bev) override;
  // One step of the tar writer.
  err_t WriteRequestBody(bufferevent* bev) override;
  // Releases the tar writer, then ends the task.
  void Finish(bufferevent* bev, err_t result) override;

  bool NextFile(std::string* disk_path, std::string* entry_path, std::string* alias,
                int64_t* length) override;
  void OnFileBegin(const std::string& disk_path, const std::string& entry_path) override;
  void OnFileEnd(const std::string& disk_path, const std::string& entry_path) override;
  void OnFileSkip(const std::string& disk_path, const std::string& entry_path) override;
  void OnBytesTransferred(int64_t bytes) override;
  void OnBytesSkipped(int64_t bytes) override;

  int64_t total_size() const { return total_size_; }
  int files_skipped() const { return files_skipped_; }

 protected:
  void AddFile(const std::string& local_path, const std::string& tar_path,
               const std::string& alias, int64_t length);

  // Whether the local tree's uuid line is written when there is no local
  // tree, and whether the bytes of the meta file stay unreported.
  bool always_local_tree_uuid_ = true;
  bool hide_meta_bytes_ = true;

 private:
  // Whether the entry being written is the meta file.
  bool WritingMeta() const;

  const char* request_line_;
  ITaskMonitor* monitor_;
  int64_t total_size_ = 0;
  size_t next_index_ = 0;
  std::vector<int64_t> lengths_;
  std::vector<std::string> local_paths_;
  std::vector<std::string> tar_paths_;
  std::vector<std::string> aliases_;
  std::unique_ptr<TarWriter> tar_writer_;
  int files_skipped_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_SEND_TASK_H_

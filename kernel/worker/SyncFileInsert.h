// The insert kinds: the target tree has no row for the path. Each queues an
// "insert or ignore" of the source's row.
#ifndef QN_WORKER_SYNC_FILE_INSERT_H_
#define QN_WORKER_SYNC_FILE_INSERT_H_

#include "kernel/worker/SyncFile.h"

namespace qn {

class SyncFileInsert : public SyncFile {
 public:
  err_t AppendOperation(OperationList* list, const std::string& data_dir) override;
};

// 0x00: record a removed file the target never had.
class SyncFileFrInsert : public SyncFileInsert {
 protected:
  int HistoryCode() const override;
};

// 0x01: the file is there with the same data: set its time and attributes.
class SyncFileFnInsertMeta : public SyncFileInsert {
 protected:
  bool FileStep() override;
};

// 0x02: record a removed directory the target never had.
class SyncFileDrInsert : public SyncFileInsert {
 protected:
  int HistoryCode() const override;
};

// 0x03: create the directory.
class SyncFileDnInsert : public SyncFileInsert {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};

// 0x41: a new file from the transferred data (never over an existing entry).
class SyncFileFnInsertData : public SyncFileInsert {
 protected:
  bool FileStep() override;
  int HistoryCode() const override;
};

}  // namespace qn

#endif  // QN_WORKER_SYNC_FILE_INSERT_H_

// Produces a tar stream of the transfer's variant piece by piece into an
// output buffer, taking its files from a data source.
#ifndef QN_LIBEVENT_TAR_WRITER_H_
#define QN_LIBEVENT_TAR_WRITER_H_

#include <stdint.h>

#include <string>

#include "kernel/libevent/TarHeader.h"
#include "kernel/platform/OsFile.h"
#include "kernel/utils/ErrorCode.h"

struct bufferevent;
struct evbuffer;

namespace qn {

class ITarWriterDataSource {
 public:
  virtual ~ITarWriterDataSource() = default;
  // The next file to send: where it lies on disk, its path in the stream
  // (tree-relative, beginning with "/"), its alias and its expected length.
  // False when there is none.
  virtual bool NextFile(std::string* disk_path, std::string* entry_path, std::string* alias,
                        int64_t* length) = 0;
};

class ITarWriterDelegate {
 public:
  virtual ~ITarWriterDelegate() = default;
  virtual void OnFileBegin(const std::string& disk_path, const std::string& entry_path) = 0;
  virtual void OnFileEnd(const std::string& disk_path, const std::string& entry_path) = 0;
  // The file could not be opened and is left out of the stream.
  virtual void OnFileSkip(const std::string& disk_path, const std::string& entry_path) = 0;
  virtual void OnBytesTransferred(int64_t bytes) = 0;
  // The expected length of a file that was left out.
  virtual void OnBytesSkipped(int64_t bytes) = 0;
};

class TarWriter {
 public:
  enum State { kBetweenFiles = 0, kWritingData = 1, kFailed = 3 };
  // Most data bytes added by one step: one read of the file, straight into
  // the output buffer. No peer sees the piece size; 64 KiB reads keep the
  // sending loop's calls per GiB few.
  static constexpr size_t kPieceSize = 65536;

  // Neither is owned; |delegate| may be null.
  TarWriter(ITarWriterDelegate* delegate, ITarWriterDataSource* source);
  virtual ~TarWriter() = default;

  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // One step into the output buffer: ERR_AGAIN while the stream goes on,
  // ERR_SUCCESS when it is complete (nothing more is written), an error code
  // when it has failed (ERR_GENERAL on every later call).
  virtual err_t Write(bufferevent* bev);
  err_t WriteTo(evbuffer* output);

  State state() const { return state_; }

 private:
  err_t BeginFile(evbuffer* output);
  err_t WriteData(evbuffer* output);
  err_t Fail(err_t error);

  ITarWriterDelegate* delegate_;
  ITarWriterDataSource* source_;
  State state_ = kBetweenFiles;

  std::string disk_path_;
  std::string entry_path_;
  std::string alias_;
  OsFile file_;
  TarHeader header_;
  int64_t remaining_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_WRITER_H_

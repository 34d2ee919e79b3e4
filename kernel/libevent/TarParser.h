// Consumes a tar stream of the transfer's variant piece by piece from an
// input buffer, writes every entry to the path its data source names and
// computes the SHA-1 of the data while writing.
//
// Large entries are hashed on other threads, several side by side, while
// the parser goes on with the next entries. The delegate still gets every
// call in stream order: once an entry waits for its digest, the calls
// after it wait too and are made as soon as the digest is there (at the
// latest before Parse or Finish report the end or the failure of the
// stream). No call is made once the parser is destroyed.
#ifndef QN_LIBEVENT_TAR_PARSER_H_
#define QN_LIBEVENT_TAR_PARSER_H_

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>

#include "kernel/libevent/Sha1Pipeline.h"
#include "kernel/libevent/TarHeader.h"
#include "kernel/platform/OsDirHandle.h"
#include "kernel/platform/OsFile.h"
#include "kernel/utils/ErrorCode.h"

struct bufferevent;
struct evbuffer;
struct evp_md_ctx_st;

namespace qn {

class ITarParserDataSource {
 public:
  virtual ~ITarParserDataSource() = default;
  // Where the data of the entry |entry_path| are written.
  virtual std::string GetDataPath(const std::string& entry_path) = 0;
  // The folder that receives the entries. Non-empty: GetDataPath answers
  // this folder joined with the entry path, and the entry is written there
  // with every directory below the folder opened or made component by
  // component, never through a symlink (a link in the way is removed like a
  // file in the way). Empty, the default: GetDataPath answers a path that
  // the user chose, whose directories are made and passed as they stand.
  virtual std::string GetDataRoot() { return std::string(); }
  // The alias handed to the platform's file open (unused on this platform).
  virtual std::string GetAlias(const std::string& entry_path) = 0;
};

class ITarParserDelegate {
 public:
  virtual ~ITarParserDelegate() = default;
  // Hooks for the owner's own use; the parser never calls them.
  virtual void OnTarBegin(const std::string& text) = 0;
  virtual void OnTarEnd(const std::string& text) = 0;
  virtual void OnFileBegin(const std::string& target_path, const std::string& entry_path) = 0;
  // The entry was written whole; |sha1| holds 40 lowercase hex digits.
  virtual void OnFileEnd(const std::string& target_path, const std::string& entry_path,
                         const std::string& sha1) = 0;
  // The entry's data were read and dropped; no file of it is left.
  virtual void OnFileSkip(const std::string& target_path, const std::string& entry_path) = 0;
  virtual void OnBytesTransferred(const std::string& target_path, const std::string& entry_path,
                                  int64_t bytes) = 0;
};

class TarParser {
 public:
  enum State { kReadingHeader = 0, kReadingData = 1, kFinished = 2, kFailed = 3 };
  // Entries of this size or more are hashed on the hashing threads while
  // their data are written, side by side with the entries after them.
  static constexpr int64_t kBackgroundHashSize = int64_t{1} << 20;

  // Neither is owned; |delegate| may be null.
  TarParser(ITarParserDataSource* source, ITarParserDelegate* delegate);
  virtual ~TarParser();

  TarParser(const TarParser&) = delete;
  TarParser& operator=(const TarParser&) = delete;

  // Consumes what has arrived: ERR_AGAIN when more is needed, an error code
  // when the stream has failed. On a socket connection it also reads what the
  // socket holds beyond the event loop's own small read (a few MiB at
  // most), in large pieces.
  virtual err_t Parse(bufferevent* bev);
  // The sender has ended the stream: ERR_SUCCESS when it ended cleanly between
  // entries; ERR_TAR when it ended inside an entry; ERR_INVALID_MSG when the
  // last bytes failed.
  virtual err_t Finish(bufferevent* bev);

  // Parse and Finish on a bare buffer.
  err_t ParseBuffer(evbuffer* input);
  err_t FinishBuffer(evbuffer* input);

  State state() const { return state_; }

 private:
  enum ReportKind { kReportBegin, kReportBytes, kReportEnd, kReportSkip };
  struct EntryNames {
    std::string target_path;
    std::string entry_path;
  };
  // A delegate call waiting behind an entry whose digest is not done.
  struct PendingCall {
    ReportKind kind;
    std::shared_ptr<const EntryNames> names;
    int64_t bytes;
    uint64_t digest;   // kReportEnd: the pipeline's digest, 0 once known
    std::string sha1;  // kReportEnd
  };

  enum HeaderState {
    kExpectHeader = 1,
    kReadingLongName = 2,
    kExpectHeaderAfterLongName = 3,
    kHeaderComplete = 4,
  };

  err_t ReadHeader(evbuffer* input);
  err_t CheckHeader();
  err_t BeginEntry();
  // Opens (making what is missing) the directory of the current entry's
  // file into entry_dir_ and names the file in entry_name_; false when the
  // directory cannot be made.
  bool OpenEntryDirectory();
  err_t ReadData(evbuffer* input);
  void EndEntry();
  // Moves more bytes from the socket of |bev| into |input|; false when
  // none came.
  bool ReadSocket(bufferevent* bev, evbuffer* input);
  // The delegate calls of the current entry: made now, or queued while an
  // earlier call waits.
  void Report(ReportKind kind, int64_t bytes);
  void ReportEnd(uint64_t digest, const std::string& sha1);
  void Queue(ReportKind kind, int64_t bytes, uint64_t digest, const std::string& sha1);
  // Makes the queued calls up to the first whose digest is not done, or
  // all of them (waiting for the digests) when |wait|.
  void DeliverPending(bool wait);
  void Deliver(const PendingCall& call);
  // Whether a queued call belongs to an entry written at |target_path|.
  bool IsQueued(const std::string& target_path) const;
  err_t Step(evbuffer* input);
  void ResetHeaderReader();
  void DropEntry();
  bool StartPipeline();
  err_t Fail(err_t error);

  ITarParserDataSource* source_;
  ITarParserDelegate* delegate_;
  State state_ = kReadingHeader;
  err_t error_ = ERR_SUCCESS;

  // Header reader.
  HeaderState header_state_ = kExpectHeader;
  TarHeader header_;
  bool has_long_name_ = false;
  std::string long_name_;       // rounded up to whole blocks while read
  size_t long_name_length_ = 0;
  size_t long_name_copied_ = 0;

  // File writer.
  std::string target_path_;
  std::string entry_path_;
  OsDirHandle entry_dir_;   // the directory that holds the entry's file
  std::string entry_dir_path_;  // below the data root: what entry_dir_ is
  std::string entry_name_;  // the file's name in it
  OsFile file_;
  bool opened_ = false;
  int64_t expected_ = 0;
  evp_md_ctx_st* sha1_ = nullptr;
  std::unique_ptr<Sha1Pipeline> pipeline_;  // made for the first large entry
  bool hash_in_pipeline_ = false;
  uint64_t digest_ = 0;  // the current entry's, when hashed in the pipeline
  std::string sha1_hex_;
  std::shared_ptr<const EntryNames> names_;  // the current entry's, once queued

  std::deque<PendingCall> pending_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_PARSER_H_

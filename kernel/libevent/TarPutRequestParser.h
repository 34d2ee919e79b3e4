// The body of a "PUT tar" or "PUT tar/upload" request: a tar stream written
// into a new temporary folder of the addressed tree, each entry handed to
// the sync engine's receiver as soon as it is complete.
#ifndef QN_LIBEVENT_TAR_PUT_REQUEST_PARSER_H_
#define QN_LIBEVENT_TAR_PUT_REQUEST_PARSER_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "kernel/libevent/HttpRequestHead.h"
#include "kernel/libevent/IHttpRequestParser.h"
#include "kernel/libevent/TarParser.h"
#include "kernel/utils/ReservedNames.h"

namespace qn {

class IPutHandler;
class ITaskMonitor;
class ITreeAgent;

// The longest accepted meta file (kPushMetaPath) of a pushed stream.
constexpr int64_t kMaxPushMetaLength = int64_t{256} << 20;

class MsgPushSyncMeta;

// Reads the meta file at |path| into |meta|: ERR_SUCCESS, ERR_OS_IO (missing,
// empty, longer than kMaxPushMetaLength, unreadable) or ERR_INVALID_MSG, after
// logging.
err_t ReadPushMeta(const std::string& path, MsgPushSyncMeta* meta);

class TarPutRequestParser : public IHttpRequestParser,
                            public ITarParserDataSource,
                            public ITarParserDelegate {
 public:
  // A push ("PUT tar") gets the push receiver, an upload ("PUT tar/upload")
  // the upload receiver of the addressed tree.
  TarPutRequestParser(ITreeAgent* agent, const HttpRequestHead& head, bool upload);
  // Releases the receiver, which finishes its work.
  ~TarPutRequestParser() override;

  // Whether the temporary folder and the receiver could be made.
  bool ready() const { return !tmp_dir_.empty() && handler_ != nullptr; }

  err_t Parse(bufferevent* bev) override;
  err_t ParseBody(bufferevent* bev) override;
  // "200 OK" once the stream has been read whole: a push's skipped entries
  // (a refused name, a target that cannot be opened) are consumed and
  // dropped as the sender expects. An upload carries the one file the user
  // sends: "500" when it was not written or its receiver refused it.
  std::unique_ptr<IHttpResponseWriter> CreateResponseWriter(HttpRequestHead* head) override;

  std::string GetDataPath(const std::string& entry_path) override;
  std::string GetDataRoot() override { return tmp_dir_; }
  std::string GetAlias(const std::string& entry_path) override;

  void OnTarBegin(const std::string& tmp_dir) override;
  void OnTarEnd(const std::string& tmp_dir) override;
  void OnFileBegin(const std::string& target_path, const std::string& entry_path) override;
  void OnFileEnd(const std::string& target_path, const std::string& entry_path,
                 const std::string& sha1) override;
  void OnFileSkip(const std::string& target_path, const std::string& entry_path) override;
  void OnBytesTransferred(const std::string& target_path, const std::string& entry_path,
                          int64_t bytes) override;

  const std::string& tmp_dir() const { return tmp_dir_; }

 private:
  // Announces the files that the meta file lists to the task monitor.
  void AnnounceMetaFile();

  ITreeAgent* agent_;
  bool upload_;
  std::string tmp_dir_;
  std::unique_ptr<TarParser> tar_parser_;
  std::unique_ptr<IPutHandler> handler_;
  std::unique_ptr<ITaskMonitor> monitor_;
  std::string tree_uuid_;
  std::string requester_tree_uuid_;
  int failed_uploads_ = 0;  // upload entries not written or not taken
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_PUT_REQUEST_PARSER_H_

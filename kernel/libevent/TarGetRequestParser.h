// The body of a "GET tar" request: the list of wanted files, read up to the
// end of the requester's stream.
#ifndef QN_LIBEVENT_TAR_GET_REQUEST_PARSER_H_
#define QN_LIBEVENT_TAR_GET_REQUEST_PARSER_H_

#include <stddef.h>

#include <string>

#include "kernel/libevent/IHttpRequestParser.h"
#include "transfer.pb.h"

struct evbuffer;

namespace qn {

class ITreeAgent;

// Longest file list a requester may send.
constexpr size_t kMaxTarGetFileListLength = size_t{64} << 20;

class TarGetRequestParser : public IHttpRequestParser {
 public:
  TarGetRequestParser(ITreeAgent* agent, const std::string& root, const std::string& tree_uuid);

  // ERR_AGAIN, or ERR_INVALID_MSG when the list grows too long.
  err_t Parse(bufferevent* bev) override;
  // ERR_INVALID_MSG when the list does not parse.
  err_t ParseBody(bufferevent* bev) override;
  std::unique_ptr<IHttpResponseWriter> CreateResponseWriter(HttpRequestHead* head) override;

  err_t ParseBuffer(evbuffer* input);
  const TarGetFileList& file_list() const { return file_list_; }

 private:
  ITreeAgent* agent_;
  std::string root_;
  std::string tree_uuid_;
  std::string body_;
  TarGetFileList file_list_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_GET_REQUEST_PARSER_H_

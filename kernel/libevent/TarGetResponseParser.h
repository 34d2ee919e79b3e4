// The requester's reader of a "GET tar" answer: a tar stream that ends when
// the server closes.
#ifndef QN_LIBEVENT_TAR_GET_RESPONSE_PARSER_H_
#define QN_LIBEVENT_TAR_GET_RESPONSE_PARSER_H_

#include <memory>

#include "kernel/libevent/IHttpResponseParser.h"
#include "kernel/libevent/TarParser.h"

namespace qn {

class TarGetResponseParser : public IHttpResponseParser {
 public:
  // Neither is owned.
  TarGetResponseParser(ITarParserDataSource* source, ITarParserDelegate* delegate)
      : tar_parser_(source, delegate) {}

  // The tar parser's Parse and Finish.
  err_t Parse(bufferevent* bev) override { return tar_parser_.Parse(bev); }
  err_t Finish(bufferevent* bev) override { return tar_parser_.Finish(bev); }

 private:
  TarParser tar_parser_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_GET_RESPONSE_PARSER_H_

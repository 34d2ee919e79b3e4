// The requester's reader of an answer whose status is not 200: it reads
// nothing and ends the exchange.
#ifndef QN_LIBEVENT_ERROR_RESPONSE_PARSER_H_
#define QN_LIBEVENT_ERROR_RESPONSE_PARSER_H_

#include "kernel/libevent/IHttpResponseParser.h"

namespace qn {

class ErrorResponseParser : public IHttpResponseParser {
 public:
  // Logs the status at error level.
  explicit ErrorResponseParser(int status);

  err_t Parse(bufferevent* bev) override;   // 0
  err_t Finish(bufferevent* bev) override;  // 0
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace qn

#endif  // QN_LIBEVENT_ERROR_RESPONSE_PARSER_H_

// The requester's reader of an answer that has no body: complete with its
// head.
#ifndef QN_LIBEVENT_EMPTY_RESPONSE_PARSER_H_
#define QN_LIBEVENT_EMPTY_RESPONSE_PARSER_H_

#include "kernel/libevent/IHttpResponseParser.h"

namespace qn {

class EmptyResponseParser : public IHttpResponseParser {
 public:
  err_t Parse(bufferevent* bev) override;   // 0
  err_t Finish(bufferevent* bev) override;  // 0
};

}  // namespace qn

#endif  // QN_LIBEVENT_EMPTY_RESPONSE_PARSER_H_

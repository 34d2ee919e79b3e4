// Reads the body of one transfer answer on the requester's side.
#ifndef QN_LIBEVENT_I_HTTP_RESPONSE_PARSER_H_
#define QN_LIBEVENT_I_HTTP_RESPONSE_PARSER_H_

#include "kernel/utils/ErrorCode.h"

struct bufferevent;

namespace qn {

class IHttpResponseParser {
 public:
  virtual ~IHttpResponseParser() = default;
  // Consumes the body bytes that have arrived: ERR_AGAIN while more are needed,
  // ERR_SUCCESS when the body is complete, another code on failure.
  virtual err_t Parse(bufferevent* bev) = 0;
  // The peer has closed the stream: ERR_SUCCESS when what arrived is a complete
  // body, another code otherwise.
  virtual err_t Finish(bufferevent* bev) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_HTTP_RESPONSE_PARSER_H_

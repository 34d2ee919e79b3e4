// Reads the body of one transfer request on the server and makes its answer.
#ifndef QN_LIBEVENT_I_HTTP_REQUEST_PARSER_H_
#define QN_LIBEVENT_I_HTTP_REQUEST_PARSER_H_

#include <memory>

#include "kernel/libevent/IHttpResponseWriter.h"
#include "kernel/utils/ErrorCode.h"

struct bufferevent;

namespace qn {

class HttpRequestHead;

class IHttpRequestParser {
 public:
  virtual ~IHttpRequestParser() = default;
  // Consumes the body bytes that have arrived: ERR_AGAIN while more are
  // expected, ERR_SUCCESS when the body is complete, another code on failure.
  virtual err_t Parse(bufferevent* bev) = 0;
  // The requester has ended its sending side: consumes what is left and
  // judges the whole body; ERR_SUCCESS or a failure code.
  virtual err_t ParseBody(bufferevent* bev) = 0;
  // The answer to the request; null when none can be made.
  virtual std::unique_ptr<IHttpResponseWriter> CreateResponseWriter(HttpRequestHead* head) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_HTTP_REQUEST_PARSER_H_

// Writes one answer of the transfer server: its head, then its body piece by
// piece.
#ifndef QN_LIBEVENT_I_HTTP_RESPONSE_WRITER_H_
#define QN_LIBEVENT_I_HTTP_RESPONSE_WRITER_H_

#include "kernel/utils/ErrorCode.h"

struct bufferevent;

namespace qn {

class IHttpResponseWriter {
 public:
  virtual ~IHttpResponseWriter() = default;
  // Adds the whole status line and the empty line to the output buffer.
  virtual void WriteHead(bufferevent* bev) = 0;
  // Adds the next piece of the body: ERR_AGAIN while more follows, ERR_SUCCESS
  // when the body is complete, another code on failure.
  virtual err_t WriteBody(bufferevent* bev) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_HTTP_RESPONSE_WRITER_H_

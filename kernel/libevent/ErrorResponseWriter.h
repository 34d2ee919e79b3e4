// The answer of a refused or failed transfer request: a status line and an
// empty line, no body.
#ifndef QN_LIBEVENT_ERROR_RESPONSE_WRITER_H_
#define QN_LIBEVENT_ERROR_RESPONSE_WRITER_H_

#include <memory>

#include "kernel/libevent/IHttpResponseWriter.h"
#include "kernel/utils/ErrorCode.h"

struct evbuffer;

namespace qn {

class ErrorResponseWriter : public IHttpResponseWriter {
 public:
  // |status| is 400, 401 or 500; any other value is answered with 500.
  explicit ErrorResponseWriter(int status) : status_(status) {}

  void WriteHead(bufferevent* bev) override;
  err_t WriteBody(bufferevent* bev) override;  // 0 at once

  void WriteHeadTo(evbuffer* output);
  int status() const { return status_; }

 private:
  int status_;
};

// The error answer for a kernel error: ERR_INVALID_MSG gives 400, ERR_HTTP
// gives 401, the system errors give 500; null for any other code.
std::unique_ptr<ErrorResponseWriter> CreateErrorResponseWriter(err_t error);

}  // namespace qn

#endif  // QN_LIBEVENT_ERROR_RESPONSE_WRITER_H_

// The head of a transfer answer: status line and ignored header lines.
#ifndef QN_LIBEVENT_HTTP_RESPONSE_HEAD_H_
#define QN_LIBEVENT_HTTP_RESPONSE_HEAD_H_

#include "kernel/libevent/HttpHead.h"

namespace qn {

class HttpResponseHead : public HttpHead {
 public:
  int status() const { return status_; }

 protected:
  err_t ParseFirstLine(const char* line) override;
  void ParseHeaderLine(const char* line) override;

 private:
  int status_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_HTTP_RESPONSE_HEAD_H_

// The answer to a stream that was taken whole: "HTTP/1.1 200 OK" and the
// empty line.
#ifndef QN_LIBEVENT_TAR_PUT_RESPONSE_WRITER_H_
#define QN_LIBEVENT_TAR_PUT_RESPONSE_WRITER_H_

#include "kernel/libevent/IHttpResponseWriter.h"

namespace qn {

class TarPutResponseWriter : public IHttpResponseWriter {
 public:
  void WriteHead(bufferevent* bev) override;
  err_t WriteBody(bufferevent* bev) override;  // 0 at once
};

}  // namespace qn

#endif  // QN_LIBEVENT_TAR_PUT_RESPONSE_WRITER_H_

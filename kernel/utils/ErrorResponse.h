// The error reply: head code MC_ERROR, level EL_NONE, and a MsgError body
// carrying the wire form of a kernel error.
#ifndef QN_UTILS_ERROR_RESPONSE_H_
#define QN_UTILS_ERROR_RESPONSE_H_

#include "kernel/utils/ErrorCode.h"

namespace qn {

class ZmqSocket;

class ErrorResponse {
 public:
  explicit ErrorResponse(err_t error) : error_(error) {}
  virtual ~ErrorResponse() = default;

  // Sends the reply; ERR_SUCCESS or the send error.
  err_t SendTo(const ZmqSocket& socket);

  err_t error() const { return error_; }

 private:
  err_t error_;
};

}  // namespace qn

#endif  // QN_UTILS_ERROR_RESPONSE_H_

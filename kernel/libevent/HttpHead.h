// The line reader shared by the request and response heads of the transfer
// protocol: one first line, header lines, an empty line.
#ifndef QN_LIBEVENT_HTTP_HEAD_H_
#define QN_LIBEVENT_HTTP_HEAD_H_

#include <stddef.h>

#include "kernel/utils/ErrorCode.h"

struct bufferevent;
struct evbuffer;

namespace qn {

// Longest head (first line, header lines and line endings) that we read; a
// longer one is refused as malformed.
constexpr size_t kMaxHttpHeadLength = 16384;

class HttpHead {
 public:
  enum State { kFirstLine = 0, kHeaderLines = 1, kComplete = 2 };

  virtual ~HttpHead() = default;

  // Consumes complete lines (ending in CR LF or LF) of the input buffer:
  // ERR_AGAIN while the head is incomplete (a partial line stays in the
  // buffer), ERR_SUCCESS once the empty line has been read, ERR_HTTP on a
  // malformed or too long head. Bytes after the empty line stay in the buffer.
  err_t Read(bufferevent* bev);
  err_t ReadBuffer(evbuffer* input);

  // ERR_SUCCESS when the head is complete, else ERR_INVALID_MSG.
  err_t IsComplete() const;
  State state() const { return state_; }

 protected:
  // |line| is NUL-terminated without its ending. Answer ERR_SUCCESS to go on,
  // or an error code that ends the head.
  virtual err_t ParseFirstLine(const char* line) = 0;
  virtual void ParseHeaderLine(const char* line) = 0;

 private:
  State state_ = kFirstLine;
  size_t bytes_read_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_HTTP_HEAD_H_

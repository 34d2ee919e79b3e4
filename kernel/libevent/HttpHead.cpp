/*
 * Reads an HTTP-style head line by line from an evbuffer using a three-state machine. The first
 * line goes to ParseFirstLine, each later non-empty line goes to ParseHeaderLine, and the empty
 * line completes the head. Reading may span many calls as data arrives, and bytes_read_
 * accumulates across them to cap the head.
 */
#include "kernel/libevent/HttpHead.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <stdlib.h>

#include "kernel/utils/Log.h"

namespace qn {

err_t HttpHead::Read(bufferevent* bev) { return ReadBuffer(bufferevent_get_input(bev)); }

err_t HttpHead::ReadBuffer(evbuffer* input) {
  // Bytes after a complete head belong to the body, so nothing is consumed.
  if (state_ == kComplete) {
    QN_LOG_ERROR("Ooops! We are consuming http body.");
    return ERR_SUCCESS;
  }
  for (;;) {
    size_t eol_length = 0;
    evbuffer_ptr eol = evbuffer_search_eol(input, nullptr, &eol_length, EVBUFFER_EOL_CRLF);
    // Counts the line with its ending, or the whole buffer when no ending has arrived, so an
    // endless line is refused early; e.g. with 16000 bytes read, a 400-byte partial line passes
    // 16384 and fails.
    size_t line_bytes = eol.pos < 0 ? evbuffer_get_length(input) : eol.pos + eol_length;
    if (bytes_read_ + line_bytes > kMaxHttpHeadLength) {
      QN_LOG_ERROR("Http head longer than %zu bytes, refused.", kMaxHttpHeadLength);
      return ERR_HTTP;
    }
    if (eol.pos < 0) return ERR_AGAIN;

    size_t length = 0;
    char* line = evbuffer_readln(input, &length, EVBUFFER_EOL_CRLF);
    if (line == nullptr) return ERR_AGAIN;
    // bytes_read_ grows only by lines actually consumed.
    bytes_read_ += line_bytes;

    err_t result = ERR_AGAIN;
    if (state_ == kFirstLine) {
      // An empty first line makes the head malformed.
      if (length == 0) {
        QN_LOG_ERROR("Read http header error.");
        result = ERR_HTTP;
      } else {
        result = ParseFirstLine(line);
        if (result == ERR_SUCCESS) {
          state_ = kHeaderLines;
          result = ERR_AGAIN;
        }
      }
    } else if (length == 0) {
      // The empty line ends the head; any body bytes stay in the buffer.
      state_ = kComplete;
      result = ERR_SUCCESS;
    } else {
      ParseHeaderLine(line);
    }
    free(line);
    if (result != ERR_AGAIN) return result;
  }
}

err_t HttpHead::IsComplete() const {
  return state_ == kComplete ? ERR_SUCCESS : ERR_INVALID_MSG;
}

}  // namespace qn

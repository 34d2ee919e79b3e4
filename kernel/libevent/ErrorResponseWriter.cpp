/*
 * Writes the error answers of the transfer server. The head is one status line chosen from the
 * stored code, followed by the empty line that ends the head, and the body is always empty.
 * CreateErrorResponseWriter maps kernel error codes onto these statuses.
 */
#include "kernel/libevent/ErrorResponseWriter.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include "kernel/utils/Log.h"

namespace qn {

void ErrorResponseWriter::WriteHead(bufferevent* bev) { WriteHeadTo(bufferevent_get_output(bev)); }

void ErrorResponseWriter::WriteHeadTo(evbuffer* output) {
  const char* line = nullptr;
  switch (status_) {
    case 400:
      line = "HTTP/1.1 400 Bad Request\r\n";
      break;
    case 401:
      line = "HTTP/1.1 401 unsupported\r\n";
      break;
    case 500:
      line = "HTTP/1.1 500 Internal Server Error\r\n";
      break;
    default:
      QN_LOG_ERROR("Set invalid http error code.");
      line = "HTTP/1.1 500 Internal Server Error\r\n";
      break;
  }
  // The format appends a second CR LF after the line's own, ending the head, e.g. "HTTP/1.1 400
  // Bad Request\r\n\r\n".
  evbuffer_add_printf(output, "%s\r\n", line);
}

err_t ErrorResponseWriter::WriteBody(bufferevent*) { return ERR_SUCCESS; }

std::unique_ptr<ErrorResponseWriter> CreateErrorResponseWriter(err_t error) {
  switch (error) {
    case ERR_INVALID_MSG:
      return std::make_unique<ErrorResponseWriter>(400);
    case ERR_HTTP:
      return std::make_unique<ErrorResponseWriter>(401);
    case ERR_NOT_STARTUP:
    case ERR_GENERAL:
    case ERR_TIMEOUT:
    case ERR_NEW:
    case ERR_OS_IO:
    case ERR_OS_SOCKET:
    case ERR_OS_THREAD:
    case ERR_OS_EVENT:
    case ERR_ADDR_IN_USE:
    case ERR_INVALID_PORT:
    case ERR_LIBEVENT:
    case ERR_CANCELED:
    case ERR_TAR:
      return std::make_unique<ErrorResponseWriter>(500);
    // Any code not listed gets no writer, so callers must check for null.
    default:
      QN_LOG_ERROR("Invaild eno.");
      return nullptr;
  }
}

}  // namespace qn

/*
 * Parses the head of a transfer answer: only the number of an "HTTP/1.1" status line is kept, and
 * every header line is logged and skipped.
 */
#include "kernel/libevent/HttpResponseHead.h"

#include <stdio.h>

#include "kernel/utils/Log.h"

namespace qn {

err_t HttpResponseHead::ParseFirstLine(const char* line) {
  int status = 0;
  if (sscanf(line, "HTTP/1.1 %d ", &status) != 1) {
    QN_LOG_ERROR("Invaild Http request line: %s.", line);
    return ERR_HTTP;
  }
  status_ = status;
  return ERR_SUCCESS;
}

void HttpResponseHead::ParseHeaderLine(const char* line) {
  QN_LOG_INFO("skip unknow header: %s", line);
}

}  // namespace qn

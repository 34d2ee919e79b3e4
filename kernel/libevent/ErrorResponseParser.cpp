/*
 * Logs a non-200 status once, keeps it for status(), and reads nothing.
 */
#include "kernel/libevent/ErrorResponseParser.h"

#include "kernel/utils/Log.h"

namespace qn {

ErrorResponseParser::ErrorResponseParser(int status) : status_(status) {
  QN_LOG_ERROR("http %d error", status);
}

err_t ErrorResponseParser::Parse(bufferevent*) { return ERR_SUCCESS; }

err_t ErrorResponseParser::Finish(bufferevent*) { return ERR_SUCCESS; }

}  // namespace qn

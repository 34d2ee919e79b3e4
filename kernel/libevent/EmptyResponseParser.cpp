/*
 * Bodiless answers: Parse and Finish succeed without touching the buffer.
 */
#include "kernel/libevent/EmptyResponseParser.h"

namespace qn {

err_t EmptyResponseParser::Parse(bufferevent* /*bev*/) { return ERR_SUCCESS; }

err_t EmptyResponseParser::Finish(bufferevent* /*bev*/) { return ERR_SUCCESS; }

}  // namespace qn

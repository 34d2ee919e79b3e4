/*
 * Answers an accepted push with a bare 200 status line and an empty body, and the body step
 * finishes at once.
 */
#include "kernel/libevent/TarPutResponseWriter.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

namespace qn {

void TarPutResponseWriter::WriteHead(bufferevent* bev) {
  evbuffer_add_printf(bufferevent_get_output(bev), "HTTP/1.1 200 OK\r\n\r\n");
}

err_t TarPutResponseWriter::WriteBody(bufferevent* /*bev*/) { return ERR_SUCCESS; }

}  // namespace qn

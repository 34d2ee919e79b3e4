// Shuts down one or both directions of a socket.
#ifndef QN_LIBEVENT_SHUTDOWN_SOCKET_H_
#define QN_LIBEVENT_SHUTDOWN_SOCKET_H_

#include <event2/util.h>

namespace qn {

// |mode| "r" receiving, "w" sending, "rw" both. Answers what shutdown(2)
// answered, or -1 without a call for any other mode.
int ShutdownSocket(evutil_socket_t socket, const char* mode);

}  // namespace qn

#endif  // QN_LIBEVENT_SHUTDOWN_SOCKET_H_

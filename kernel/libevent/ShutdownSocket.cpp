/*
 * Forwards the shutdown request unchanged to the platform's network layer.
 */
#include "kernel/libevent/ShutdownSocket.h"

#include "kernel/platform/OsNetwork.h"

namespace qn {

int ShutdownSocket(evutil_socket_t socket, const char* mode) { return OsShutdownSocket(socket, mode); }

}  // namespace qn

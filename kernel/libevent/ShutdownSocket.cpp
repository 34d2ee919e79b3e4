#include "kernel/libevent/ShutdownSocket.h"

#include <string.h>
#include <sys/socket.h>

namespace qn {

int ShutdownSocket(evutil_socket_t socket, const char* mode) {
  if (mode == nullptr) return -1;
  int how;
  if (strcmp(mode, "r") == 0) {
    how = SHUT_RD;
  } else if (strcmp(mode, "w") == 0) {
    how = SHUT_WR;
  } else if (strcmp(mode, "rw") == 0) {
    how = SHUT_RDWR;
  } else {
    return -1;
  }
  return shutdown(socket, how);
}

}  // namespace qn

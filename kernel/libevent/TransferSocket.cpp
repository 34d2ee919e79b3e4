/*
 * Socket tuning shared by accepted connections and client tasks (kernel buffer sizes, per-call
 * read and write caps, idle timeouts), plus joining a tree root with a relative path.
 */
#include "kernel/libevent/TransferSocket.h"

#include <event2/bufferevent.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "kernel/platform/OsPlatform.h"
#include "kernel/utils/Log.h"

namespace qn {

namespace {

timeval MsToTimeval(int ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

}  // namespace

void SetTransferSocketBuffers(evutil_socket_t socket) {
  int size = kTransferSocketBufferSize;
  if (setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) {
    QN_LOG_ERROR("Set socket recv buf length(256K) fail: %s", OsGetLastErrString());
  }
  if (setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
    QN_LOG_ERROR("Set socket send buf length(256K) fail: %s", OsGetLastErrString());
  }
}

void SetTransferBufferLimits(bufferevent* bev) {
  bufferevent_set_max_single_read(bev, kTransferSingleIo);
  bufferevent_set_max_single_write(bev, kTransferSingleIo);
}

void SetTransferTimeouts(bufferevent* bev, int read_ms, int write_ms) {
  timeval read_tv = MsToTimeval(read_ms);
  timeval write_tv = MsToTimeval(write_ms);
  // Zero or less turns that direction's timeout off; 1500 ms becomes 1 s and 500000 µs.
  bufferevent_set_timeouts(bev, read_ms > 0 ? &read_tv : nullptr,
                           write_ms > 0 ? &write_tv : nullptr);
}

std::string JoinTreePath(const std::string& root, const std::string& relative_path) {
  std::string path = root;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (relative_path.empty() || relative_path[0] != '/') path.push_back('/');
  path += relative_path;
  return path;
}

}  // namespace qn

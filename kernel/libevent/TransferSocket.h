// Socket settings shared by the transfer server's connections and the
// client transfer tasks.
#ifndef QN_LIBEVENT_TRANSFER_SOCKET_H_
#define QN_LIBEVENT_TRANSFER_SOCKET_H_

#include <stddef.h>
#include <stdint.h>

#include <event2/util.h>

#include <string>

struct bufferevent;

namespace qn {

// Kernel buffer size of both directions of a transfer socket.
constexpr int kTransferSocketBufferSize = 262144;
// Reading pauses while this much waits unread in an input buffer.
constexpr size_t kTransferReadHighWater = 131072;
// An outgoing task is woken when its output has drained to this.
constexpr size_t kTransferWriteLowWater = 32768;
// A further piece of a body is produced only while less than this waits in
// the output buffer.
constexpr size_t kTransferOutputLimit = 65536;
// Most bytes moved by one read or one write of a transfer socket.
constexpr size_t kTransferSingleIo = 262144;
// Default time a transfer socket may stay idle while it waits to read or
// to write.
constexpr int kTransferIdleTimeoutMs = 60000;

// Sets the receive and then the send buffer of |socket| to 256 KiB; a
// failure is logged and otherwise ignored.
void SetTransferSocketBuffers(evutil_socket_t socket);

// Lets one read or write of |bev| move up to kTransferSingleIo bytes.
void SetTransferBufferLimits(bufferevent* bev);

// Sets the idle time-outs of |bev| in milliseconds (0 or less: none).
void SetTransferTimeouts(bufferevent* bev, int read_ms, int write_ms);

// |root| joined with a tree-relative path that begins with "/": the root
// without its trailing '/' followed by the path.
std::string JoinTreePath(const std::string& root, const std::string& relative_path);

}  // namespace qn

#endif  // QN_LIBEVENT_TRANSFER_SOCKET_H_

// A bootstrap service's node list as it arrives over a connection, cut into
// pieces: only IPv4 nodes with a usable port are pinged, and what the reader
// leaves waiting never exceeds one line's limit.
#include <event2/buffer.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "kernel/libevent/NodeListReader.h"

namespace {

int CheckPing(const sockaddr* address, int length) {
  const sockaddr_in* a4 = reinterpret_cast<const sockaddr_in*>(address);
  if (length != static_cast<int>(sizeof(sockaddr_in)) || a4->sin_family != AF_INET ||
      a4->sin_port == 0) {
    abort();
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  // The first byte: the reader's first state (bit 0) and the size of the
  // pieces the rest arrives in (1 to 64 bytes).
  const qn::NodeListReader::State start =
      (data[0] & 1) ? qn::NodeListReader::kWaitBody : qn::NodeListReader::kWaitStatus;
  const size_t piece = 1 + ((data[0] >> 1) & 63);
  ++data;
  --size;

  sockaddr_in node;
  if (qn::NodeListReader::ParseNodeLine(reinterpret_cast<const char*>(data), size, &node)) {
    CheckPing(reinterpret_cast<const sockaddr*>(&node), static_cast<int>(sizeof(node)));
  }

  qn::NodeListReader reader(CheckPing, start);
  evbuffer* input = evbuffer_new();
  if (input == nullptr) return 0;
  for (size_t at = 0; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    evbuffer_add(input, data + at, n);
    if (reader.Read(input) == qn::NodeListReader::kRefused) break;
    if (evbuffer_get_length(input) > qn::NodeListReader::kMaxLineLength) abort();
  }
  evbuffer_free(input);
  return 0;
}

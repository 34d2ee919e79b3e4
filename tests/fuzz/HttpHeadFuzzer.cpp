// The heads of the transfer protocol as a peer sends them, requests and
// answers, fed in pieces of every size the input chooses.
#include <event2/buffer.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#include "kernel/libevent/HttpHead.h"
#include "kernel/libevent/HttpRequestHead.h"
#include "kernel/libevent/HttpResponseHead.h"

namespace {

// Feeds |data| to |head| in pieces of |piece| bytes until the head ends.
void Feed(qn::HttpHead* head, const uint8_t* data, size_t size, size_t piece) {
  evbuffer* input = evbuffer_new();
  if (input == nullptr) abort();
  qn::err_t result = qn::ERR_AGAIN;
  size_t fed = 0;
  while (result == qn::ERR_AGAIN && fed < size) {
    const size_t n = std::min(piece, size - fed);
    evbuffer_add(input, data + fed, n);
    fed += n;
    result = head->ReadBuffer(input);
  }
  if (result == qn::ERR_SUCCESS) {
    if (head->IsComplete() != qn::ERR_SUCCESS) abort();
  } else if (result != qn::ERR_AGAIN && result != qn::ERR_HTTP) {
    abort();
  }
  evbuffer_free(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size: whole input, or 1 to 255 bytes.
  const size_t piece = data[0] == 0 ? size : data[0];
  ++data;
  --size;
  qn::HttpRequestHead request;
  Feed(&request, data, size, piece);
  qn::HttpResponseHead response;
  Feed(&response, data, size, piece);
  return 0;
}

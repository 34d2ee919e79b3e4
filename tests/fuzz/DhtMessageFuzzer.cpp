// Datagrams as they reach the discover port: the parser stays inside the
// received bytes and every field it fills fits its capacity.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "kernel/libevent/DhtMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The node hands the parser the datagram followed by one zero byte.
  std::vector<unsigned char> buf(data, data + size);
  buf.push_back(0);
  qn::DhtParsedMessage m;
  int type = qn::DhtParseMessage(buf.data(), static_cast<int>(size), &m);
  if (type < qn::kDhtNotMessage || type > qn::kDhtBroadcastReply) abort();
  const qn::DhtField* fields[] = {&m.tid, &m.token, &m.nodes, &m.nodes6,
                                  &m.values, &m.values6, &m.hostaddrs};
  for (const qn::DhtField* f : fields) {
    if (f->length < 0 || f->length > f->capacity) abort();
  }
  if (m.values.length % 6 != 0 || m.values6.length % 18 != 0) abort();
  if (m.port < 0 || m.port > 65535 || m.want < -1 || m.want > 3) abort();
  return 0;
}

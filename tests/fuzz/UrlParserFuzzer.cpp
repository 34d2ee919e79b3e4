// Address texts as peers and settings give them: the host and port parts
// always come from the text, and the port number matches its text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "kernel/libevent/UrlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qn::UrlParser url(text);
  if (url.host().size() > text.size() || url.port_string().size() > text.size()) abort();
  if (text.find(url.host()) == std::string::npos) abort();
  if (!url.port_string().empty() && text.rfind(url.port_string()) == std::string::npos) abort();
  if (url.port_string().empty() && url.port() != 0) abort();
  return 0;
}

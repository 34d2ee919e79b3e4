/*
 * Reads a node list in pieces from an evbuffer. Read pulls out whole lines, HandleLine moves the
 * state from the status line through the head to the node lines, and ParseNodeLine turns each node
 * line into an IPv4 socket address for the ping function. The state and the refusal persist
 * between Read calls, so input that arrives in several reads is handled as it comes.
 */
#include "kernel/libevent/NodeListReader.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

#include "kernel/utils/Log.h"

namespace qn {

namespace {

constexpr char kStatusLine[] = "HTTP/1.1 200 OK";
constexpr char kNodePrefix[] = "udp://";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

NodeListReader::NodeListReader(PingFunction ping, State state)
    : ping_(std::move(ping)), state_(state) {}

NodeListReader::Result NodeListReader::Read(evbuffer* input) {
  while (!refused_) {
    size_t eol_length = 0;
    // The length check runs before anything is read, so a line with no end yet is measured too:
    // with no line end found, the whole buffer counts as the line.
    evbuffer_ptr eol = evbuffer_search_eol(input, nullptr, &eol_length, EVBUFFER_EOL_CRLF);
    size_t line_length = eol.pos < 0 ? evbuffer_get_length(input) : static_cast<size_t>(eol.pos);
    if (line_length > kMaxLineLength) {
      QN_LOG_ERROR("Node list line longer than %zu bytes, refused.", kMaxLineLength);
      refused_ = true;
      break;
    }
    if (eol.pos < 0) return kNeedMore;
    size_t length = 0;
    char* line = evbuffer_readln(input, &length, EVBUFFER_EOL_CRLF);
    if (line == nullptr) return kNeedMore;
    HandleLine(line, length);
    free(line);
  }
  return kRefused;
}

void NodeListReader::HandleLine(const char* line, size_t length) {
  switch (state_) {
    case kWaitStatus:
      // Only an exact match moves on; any other line, another status included, is skipped and the
      // state stays.
      if (length == strlen(kStatusLine) && memcmp(line, kStatusLine, length) == 0) {
        state_ = kWaitBody;
      }
      break;
    case kWaitBody:
      if (length == 0) state_ = kNodes;
      break;
    case kNodes: {
      sockaddr_in node;
      if (ParseNodeLine(line, length, &node) && ping_) {
        ping_(reinterpret_cast<const sockaddr*>(&node), static_cast<int>(sizeof(node)));
      }
      break;
    }
  }
}

bool NodeListReader::ParseNodeLine(const char* line, size_t length, sockaddr_in* out) {
  const void* zero = memchr(line, '\0', length);
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const char*>(zero) - line);
  const size_t prefix = strlen(kNodePrefix);
  if (length < prefix || memcmp(line, kNodePrefix, prefix) != 0) return false;
  size_t p = prefix;
  size_t host_start = p;
  while (p < length && line[p] != ':' && p - host_start < kMaxHostLength) ++p;
  if (p == host_start || p >= length || line[p] != ':') return false;
  std::string host(line + host_start, p - host_start);
  ++p;  // the colon
  while (p < length && IsBlank(line[p])) ++p;
  bool negative = false;
  // A sign is read only so that a negative port can be refused.
  if (p < length && (line[p] == '+' || line[p] == '-')) negative = line[p++] == '-';
  size_t digits_start = p;
  long port = 0;
  while (p < length && line[p] >= '0' && line[p] <= '9') {
    // Accumulation stops once the value passes 65535, so a long digit run cannot overflow |port|
    // yet still fails the range check: "700000" stops at 70000.
    if (port <= 65535) port = port * 10 + (line[p] - '0');
    ++p;
  }
  if (p == digits_start || negative || port < 1 || port > 65535) return false;

  memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  // The host must be dotted IPv4 text; a host name fails here and the line is dropped.
  return inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1;
}

}  // namespace qn

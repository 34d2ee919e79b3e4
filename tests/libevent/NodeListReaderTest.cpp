/*
 * Checks NodeListReader with a table of cases. Each case feeds its chunks one after another into a
 * single evbuffer and calls Read after each chunk. It then compares three things with the case:
 * the addresses the reader passed to its callback, the state the reader ends in, and the result of
 * the last Read. The cases cover skipping the HTTP head, lines split across chunks, lines that
 * name no usable IPv4 node, the line length limit, and starting in kWaitStatus.
 */
#include "kernel/libevent/NodeListReader.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn {
namespace {

using State = NodeListReader::State;
using namespace std::string_literals;

// start defaults to kWaitBody, where a blank line ends the head. Cases that begin with a bare "\n"
// use it as that blank line and go straight to kNodes.
struct Case {
  const char* name;
  std::vector<std::string> chunks;  // arriving one after the other
  std::vector<std::string> pinged;  // "a.b.c.d:port"
  State state;                      // after the last chunk
  NodeListReader::Result result;    // of the last read
  State start = NodeListReader::kWaitBody;
};

// Formats an IPv4 address with its port, both taken out of network order, as "a.b.c.d:port" to
// match the pinged strings. It reads the address as sockaddr_in without checking the family; the
// callback checks the length instead.
std::string Text(const sockaddr* address) {
  const sockaddr_in* a4 = reinterpret_cast<const sockaddr_in*>(address);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a4->sin_addr, text, sizeof(text));
  return std::string(text) + ":" + std::to_string(ntohs(a4->sin_port));
}

// One-character chunks make the reader meet every split point, including the one between "\r" and
// "\n".
std::vector<std::string> Bytes(const std::string& text) {
  std::vector<std::string> bytes;
  for (char c : text) bytes.push_back(std::string(1, c));
  return bytes;
}

// The two node lines end in "\n" and in "\r\n", so both line endings are covered.
const std::string kAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
    "udp://10.1.2.3:6881\nudp://10.4.5.6:7000\r\n";

TEST(NodeListReaderTest, ReadsTheNodesAfterTheHead) {
  // line_at_limit is exactly kMaxLineLength long and long_line is one longer. host129 is one
  // character beyond the 128 that "%128[^:]" takes.
  const std::string line_at_limit(NodeListReader::kMaxLineLength, 'x');
  const std::string long_line(NodeListReader::kMaxLineLength + 1, 'x');
  const std::string host129(129, '1');
  // The s suffix applies to the whole concatenated literal before it. This keeps the line with the
  // embedded "\0" inside the std::string instead of cutting the text short there.
  const Case cases[] = {
      {"an HTTP answer", {kAnswer}, {"10.1.2.3:6881", "10.4.5.6:7000"},
       NodeListReader::kNodes, NodeListReader::kNeedMore},
      {"the same answer byte by byte", Bytes(kAnswer), {"10.1.2.3:6881", "10.4.5.6:7000"},
       NodeListReader::kNodes, NodeListReader::kNeedMore},
      {"a node line inside the head is not a node",
       {"HTTP/1.1 200 OK\r\nudp://10.1.2.3:6881\n"}, {}, NodeListReader::kWaitBody,
       NodeListReader::kNeedMore},
      {"an unfinished line waits for its end",
       {"\nudp://10.1.2.3:6881", "2"}, {}, NodeListReader::kNodes, NodeListReader::kNeedMore},
      {"and counts once it ends", {"\nudp://10.1.2.3:688", "1\r", "\n"}, {"10.1.2.3:6881"},
       NodeListReader::kNodes, NodeListReader::kNeedMore},
      {"lines that name no IPv4 node",
       {"\n"
        "udp://dht.example.org:6881\n"
        "udp://[::1]:6881\n"
        "udp://10.1.2.3\n"
        "udp://10.1.2.3:\n"
        "udp://10.1.2.3:x\n"
        "udp://10.1.2.3:0\n"
        "udp://10.1.2.3:70000\n"
        "udp://10.1.2.3:-5\n"
        "udp://:6881\n"
        "tcp://10.1.2.3:6881\n"
        " udp://10.1.2.3:6881\n"
        "udp://10.1.2.3\0:6881\n"
        "udp://"s + host129 + ":6881\n"
        "udp://10.1.2.300:6881\n"},
       {}, NodeListReader::kNodes, NodeListReader::kNeedMore},
      // As "udp://%128[^:]:%d" reads it: blanks before the port and
      // anything after its digits do not matter.
      {"blanks before the port, text after it", {"\nudp://10.1.2.3: +6881 tail\n"},
       {"10.1.2.3:6881"}, NodeListReader::kNodes, NodeListReader::kNeedMore},
      {"a line at the limit is read", {"\n" + line_at_limit + "\nudp://10.1.2.3:1\n"},
       {"10.1.2.3:1"}, NodeListReader::kNodes, NodeListReader::kNeedMore},
      {"a longer line refuses the list", {"\n" + long_line + "\nudp://10.1.2.3:1\n"}, {},
       NodeListReader::kNodes, NodeListReader::kRefused},
      {"so does a longer unfinished one", {"\nudp://10.1.2.3:1\n" + long_line},
       {"10.1.2.3:1"}, NodeListReader::kNodes, NodeListReader::kRefused},
      {"nothing is read after a refusal", {"\n" + long_line, "\nudp://10.1.2.3:1\n"}, {},
       NodeListReader::kNodes, NodeListReader::kRefused},
      {"state 0 waits for the status line", {kAnswer}, {"10.1.2.3:6881", "10.4.5.6:7000"},
       NodeListReader::kNodes, NodeListReader::kNeedMore, NodeListReader::kWaitStatus},
      {"another status keeps it waiting",
       {"HTTP/1.1 404 Not Found\r\n\r\nudp://10.1.2.3:6881\n"}, {},
       NodeListReader::kWaitStatus, NodeListReader::kNeedMore, NodeListReader::kWaitStatus},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case name.
    SCOPED_TRACE(c.name);
    std::vector<std::string> pinged;
    // The callback gets one call per node found.
    NodeListReader reader(
        [&pinged](const sockaddr* address, int length) {
          EXPECT_EQ(static_cast<int>(sizeof(sockaddr_in)), length);
          pinged.push_back(Text(address));
          return 1;
        },
        c.start);
    // One buffer serves all the chunks, so a partial line that one Read leaves unread is still
    // there when the next chunk arrives.
    evbuffer* input = evbuffer_new();
    // Only the result of the last Read is compared.
    NodeListReader::Result result = NodeListReader::kNeedMore;
    for (const std::string& chunk : c.chunks) {
      evbuffer_add(input, chunk.data(), chunk.size());
      result = reader.Read(input);
    }
    evbuffer_free(input);
    EXPECT_EQ(c.pinged, pinged);
    EXPECT_EQ(c.state, reader.state());
    EXPECT_EQ(c.result, result);
  }
}

}  // namespace
}  // namespace qn

#include "kernel/libevent/UrlParser.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(UrlParserTest, SplitsHostAndPort) {
  struct Case {
    const char* url;
    const char* host;
    const char* port_text;
    int port;
  } cases[] = {
      {"tcp://192.168.1.5:9526", "192.168.1.5", "9526", 9526},
      {"example.org:80", "example.org", "80", 80},
      {"udp://router.example.org:8848", "router.example.org", "8848", 8848},
      // The host runs to the last ':'.
      {"tcp://a:b:7", "a:b", "7", 7},
      // No ':' after the scheme: the whole rest is the host, no port.
      {"tcp://hostonly", "hostonly", "", 0},
      {"hostonly", "hostonly", "", 0},
      // The port text is read as "%d" reads it.
      {"tcp://h:12ab", "h", "12ab", 12},
      {"tcp://h:", "h", "", 0},
      {"tcp://h:x", "h", "x", 0},
      {"tcp://h:99999999999", "h", "99999999999", 0},
      {"", "", "", 0},
  };
  for (const Case& c : cases) {
    UrlParser url(c.url);
    EXPECT_EQ(url.host(), c.host) << c.url;
    EXPECT_EQ(url.port_string(), c.port_text) << c.url;
    EXPECT_EQ(url.port(), c.port) << c.url;
  }
}

}  // namespace
}  // namespace qn

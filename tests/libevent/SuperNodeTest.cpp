#include "kernel/libevent/SuperNode.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "kernel/libevent/LibEventBase.h"
#include "libevent/LogCapture.h"

namespace qn {
namespace {

struct Pinged {
  std::vector<std::string> addresses;  // "a.b.c.d:port"
};

err_t ResolveOnLoop(void* arg) {
  static_cast<SuperNode*>(arg)->ResolveNext();
  return ERR_SUCCESS;
}

class SuperNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ERR_SUCCESS, loop_.Startup()); }
  void TearDown() override { (void)loop_.Shutdown(); }

  // Runs the client over |urls| on the loop; the addresses it pinged.
  std::vector<std::string> Resolve(const std::vector<std::string>& urls, bool* finished) {
    Pinged pinged;
    SuperNode node(urls, &loop_, [&pinged](const sockaddr* address, int length) {
      EXPECT_EQ(static_cast<int>(sizeof(sockaddr_in)), length);
      const sockaddr_in* a4 = reinterpret_cast<const sockaddr_in*>(address);
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &a4->sin_addr, text, sizeof(text));
      pinged.addresses.push_back(std::string(text) + ":" + std::to_string(ntohs(a4->sin_port)));
      return 1;
    });
    EXPECT_EQ(ERR_SUCCESS, loop_.DispatchSync(ResolveOnLoop, &node));
    *finished = node.finished();
    return pinged.addresses;
  }

  LibEventBase loop_;
};

TEST_F(SuperNodeTest, NumericHostsArePingedInTurn) {
  bool finished = false;
  std::vector<std::string> pinged =
      Resolve({"udp://10.1.2.3:8848", "udp://10.4.5.6:8849"}, &finished);
  EXPECT_EQ((std::vector<std::string>{"10.1.2.3:8848", "10.4.5.6:8849"}), pinged);
  EXPECT_TRUE(finished);
}

TEST_F(SuperNodeTest, ReservedHostsAreNeverLookedUp) {
  LogCapture log;
  bool finished = false;
  std::vector<std::string> pinged =
      Resolve({"udp://dht1.mirabel.invalid:8848", "udp://10.1.2.3:8848"}, &finished);
  EXPECT_EQ(std::vector<std::string>{"10.1.2.3:8848"}, pinged);
  EXPECT_TRUE(log.Has(0, "dht1.mirabel.invalid"));
  EXPECT_TRUE(finished);
}

TEST_F(SuperNodeTest, AFailedLookupEndsTheList) {
  LogCapture log;
  bool finished = false;
  std::vector<std::string> pinged =
      Resolve({"udp://10.1.2.3:not-a-port", "udp://10.4.5.6:8848"}, &finished);
  EXPECT_TRUE(pinged.empty());
  EXPECT_TRUE(log.Has(2, "evdns_getaddrinfo error : "));
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace qn

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/platform/OsAddrInfo.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/platform/OsTcpSocket.h"
#include "kernel/platform/OsUdpSocket.h"
#include "kernel/utils/StringUtils.h"
#include "platform/PrivateNetwork.h"

namespace qn {
namespace {

// A UDP port that nobody uses right now on 127.0.0.1.
int FreeUdpPort() {
  // Binding to port 0 lets the kernel pick an unused port, which getsockname then reads; the
  // socket is closed before returning, so the port is only known to be free at that moment.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t length = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(OsTcpSocketTest, ListenAcceptSendRecvOnLoopback) {
  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  OsTcpSocket server(StringPrintf("tcp://127.0.0.1:%d", port));
  ASSERT_EQ(0, server.Bind());
  ASSERT_EQ(0, server.Listen(4));

  OsTcpSocket client(StringPrintf("tcp://127.0.0.1:%d", port));
  ASSERT_EQ(0, client.Connect());
  OsTcpSocket* accepted = nullptr;
  ASSERT_EQ(0, server.Accept(&accepted));
  ASSERT_NE(nullptr, accepted);
  std::unique_ptr<OsTcpSocket> peer(accepted);
  // The accepted socket's URI names the client's ephemeral port, so it shares the loopback prefix
  // but differs from the listening URI.
  EXPECT_EQ(0u, peer->Uri().find("tcp://127.0.0.1:"));
  EXPECT_NE(StringPrintf("tcp://127.0.0.1:%d", port), peer->Uri());

  EXPECT_EQ(5, client.Send(std::string("hello"), 0));
  char buffer[16];
  // MSG_WAITALL makes the receive block until all 5 bytes are in.
  EXPECT_EQ(5, peer->Recv(buffer, 5, MSG_WAITALL));
  EXPECT_EQ(0, memcmp(buffer, "hello", 5));

  // The string form keeps the text up to the first NUL.
  EXPECT_EQ(7, peer->Send("ab\0cdef", 7, 0));
  std::string text;
  usleep(20000);  // both bytes groups are in before the one receive call
  // The returned count is the 7 bytes received, while the string's length is 2.
  EXPECT_EQ(7, client.Recv(&text, 0));
  EXPECT_EQ("ab", text);

  EXPECT_EQ(0, client.Shutdown("w"));
  // Once the client's write side is shut, the peer's receive returns 0 and leaves the string
  // empty.
  EXPECT_EQ(0, peer->Recv(&text, 0));  // the other side sees the end
  EXPECT_EQ("", text);
}

TEST(OsTcpSocketTest, ConnectToAClosedPortFails) {
  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  OsTcpSocket client(StringPrintf("tcp://127.0.0.1:%d", port));
  // Nothing listens on the fresh port, so the kernel refuses the connection; the wrapper returns
  // -1 and leaves ECONNREFUSED in errno.
  EXPECT_EQ(-1, client.Connect());
  EXPECT_EQ(ECONNREFUSED, errno);
  // A socket that failed to connect can try again once somebody listens.
  OsTcpSocket server(StringPrintf("tcp://127.0.0.1:%d", port));
  ASSERT_EQ(0, server.Bind());
  ASSERT_EQ(0, server.Listen(1));
  EXPECT_EQ(0, client.Connect());
}

TEST(OsTcpSocketTest, ShutdownTexts) {
  int port = OsGetRandomTcpPort();
  OsTcpSocket server(StringPrintf("tcp://127.0.0.1:%d", port));
  ASSERT_EQ(0, server.Bind());
  ASSERT_EQ(0, server.Listen(1));
  OsTcpSocket client(StringPrintf("tcp://127.0.0.1:%d", port));
  ASSERT_EQ(0, client.Connect());
  // Each text is refused: an empty text, an unknown letter, a capital, "w" before "r", a trailing
  // space and a whole word.
  for (const char* bad : {"", "x", "R", "wr", "rw ", "read"}) {
    EXPECT_EQ(-1, client.Shutdown(bad)) << bad;
  }
  EXPECT_EQ(-1, client.Shutdown(nullptr));
  EXPECT_EQ(0, client.Shutdown("r"));
  // Shutting the read side first does not make a later "rw" fail.
  EXPECT_EQ(0, client.Shutdown("rw"));
}

TEST(OsTcpSocketTest, BadUrisDoNotBind) {
  // Each URI breaks one rule: no port, no scheme, a host name instead of a numeric address, a
  // non-digit port, a port above 65535 and an address with three parts; Bind returns -1 for every
  // one.
  for (const char* uri : {"tcp://127.0.0.1", "127.0.0.1:80", "tcp://localhost:1234",
                          "tcp://127.0.0.1:x1", "tcp://127.0.0.1:70000", "tcp://1.2.3:5"}) {
    OsTcpSocket socket(uri);
    EXPECT_EQ(-1, socket.Bind()) << uri;
  }
}

TEST(OsTcpSocketTest, SendOnAClosedConnectionDoesNotKillTheProcess) {
  int port = OsGetRandomTcpPort();
  OsTcpSocket server(StringPrintf("tcp://127.0.0.1:%d", port));
  ASSERT_EQ(0, server.Bind());
  ASSERT_EQ(0, server.Listen(1));
  OsTcpSocket client(StringPrintf("tcp://127.0.0.1:%d", port));
  ASSERT_EQ(0, client.Connect());
  OsTcpSocket* accepted = nullptr;
  ASSERT_EQ(0, server.Accept(&accepted));
  // Closing the accepted socket makes the peer answer the client's later writes with a reset.
  delete accepted;
  std::string block(65536, 'x');
  int result = 0;
  // The first 64 KiB writes may still fill buffers; once the reset is in, a send fails. The loop
  // stops at the first negative result, after at most 50 tries, and the check shows that failure
  // came back as -1 instead of ending the process with SIGPIPE.
  for (int i = 0; i < 50 && result >= 0; ++i) result = client.Send(block, 0);
  EXPECT_EQ(-1, result);
}

// Binding every interface happens in a private namespace only.
TEST(OsTcpSocketTest, BusyPortAnswersAddressInUse) {
  bool ran = RunInPrivateNetwork([] {
    int port = OsGetRandomTcpPort();
    ASSERT_GT(port, 0);
    std::string uri = StringPrintf("tcp://*:%d", port);
    OsTcpSocket first(uri);
    ASSERT_EQ(0, first.Bind());
    ASSERT_EQ(0, first.Listen(1));
    OsTcpSocket second(uri);
    // When the port is taken, Bind returns the errno value EADDRINUSE itself, not -1.
    EXPECT_EQ(EADDRINUSE, second.Bind());
    OsTcpSocket loopback(StringPrintf("tcp://127.0.0.1:%d", port));
    // A wildcard listener also blocks a specific address on the same port.
    EXPECT_EQ(EADDRINUSE, loopback.Bind());
  });
  if (!ran) GTEST_SKIP() << "no private network namespace";
}

TEST(OsTcpSocketTest, PortFreedByAClosedConnectionBindsAgain) {
  int port = OsGetRandomTcpPort();
  std::string uri = StringPrintf("tcp://127.0.0.1:%d", port);
  {
    OsTcpSocket server(uri);
    ASSERT_EQ(0, server.Bind());
    ASSERT_EQ(0, server.Listen(1));
    OsTcpSocket client(uri);
    ASSERT_EQ(0, client.Connect());
    OsTcpSocket* accepted = nullptr;
    ASSERT_EQ(0, server.Accept(&accepted));
    delete accepted;  // the server side closes first and lingers in TIME_WAIT
  }
  OsTcpSocket again(uri);
  // Bind must succeed although the closed connection may still hold the port in TIME_WAIT.
  EXPECT_EQ(0, again.Bind());
}

TEST(OsUdpSocketTest, BindSendAndReceiveWithSender) {
  bool ran = RunInPrivateNetwork([] {
    int port = FreeUdpPort();
    OsUdpSocket receiver(StringPrintf("udp://*:%d", port));
    ASSERT_EQ(0, receiver.Bind());
    OsUdpSocket busy(StringPrintf("udp://ignored:%d", port));
    // Despite the host text "ignored", this Bind still reports EADDRINUSE for the taken port.
    EXPECT_EQ(EADDRINUSE, busy.Bind());

    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to;
    ASSERT_TRUE(OsMakeIpv4Address("127.0.0.1", port, &to));
    // The payload has a NUL in the middle; the 3-byte comparison below shows every byte is kept.
    ASSERT_EQ(3, sendto(sender, "a\0b", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    std::string data, from;
    ASSERT_EQ(3, receiver.RecvFrom(&data, 0, &from));
    EXPECT_EQ(std::string("a\0b", 3), data);
    // from holds the sender's raw sockaddr_in bytes, 16 of them, which are copied out to read the
    // family and address.
    ASSERT_EQ(16u, from.size());
    sockaddr_in sender_addr;
    memcpy(&sender_addr, from.data(), sizeof(sender_addr));
    EXPECT_EQ(AF_INET, sender_addr.sin_family);
    std::string ip;
    ASSERT_EQ(0, OsSockaddrToIpString(reinterpret_cast<sockaddr*>(&sender_addr), &ip));
    EXPECT_EQ("127.0.0.1", ip);
    close(sender);
  });
  if (!ran) GTEST_SKIP() << "no private network namespace";
}

TEST(OsUdpSocketTest, DatagramLongerThanTheBufferIsRefusedAndTheNextIsRead) {
  bool ran = RunInPrivateNetwork([] {
    int port = FreeUdpPort();
    OsUdpSocket receiver(StringPrintf("udp://*:%d", port));
    ASSERT_EQ(0, receiver.Bind());
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to;
    ASSERT_TRUE(OsMakeIpv4Address("127.0.0.1", port, &to));
    std::string large(3000, 'x');
    std::string exact(2048, 'y');
    for (const std::string* data : {&large, &exact}) {
      ASSERT_EQ(static_cast<ssize_t>(data->size()),
                sendto(sender, data->data(), data->size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof(to)));
    }
    std::string data = "stale", from;
    // Cleared first so the EMSGSIZE check can only pass if RecvFrom set it.
    errno = 0;
    // The 3000-byte datagram is longer than RecvFrom accepts: the call returns -1 with EMSGSIZE
    // and clears "stale". The next call shows that datagram was dropped, since the 2048-byte one
    // is read whole.
    EXPECT_EQ(-1, receiver.RecvFrom(&data, 0, &from));
    EXPECT_EQ(EMSGSIZE, errno);
    EXPECT_EQ("", data);
    ASSERT_EQ(2048, receiver.RecvFrom(&data, 0, &from));
    EXPECT_EQ(exact, data);
    close(sender);
  });
  if (!ran) GTEST_SKIP() << "no private network namespace";
}

TEST(OsUdpSocketTest, RefusedPortReportReadsAsEmptyDatagram) {
  // The probe socket in FreeUdpPort is already closed, so nothing listens on closed_port.
  int closed_port = FreeUdpPort();
  OsUdpSocket socket_under_test("udp://127.0.0.1:0");
  sockaddr_in to;
  ASSERT_TRUE(OsMakeIpv4Address("127.0.0.1", closed_port, &to));
  int fd = socket_under_test.Handle();
  // On a connected UDP socket the kernel reports the port-unreachable reply as an error on a later
  // receive.
  ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
  ASSERT_EQ(1, send(fd, "x", 1, 0));
  std::string data = "stale";
  // The report arrives asynchronously; give it a moment.
  int result = -2;
  for (int i = 0; i < 50; ++i) {
    result = socket_under_test.RecvFrom(&data, MSG_DONTWAIT, nullptr);
    // RecvFrom turns that report into 0 with an empty string; any other result retries every 2 ms,
    // up to 50 times, about 100 ms in all.
    if (result == 0) break;
    usleep(2000);
  }
  EXPECT_EQ(0, result);
  EXPECT_EQ("", data);
  // Any other failure is -1, with the buffer emptied as well.
  data = "stale";
  // With the report consumed and nothing queued, the non-blocking read has nothing to return.
  EXPECT_EQ(-1, socket_under_test.RecvFrom(&data, MSG_DONTWAIT, nullptr));
  EXPECT_EQ("", data);
  // The text "both" is refused as well.
  EXPECT_EQ(-1, socket_under_test.Shutdown("both"));
}

TEST(OsUdpSocketTest, MulticastGroupReceivesOnLoopback) {
  bool ran = RunInPrivateNetwork([] {
    int port = FreeUdpPort();
    OsUdpSocket receiver(StringPrintf("udp://*:%d", port));
    ASSERT_EQ(0, receiver.Bind());
    ASSERT_EQ(0, receiver.AddMulticastGroup("224.0.0.88"));
    // A text that is not an IPv4 address is refused.
    EXPECT_EQ(-1, receiver.AddMulticastGroup("not-an-address"));

    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to;
    ASSERT_TRUE(OsMakeIpv4Address("224.0.0.88", port, &to));
    ASSERT_EQ(4, sendto(sender, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    std::string data;
    ASSERT_EQ(4, receiver.RecvFrom(&data, 0, nullptr));
    EXPECT_EQ("ping", data);
    close(sender);
  });
  if (!ran) GTEST_SKIP() << "no private network namespace";
}

TEST(OsNetworkTest, RandomPortIsFree) {
  int port = OsGetRandomTcpPort();
  ASSERT_GT(port, 0);
  ASSERT_LE(port, 65535);
  OsTcpSocket server(StringPrintf("tcp://127.0.0.1:%d", port));
  // Binding the port right away shows it was free when it was returned.
  EXPECT_EQ(0, server.Bind());
}

TEST(OsNetworkTest, ParseSocketUri) {
  struct Case {
    const char* uri;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"tcp://*:9526", true, "*", 9526},
      {"udp://*:8848", true, "*", 8848},
      {"tcp://127.0.0.1:0", true, "127.0.0.1", 0},
      {"tcp://127.0.0.1:65535", true, "127.0.0.1", 65535},
      {"tcp://127.0.0.1:65536", false, "", 0},
      {"tcp://127.0.0.1:", false, "", 0},
      {"tcp://127.0.0.1", false, "", 0},
      {"127.0.0.1:80", false, "", 0},
      {"tcp://h:-1", false, "", 0},
  };
  // Ports 0 and 65535 are accepted, 65536 and -1 refused; an empty port, a missing port and a
  // missing scheme also fail. port starts at -7 so an accepted case that never writes it shows up.
  for (const Case& c : cases) {
    std::string host;
    int port = -7;
    EXPECT_EQ(c.ok, OsParseSocketUri(c.uri, &host, &port)) << c.uri;
    if (c.ok) {
      EXPECT_EQ(c.host, host) << c.uri;
      EXPECT_EQ(c.port, port) << c.uri;
    }
  }
}

TEST(OsNetworkTest, AddrInfoSplitsAndResolves) {
  std::string scheme, host, port;
  ASSERT_TRUE(OsAddrInfo::Split("tcp://127.0.0.1:80", &scheme, &host, &port));
  EXPECT_EQ("tcp", scheme);
  EXPECT_EQ("127.0.0.1", host);
  EXPECT_EQ("80", port);
  // Split also takes a text without a scheme and leaves scheme empty.
  ASSERT_TRUE(OsAddrInfo::Split("127.0.0.1:53", &scheme, &host, &port));
  EXPECT_EQ("", scheme);
  EXPECT_EQ("127.0.0.1", host);
  EXPECT_EQ("53", port);
  // A text without a port separator fails.
  EXPECT_FALSE(OsAddrInfo::Split("tcp://nohost", &scheme, &host, &port));

  OsAddrInfo tcp("tcp://127.0.0.1:80");
  const struct addrinfo* first = tcp.Next();
  ASSERT_NE(nullptr, first);
  // The tcp scheme selects stream sockets and udp datagram ones; http still resolves.
  EXPECT_EQ(SOCK_STREAM, first->ai_socktype);
  OsAddrInfo http("http://127.0.0.1:80");
  ASSERT_NE(nullptr, http.Next());
  OsAddrInfo udp("udp://127.0.0.1:53");
  const struct addrinfo* datagram = udp.Next();
  ASSERT_NE(nullptr, datagram);
  EXPECT_EQ(SOCK_DGRAM, datagram->ai_socktype);
  std::string ip;
  ASSERT_EQ(0, OsSockaddrToIpString(datagram->ai_addr, &ip));
  EXPECT_EQ("127.0.0.1", ip);
  OsAddrInfo bad("tcp://127.0.0.1:notaport");
  // A non-numeric port makes resolution fail, so Next returns nullptr at once.
  EXPECT_EQ(nullptr, bad.Next());
}

TEST(OsNetworkTest, SockaddrToIpString) {
  sockaddr_in v4;
  ASSERT_TRUE(OsMakeIpv4Address("192.168.1.20", 8848, &v4));
  std::string text;
  ASSERT_EQ(0, OsSockaddrToIpString(reinterpret_cast<sockaddr*>(&v4), &text));
  EXPECT_EQ("192.168.1.20", text);
  // OsMakeIpv4Address stores the port in network byte order.
  EXPECT_EQ(htons(8848), v4.sin_port);

  sockaddr_in6 v6;
  memset(&v6, 0, sizeof(v6));
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(80);
  inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
  ASSERT_EQ(0, OsSockaddrToIpString(reinterpret_cast<sockaddr*>(&v6), &text));
  EXPECT_EQ("2001:db8::1", text);

  sockaddr other;
  memset(&other, 0, sizeof(other));
  other.sa_family = AF_UNIX;
  text = "kept";
  EXPECT_EQ(-1, OsSockaddrToIpString(&other, &text));
  // For a family other than IPv4 or IPv6, and for a null address, the result is -1.
  EXPECT_EQ(-1, OsSockaddrToIpString(nullptr, &text));
}

// A fake interface list for the address filter.
class FakeInterfaces {
 public:
  // Appends one entry and links the previous entry's ifa_next to it, so List walks entries in
  // insertion order; a null ip leaves ifa_addr null, and a colon in the text picks IPv6.
  void Add(const char* name, unsigned int flags, const char* ip) {
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    // ifa_name points into the entry's own string; entries live on the heap behind unique_ptr, so
    // these pointers and the ifa_next links stay valid when the vector grows.
    entry->ifa.ifa_name = const_cast<char*>(entry->name.c_str());
    entry->ifa.ifa_flags = flags;
    memset(&entry->storage, 0, sizeof(entry->storage));
    if (ip == nullptr) {
      entry->ifa.ifa_addr = nullptr;
    } else if (strchr(ip, ':') != nullptr) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&entry->storage);
      v6->sin6_family = AF_INET6;
      inet_pton(AF_INET6, ip, &v6->sin6_addr);
      entry->ifa.ifa_addr = reinterpret_cast<sockaddr*>(&entry->storage);
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&entry->storage);
      v4->sin_family = AF_INET;
      inet_pton(AF_INET, ip, &v4->sin_addr);
      entry->ifa.ifa_addr = reinterpret_cast<sockaddr*>(&entry->storage);
    }
    if (!entries_.empty()) entries_.back()->ifa.ifa_next = &entry->ifa;
    entries_.push_back(std::move(entry));
  }
  const ifaddrs* List() const { return entries_.empty() ? nullptr : &entries_[0]->ifa; }

 private:
  struct Entry {
    // Value-initialized so ifa_next starts null and the last entry ends the chain.
    ifaddrs ifa{};
    sockaddr_storage storage;
    std::string name;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
};

TEST(OsNetworkTest, AddressFilter) {
  const unsigned int up = IFF_UP | IFF_RUNNING;
  FakeInterfaces list;
  list.Add("lo", up | IFF_LOOPBACK, "127.0.0.1");
  list.Add("lo", up | IFF_LOOPBACK, "::1");
  list.Add("eth0", up, "192.168.1.5");
  list.Add("eth0", up, "169.254.10.10");
  list.Add("eth0", up, "fe80::1");
  list.Add("eth0", up, "febf::1");  // still fe80::/10
  list.Add("eth0", up, "2001:0:4136:e378::1");
  list.Add("eth0", up, "2001:db8::5");
  list.Add("eth0", up, nullptr);
  list.Add("eth1", IFF_UP, "10.0.0.7");   // administratively up, no link
  list.Add("eth2", 0, "10.0.0.8");        // down
  list.Add("wlan0", up, "10.1.2.3");
  list.Add("wlan0", up, "fec0::1");       // just outside fe80::/10
  list.Add("wlan0", up, "2001:1::1");     // not Teredo

  std::vector<sockaddr_in> v4;
  std::vector<sockaddr_in6> v6;
  OsCollectIpAddresses(list.List(), &v4, &v6);
  std::vector<std::string> v4_text, v6_text;
  for (const auto& a : v4) {
    std::string t;
    OsSockaddrToIpString(reinterpret_cast<const sockaddr*>(&a), &t);
    v4_text.push_back(t);
  }
  for (const auto& a : v6) {
    std::string t;
    OsSockaddrToIpString(reinterpret_cast<const sockaddr*>(&a), &t);
    v6_text.push_back(t);
  }
  EXPECT_EQ((std::vector<std::string>{"192.168.1.5", "10.1.2.3"}), v4_text);
  // Dropped from IPv6: ::1, fe80::1 and febf::1 inside fe80::/10, and 2001:0:4136:e378::1 under
  // the Teredo prefix 2001:0::/32; 2001:1::1 falls outside that prefix and stays.
  EXPECT_EQ((std::vector<std::string>{"2001:db8::5", "fec0::1", "2001:1::1"}), v6_text);
}

TEST(OsNetworkTest, RealAddressesLeaveOutLoopbackAndLinkLocal) {
  std::vector<sockaddr_in> v4;
  std::vector<sockaddr_in6> v6;
  ASSERT_EQ(0, OsGetIpAddresses(&v4, &v6));
  for (const auto& a : v4) {
    uint32_t ip = ntohl(a.sin_addr.s_addr);
    EXPECT_NE(127u, ip >> 24);
    EXPECT_NE(0xA9FEu, ip >> 16);
  }
  for (const auto& a : v6) {
    EXPECT_FALSE(IN6_IS_ADDR_LOOPBACK(&a.sin6_addr));
    EXPECT_FALSE(IN6_IS_ADDR_LINKLOCAL(&a.sin6_addr));
  }
}

}  // namespace
}  // namespace qn

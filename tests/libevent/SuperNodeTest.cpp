/*
 * Drives a SuperNode client on a started LibEventBase loop and records, as "a.b.c.d:port" text,
 * each IPv4 address it hands to its ping callback. The first fixture feeds bootstrap URLs to
 * ResolveNext, run synchronously on the loop, and reads the pinged list and finished() once
 * DispatchSync returns. The second fixture serves a node list from a one-connection loopback
 * service on its own thread, starts ReadNodeList on the loop, and polls reading_node_list() until
 * the client has let the connection go. Each node is built and destroyed so that its loop work
 * ends before loop_ shuts down.
 */
#include "kernel/libevent/SuperNode.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/libevent/LibEventBase.h"
#include "libevent/LogCapture.h"

namespace qn {
namespace {

struct Pinged {
  std::vector<std::string> addresses;  // "a.b.c.d:port"
};

// Callback for DispatchSync: |arg| must point to a live SuperNode. The step's outcome is read
// afterwards through finished() and the pings, so the answer here is always success.
err_t ResolveOnLoop(void* arg) {
  static_cast<SuperNode*>(arg)->ResolveNext();
  return ERR_SUCCESS;
}

class SuperNodeTest : public ::testing::Test {
 protected:
  // A loop that fails to start ends the test before Resolve or Read uses it.
  void SetUp() override { ASSERT_EQ(ERR_SUCCESS, loop_.Startup()); }
  void TearDown() override { loop_.Shutdown(); }

  // Runs the client over |urls| on the loop; the addresses it pinged.
  std::vector<std::string> Resolve(const std::vector<std::string>& urls, bool* finished) {
    // Lives on this frame and is captured by reference, which holds because DispatchSync returns
    // only after ResolveOnLoop has run; the tests expect every ping to be made within that call.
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

// .invalid is a reserved top-level name that no lookup can answer; the test expects the name in
// the log and only the numeric host to be pinged.
TEST_F(SuperNodeTest, ReservedHostsAreNeverLookedUp) {
  LogCapture log;
  bool finished = false;
  std::vector<std::string> pinged =
      Resolve({"udp://dht1.mirabel.invalid:8848", "udp://10.1.2.3:8848"}, &finished);
  EXPECT_EQ(std::vector<std::string>{"10.1.2.3:8848"}, pinged);
  EXPECT_TRUE(log.Has(0, "dht1.mirabel.invalid"));
  EXPECT_TRUE(finished);
}

// "not-a-port" makes the lookup of the first URL fail; the second URL, though numeric, is never
// pinged, yet finished() is still true.
TEST_F(SuperNodeTest, AFailedLookupEndsTheList) {
  LogCapture log;
  bool finished = false;
  std::vector<std::string> pinged =
      Resolve({"udp://10.1.2.3:not-a-port", "udp://10.4.5.6:8848"}, &finished);
  EXPECT_TRUE(pinged.empty());
  EXPECT_TRUE(log.Has(2, "evdns_getaddrinfo error : "));
  EXPECT_TRUE(finished);
}

// A bootstrap service on 127.0.0.1 for one connection: it reads the request
// head, sends |answer| and then closes, or keeps the connection open until
// the client closes it (within bounds).
class NodeListService {
 public:
  // Binds to port 0 on the loopback address so the kernel picks a free port, which getsockname
  // copies into address_. The serving thread starts last, once listener_ and address_ are set.
  NodeListService(const std::string& answer, bool close_after) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    EXPECT_EQ(0, listen(listener_, 1));
    socklen_t length = sizeof(address_);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
    thread_ = std::thread([this, answer, close_after] { Serve(answer, close_after); });
  }
  // Joins before closing the listener, so Serve never polls or accepts on a closed descriptor.
  ~NodeListService() {
    Join();
    close(listener_);
  }
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // What the client sent, and whether it closed the connection: read after
  // Join.
  const std::string& request() const { return request_; }
  bool client_closed() const { return client_closed_; }

 private:
  // Waits up to 10 s for one connection, then reads until the blank line that ends the head, a 5 s
  // silence or a close, and sends |answer| once without retrying. With close_after false it then
  // waits in 10 s polls for the client's close; a recv of zero or an error counts as closed, while
  // a silent timeout leaves client_closed_ false.
  void Serve(const std::string& answer, bool close_after) {
    pollfd accept_poll = {listener_, POLLIN, 0};
    if (poll(&accept_poll, 1, 10000) != 1) return;
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    char buf[512];
    pollfd read_poll = {fd, POLLIN, 0};
    while (request_.find("\r\n\r\n") == std::string::npos && poll(&read_poll, 1, 5000) == 1) {
      ssize_t n = recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
    }
    (void)send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    while (!close_after && poll(&read_poll, 1, 10000) == 1) {
      if (recv(fd, buf, sizeof(buf), 0) <= 0) {
        client_closed_ = true;
        break;
      }
    }
    close(fd);
  }

  int listener_ = -1;
  sockaddr_in address_{};
  std::thread thread_;
  // request_ and client_closed_ are written only on the serving thread; Join orders those writes
  // before the test reads them.
  std::string request_;
  bool client_closed_ = false;
};

// |arg| points to a std::function owned by the caller of DispatchSync.
err_t RunOnLoop(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return ERR_SUCCESS;
}

class NodeListTest : public SuperNodeTest {
 protected:
  void OnLoop(std::function<void()> work) {
    // An ASSERT failing here returns only from OnLoop; the calling test goes on.
    ASSERT_EQ(ERR_SUCCESS, loop_.DispatchSync(RunOnLoop, &work));
  }

  // Reads the node list at |address| with a client of no bootstrap URLs and
  // waits, within bounds, until the client has closed the connection.
  void Read(const sockaddr* address, int idle_ms = 5000) {
    // The callback may run on the loop thread while the test thread reads pinged(), so the list is
    // guarded by mutex_. The node has no bootstrap URLs, so only the node list yields pings.
    node_.reset(new SuperNode({}, &loop_, [this](const sockaddr* a, int) {
      const sockaddr_in* a4 = reinterpret_cast<const sockaddr_in*>(a);
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &a4->sin_addr, text, sizeof(text));
      std::lock_guard<std::mutex> lock(mutex_);
      pinged_.push_back(std::string(text) + ":" + std::to_string(ntohs(a4->sin_port)));
      return 1;
    }));
    err_t started = ERR_GENERAL;
    // The idle timeout and ReadNodeList are both set on the loop thread, the timeout first so that
    // it holds for this read.
    OnLoop([&] {
      node_->set_node_list_idle_timeout_ms(idle_ms);
      started = node_->ReadNodeList(address, sizeof(sockaddr_in), kRequest);
    });
    ASSERT_EQ(ERR_SUCCESS, started);
    bool open = true;
    // At most 1000 checks 10 ms apart: about 10 s before the connection is reported as still open.
    for (int i = 0; i < 1000 && open; ++i) {
      OnLoop([&] { open = node_->reading_node_list(); });
      if (open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(open) << "the connection stays open";
  }

  void TearDown() override {
    // The node is destroyed on the loop thread, and before the base fixture shuts the loop down.
    if (node_) OnLoop([this] { node_.reset(); });
    SuperNodeTest::TearDown();
  }

  std::vector<std::string> pinged() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pinged_;
  }

  // The exact bytes the service must receive; it stops reading at the blank line.
  static constexpr const char* kRequest = "GET /nodes HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::unique_ptr<SuperNode> node_;
  std::mutex mutex_;
  std::vector<std::string> pinged_;
};

TEST_F(NodeListTest, NodesOfTheAnswerArePingedAndTheClosedConnectionIsFreed) {
  LogCapture log;
  // Lines end in "\n" and "\r\n" alike; the host name line yields no ping, and close_after true
  // lets the service close first.
  NodeListService service(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
      "udp://10.1.2.3:6881\nudp://dht.example.org:6881\r\nudp://10.4.5.6:7000\n",
      true);
  Read(service.address());
  EXPECT_EQ((std::vector<std::string>{"10.1.2.3:6881", "10.4.5.6:7000"}), pinged());
  EXPECT_TRUE(log.Has(0, "Connection closed."));
  service.Join();
  EXPECT_EQ(kRequest, service.request());
}

TEST_F(NodeListTest, TooLongALineOrSilenceClosesTheConnection) {
  {
    LogCapture log;
    // One good line, then a line one byte past kMaxLineLength. The service keeps the connection
    // open, so client_closed() shows that the client closed it.
    NodeListService service(
        "HTTP/1.1 200 OK\r\n\r\nudp://10.1.2.3:6881\n" +
            std::string(NodeListReader::kMaxLineLength + 1, 'x'),
        false);
    Read(service.address());
    service.Join();
    EXPECT_TRUE(service.client_closed());
    EXPECT_EQ(std::vector<std::string>{"10.1.2.3:6881"}, pinged());
    EXPECT_TRUE(log.Has(2, "longer than"));
  }
  {
    LogCapture log;
    // Only a status line and no blank line, so the client hears nothing more; with a 200 ms idle
    // limit, the test accepts an end after 150 ms or more.
    NodeListService service("HTTP/1.1 200 OK\r\n", false);
    auto start = std::chrono::steady_clock::now();
    Read(service.address(), 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    service.Join();
    EXPECT_TRUE(service.client_closed());
    EXPECT_TRUE(log.Has(1, "silent for 200 ms"));
  }
}

TEST_F(NodeListTest, RefusedConnectionIsLoggedAndFreed) {
  LogCapture log;
  sockaddr_in address{};
  {
    // A port that was free a moment ago: nothing listens there.
    NodeListService unused("", true);
    // The bound port is copied out before the service goes away. The connect below ends Serve's
    // wait for a client, the destructor then joins the thread and closes the listener, so nothing
    // listens on that port when Read connects.
    address = *reinterpret_cast<const sockaddr_in*>(unused.address());
    int fd = socket(AF_INET, SOCK_STREAM, 0);  // lets the service's accept end
    ASSERT_EQ(0, connect(fd, unused.address(), sizeof(sockaddr_in)));
    close(fd);
  }
  Read(reinterpret_cast<const sockaddr*>(&address));
  EXPECT_TRUE(pinged().empty());
  EXPECT_TRUE(log.Has(2, "Got an error on the connection: Connection refused"));
}

}  // namespace
}  // namespace qn

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/libevent/HttpRequest.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/ReportDataServer.h"
#include "kernel/libevent/UiEventServer.h"
#include "kernel/libevent/UrlEncode.h"
#include "kernel/utils/Config.h"
#include "libevent/HttpStub.h"
#include "libevent/LogCapture.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace {

const char kUuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A space becomes "+"; "/", "." and "%" are escaped, and so are bytes above 0x7F, in uppercase
// hex. Letters, digits, "-", "_" and "~" pass unchanged. Trimming removes every trailing slash, so
// "///" becomes empty.
TEST(UrlEncodeTest, EscapesEverythingButUnreservedBytes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b/c.d", "a+b%2Fc%2Ed"},
      {"\xC3\xA9", "%C3%A9"},
      {"Az09-_~", "Az09-_~"},
      {"", ""},
      {"100%", "100%25"},
      {"x\ny", "x%0Ay"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, UrlEncode(c.in)) << c.in;

  const struct {
    const char* in;
    const char* out;
  } trims[] = {{"/a/b//", "/a/b"}, {"///", ""}, {"/a", "/a"}, {"", ""}};
  for (const auto& c : trims) {
    std::string text = c.in;
    TrimTrailingSlashes(text);
    EXPECT_EQ(c.out, text) << c.in;
  }
}

// The check ignores case and accepts a trailing dot. An address, or a name that merely contains
// "invalid" without the dot, is not reserved.
TEST(ReportHostTest, TheDefaultNamesNoRealHost) {
  EXPECT_TRUE(IsReservedInvalidHost(kDefaultReportHost));
  EXPECT_TRUE(IsReservedInvalidHost("Report.Example.INVALID."));
  EXPECT_FALSE(IsReservedInvalidHost("127.0.0.1"));
  EXPECT_FALSE(IsReservedInvalidHost("notinvalid"));
}

// What the response callback of the last request said.
struct Outcome {
  // answered and destroyed come from separate callbacks, and SendAndWait waits for both.
  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  bool destroyed = false;
  std::string first;
  std::string second;
  int code = -1;
};
// Non-null only between SetUp and TearDown.
Outcome* g_outcome = nullptr;

// The third string is ignored. The fields are written under the lock, and waiters are woken while
// it is held.
void RecordOutcome(const std::string& first, const std::string& second, const std::string&,
                   int code) {
  std::lock_guard<std::mutex> lock(g_outcome->mutex);
  g_outcome->answered = true;
  g_outcome->first = first;
  g_outcome->second = second;
  g_outcome->code = code;
  g_outcome->changed.notify_all();
}

void RecordDestroyed(HttpRequest*, void*) {
  std::lock_guard<std::mutex> lock(g_outcome->mutex);
  g_outcome->destroyed = true;
  g_outcome->changed.notify_all();
}

class ReportersTest : public testing::Test {
 protected:
  void SetUp() override {
    g_outcome = &outcome_;
    Config::set_device_uuid(kUuid);
    Config::set_report_host("127.0.0.1");
  }
  // Stops the loop before g_outcome is cleared, so no callback on the loop thread runs after that.
  // Shutdown on a loop that Running has already stopped does nothing.
  void TearDown() override {
    loop_.Shutdown();
    Config::set_report_host("");
    g_outcome = nullptr;
  }

  // Runs |server| on the loop for the life of the object.
  class Running {
   public:
    // A failed Startup is recorded as a test failure, but the object is still built.
    Running(LibEventBase* loop, ILibEventVirtualServer* server) : loop_(loop), server_(server) {
      loop_->RegisterVirtualServer(server_);
      EXPECT_EQ(ERR_SUCCESS, loop_->Startup());
    }
    // Shutdown runs each registered server's Shutdown, so the server is unregistered only after it
    // has been stopped.
    ~Running() {
      loop_->Shutdown();
      loop_->UnregisterVirtualServer(server_);
    }

   private:
    LibEventBase* loop_;
    ILibEventVirtualServer* server_;
  };

  struct SendCall {
    ReportDataServer* server;
    HttpRequest* request;
  };
  // Runs on the loop thread and passes ownership of the raw request to the server. DispatchSync
  // waits for this call, so the SendCall on the caller's stack is still alive.
  static err_t SendOnLoop(void* arg) {
    SendCall* call = static_cast<SendCall*>(arg);
    call->server->SendRequest(std::unique_ptr<HttpRequest>(call->request));
    return ERR_SUCCESS;
  }

  // Sends one request to the report host through |server| and waits until
  // it has been answered and deleted.
  void SendAndWait(ReportDataServer* server, int timeout_ms = -1) {
    HttpRequest* request =
        new HttpRequest(nullptr, "/x", HttpRequest::kMethodGet, RecordOutcome, "feedback", "");
    EXPECT_EQ(ERR_SUCCESS, request->AddHeader("Connection", "close"));
    request->SetDestroyHook(RecordDestroyed, nullptr);
    // Without a positive timeout, the request keeps its own default.
    if (timeout_ms > 0) request->set_answer_timeout_ms(timeout_ms);
    SendCall call{server, request};
    ASSERT_EQ(ERR_SUCCESS, loop_.DispatchSync(SendOnLoop, &call));
    std::unique_lock<std::mutex> lock(outcome_.mutex);
    // The result of the wait is not checked here; the two EXPECT lines report a timeout.
    outcome_.changed.wait_for(lock, std::chrono::seconds(10),
                              [this] { return outcome_.answered && outcome_.destroyed; });
    EXPECT_TRUE(outcome_.answered);
    EXPECT_TRUE(outcome_.destroyed);
  }

  bool WaitForNoLiveRequest(ReportDataServer* server) {
    return test::WaitUntil([&] { return server->LiveRequestCount() == 0; }, std::chrono::seconds(5),
                           std::chrono::milliseconds(20));
  }

  // Members are destroyed in reverse order: log_ first, then loop_, then outcome_.
  Outcome outcome_;
  LibEventBase loop_;
  LogCapture log_;
};

// The path is /feedback/<uuid>/<second>/<first>/<third>/<fourth>. Here the empty third and fourth
// arguments appear as NONE, and the fifth argument is not in the path.
TEST_F(ReportersTest, FeedbackSendsItsFieldsInThePath) {
  test::HttpStub stub("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  ReportDataServer server(stub.port());
  Running running(&loop_, &server);
  server.Feedback("cat", "5", "", "", "");
  std::string head = stub.WaitForRequest();
  EXPECT_EQ(0u, head.find(std::string("GET /feedback/") + kUuid + "/5/cat/NONE/NONE HTTP/1.1\r\n"))
      << head;
  EXPECT_NE(std::string::npos, head.find("Host: 127.0.0.1\r\n"));
  EXPECT_NE(std::string::npos, head.find("Connection: close\r\n"));
  EXPECT_TRUE(WaitForNoLiveRequest(&server));
  EXPECT_TRUE(log_.Has(kLogInfo, "Successfull."));
}

// Empty first and second arguments leave empty segments, giving "///", and the third and fourth
// arguments are URL-encoded.
TEST_F(ReportersTest, FeedbackEncodesEachFieldAndKeepsEmptySegments) {
  test::HttpStub stub("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  ReportDataServer server(stub.port());
  Running running(&loop_, &server);
  server.Feedback("", "", "a b/c.d", "\xC3\xA9", "");
  std::string head = stub.WaitForRequest();
  EXPECT_EQ(0u, head.find(std::string("GET /feedback/") + kUuid + "///a+b%2Fc%2Ed/%C3%A9 HTTP/1.1"))
      << head;
  EXPECT_TRUE(WaitForNoLiveRequest(&server));
}

// Code 0 means a complete answer, with the body as second. Code 2 means a status other than 200,
// and code 1 means a body cut short. On error, first is "error" and second is the request's tag,
// "feedback".
TEST_F(ReportersTest, AnswersEndInTheirOutcomes) {
  const struct {
    const char* answer;
    const char* first;
    const char* second;
    int code;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "feedback", "hello", 0},
      // No length header: the body is what arrived before the close.
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", "feedback", "hello", 0},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", "error", "feedback", 2},
      // The peer closes before the promised length: no complete answer.
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", "error", "feedback", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    test::HttpStub stub(c.answer);
    ReportDataServer server(stub.port());
    Running running(&loop_, &server);
    {
      std::lock_guard<std::mutex> lock(outcome_.mutex);
      // outcome_ is shared by all the cases, so its flags are reset for each one. Each case also
      // gets its own stub and server, and the loop restarts each time.
      outcome_.answered = outcome_.destroyed = false;
    }
    SendAndWait(&server);
    EXPECT_EQ(c.first, outcome_.first);
    EXPECT_EQ(c.second, outcome_.second);
    EXPECT_EQ(c.code, outcome_.code);
  }
}

// Nothing answers on this port. After the log is cleared, a further Feedback still ends with no
// live request.
TEST_F(ReportersTest, RefusedConnectionEndsWithNoAnswer) {
  ReportDataServer server(test::HttpStub::FreePort());
  Running running(&loop_, &server);
  SendAndWait(&server);
  EXPECT_EQ("error", outcome_.first);
  EXPECT_EQ(HttpRequest::kNoAnswer, outcome_.code);
  // The line says why, not a stale system error text.
  EXPECT_TRUE(log_.Has(kLogError, "evhttp_requst is error: the connection failed"));
  EXPECT_FALSE(log_.Has(kLogError, "error: Success"));

  log_.Clear();
  server.Feedback("a", "b", "c", "d", "");
  EXPECT_TRUE(WaitForNoLiveRequest(&server));
}

// The stub never answers, so the 200 ms answer timeout ends the request and the client closes the
// connection.
TEST_F(ReportersTest, SilentHostTimesOutAndTheConnectionIsClosed) {
  test::HttpStub stub("");
  ReportDataServer server(stub.port());
  Running running(&loop_, &server);
  SendAndWait(&server, 200);
  EXPECT_EQ(HttpRequest::kNoAnswer, outcome_.code);
  EXPECT_TRUE(log_.Has(kLogError, "evhttp_requst is error: the host did not answer in time"));
  EXPECT_TRUE(stub.WaitForClientClose());
}

// The request is dropped while Shutdown runs: the live count is already zero when Shutdown
// returns.
TEST_F(ReportersTest, StoppingTheLoopDropsARequestInFlight) {
  test::HttpStub stub("");
  ReportDataServer server(stub.port());
  Running running(&loop_, &server);
  server.Feedback("a", "b", "c", "d", "");
  EXPECT_FALSE(stub.WaitForRequest().empty());
  EXPECT_EQ(1, server.LiveRequestCount());
  loop_.Shutdown();
  EXPECT_EQ(0, server.LiveRequestCount());
  EXPECT_TRUE(stub.WaitForClientClose());
}

// With the report host cleared, the test checks only that the live count returns to zero and that
// an error line says the host is not configured.
TEST_F(ReportersTest, TheDefaultHostIsNeverContacted) {
  Config::set_report_host("");
  ReportDataServer server(test::HttpStub::FreePort());
  Running running(&loop_, &server);
  server.Feedback("a", "b", "c", "d", "");
  EXPECT_TRUE(WaitForNoLiveRequest(&server));
  EXPECT_TRUE(log_.Has(kLogError, "is not configured"));
}

// The loop is not running, so the asynchronous dispatch is ignored with a warning and no request
// ever becomes live.
TEST_F(ReportersTest, FeedbackBeforeTheLoopRunsIsDropped) {
  ReportDataServer server(80);
  server.Feedback("a", "b", "c", "d", "");
  EXPECT_EQ(0, server.LiveRequestCount());
  EXPECT_TRUE(log_.Has(kLogWarning, "dispatch async ignored"));
}

// The test polls up to 100 times, 20 ms apart, for the write error line. After the loop stops, 250
// ms pass with no new "report_cache_ empty" line, which shows the periodic work ended with the
// loop.
TEST_F(ReportersTest, UsageReporterRunsOnItsPeriodWithoutSendingAndStopsWithTheLoop) {
  UiEventServer server(100);
  Running running(&loop_, &server);
  for (int i = 0; i < 100 && !log_.Has(kLogError, "write data into output bufer error"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(log_.Has(kLogInfo, "report_cache_ empty"));
  EXPECT_TRUE(log_.Has(kLogError, "write data into output bufer error"));
  loop_.Shutdown();
  log_.Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_FALSE(log_.Has(kLogInfo, "report_cache_ empty"));
}

}  // namespace
}  // namespace qn

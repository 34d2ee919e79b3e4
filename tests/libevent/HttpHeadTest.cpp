/*
 * Table-driven checks of the HTTP head readers and error responders, all fed through a libevent
 * evbuffer held by the local Buffer wrapper. Each request or response head is placed whole or in
 * pieces into the buffer, and the test asserts the reader's return code and the fields it filled.
 * It also checks what the reader leaves behind in the buffer. LogCapture records log lines so each
 * test can assert the exact message text written on refused or ignored input.
 */
#include <event2/buffer.h>
#include <gtest/gtest.h>

#include <string>

#include "kernel/libevent/ErrorResponseParser.h"
#include "kernel/libevent/ErrorResponseWriter.h"
#include "kernel/libevent/HttpRequestHead.h"
#include "kernel/libevent/HttpResponseHead.h"
#include "libevent/LogCapture.h"

namespace qn {
namespace {

// Owns one evbuffer for the test's scope, freeing it in the destructor.
class Buffer {
 public:
  Buffer() : buffer_(evbuffer_new()) {}
  ~Buffer() { evbuffer_free(buffer_); }
  void Add(const std::string& text) { evbuffer_add(buffer_, text.data(), text.size()); }
  // evbuffer_copyout copies without draining, so the buffer keeps its bytes and tests can inspect
  // what a reader left unconsumed.
  std::string Text() {
    std::string text(evbuffer_get_length(buffer_), '\0');
    evbuffer_copyout(buffer_, &text[0], text.size());
    return text;
  }
  evbuffer* get() { return buffer_; }

 private:
  evbuffer* buffer_;
};

const char kUuidA[] = "0b5e4c4e-8a4c-4a6e-9a0f-3c1d2e3f4a5b";
const char kUuidB[] = "7d0c9a8b-1e2f-4a3b-8c4d-5e6f7a8b9c0d";

// Each case feeds one head to a fresh reader. Even failing cases list the fields expected
// afterwards, since a reader may have filled some fields before it stopped.
TEST(HttpRequestHeadTest, ReadsRequestHeads) {
  struct Case {
    const char* name;
    std::string head;
    err_t result;
    const char* method;
    const char* path;
    std::string remote;
    std::string local;
    int64_t size;
    int files;
  } cases[] = {
      {"four headers, LF only",
       std::string("GET tar HTTP/1.1\nQuorel-Remote-Tree-Uuid:") + kUuidA +
           "\nQuorel-Local-Tree-Uuid:" + kUuidB +
           "\nQuorel-Total-Size:8589934592\nQuorel-Total-Files:3\n\n",
       ERR_SUCCESS, "GET", "tar", kUuidA, kUuidB, 8589934592LL, 3},
      {"CR LF endings",
       std::string("PUT tar/upload HTTP/1.1\r\nQuorel-Remote-Tree-Uuid:") + kUuidA + "\r\n\r\n",
       ERR_SUCCESS, "PUT", "tar/upload", kUuidA, "", 0, 0},
      {"blank after the colon", "PUT tar HTTP/1.1\r\nQuorel-Total-Files: 12\r\n\r\n", ERR_SUCCESS,
       "PUT", "tar", "", "", 0, 12},
      {"value of two words keeps the first",
       "PUT tar HTTP/1.1\r\nQuorel-Remote-Tree-Uuid:first second\r\n\r\n", ERR_SUCCESS, "PUT",
       "tar", "first", "", 0, 0},
      {"second name of the remote uuid",
       std::string("GET tar HTTP/1.1\r\nQuorel-Tree-Uuid:") + kUuidB + "\r\n\r\n", ERR_SUCCESS,
       "GET", "tar", kUuidB, "", 0, 0},
      {"longer name counts as the known one",
       "GET tar HTTP/1.1\r\nQuorel-Total-SizeAndMore:77\r\n\r\n", ERR_SUCCESS, "GET", "tar", "",
       "", 77, 0},
      {"names compare case-sensitively", "GET tar HTTP/1.1\r\nquorel-total-size:77\r\n\r\n",
       ERR_SUCCESS, "GET", "tar", "", "", 0, 0},
      {"a later line replaces", "GET tar HTTP/1.1\r\nQuorel-Total-Files:1\r\nQuorel-Total-Files:2\r\n\r\n",
       ERR_SUCCESS, "GET", "tar", "", "", 0, 2},
      {"value that is no number leaves the field",
       "GET tar HTTP/1.1\r\nQuorel-Total-Files:5\r\nQuorel-Total-Files:x\r\n\r\n", ERR_SUCCESS,
       "GET", "tar", "", "", 0, 5},
      {"unknown and malformed headers are ignored",
       "GET tar HTTP/1.1\r\nHost:example\r\nnocolon\r\nQuorel-Total-Files:\r\n\r\n", ERR_SUCCESS,
       "GET", "tar", "", "", 0, 0},
      {"negative totals count as 0",
       "PUT tar HTTP/1.1\r\nQuorel-Total-Size:-5\r\nQuorel-Total-Files:-2147483648\r\n\r\n",
       ERR_SUCCESS, "PUT", "tar", "", "", 0, 0},
      {"no headers", "GET tar HTTP/1.1\r\n\r\n", ERR_SUCCESS, "GET", "tar", "", "", 0, 0},
      {"request line without a path", "GET\r\n\r\n", ERR_HTTP, "", "", "", "", 0, 0},
      {"empty first line", "\r\nGET tar HTTP/1.1\r\n\r\n", ERR_HTTP, "", "", "", "", 0, 0},
      {"incomplete head", "GET tar HTTP/1.1\r\nQuorel-Total-Files:1\r\n", ERR_AGAIN, "GET", "tar",
       "", "", 0, 1},
      {"head over the limit",
       "GET tar HTTP/1.1\r\n" + std::string(kMaxHttpHeadLength, 'x') + "\r\n\r\n", ERR_HTTP, "GET",
       "tar", "", "", 0, 0},
      {"partial line over the limit", std::string(kMaxHttpHeadLength + 1, 'G'), ERR_HTTP, "", "",
       "", "", 0, 0},
      {"many header lines over the limit",
       [] {
         // Repeats a valid header line until the head passes kMaxHttpHeadLength; the lines read
         // before the limit still set total_files to 1, as the case expects.
         std::string head = "GET tar HTTP/1.1\r\n";
         while (head.size() <= kMaxHttpHeadLength) head += "Quorel-Total-Files:1\r\n";
         return head + "\r\n";
       }(),
       ERR_HTTP, "GET", "tar", "", "", 0, 1},
  };
  // The 8589934592 case is 2^33, beyond 32 bits, so it shows total_size keeps 64-bit values. The
  // "x" case shows a bad number keeps the earlier 5 rather than resetting it. "-2147483648" is the
  // lowest 32-bit int, and it still reads as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer input;
    input.Add(c.head);
    HttpRequestHead head;
    EXPECT_EQ(head.ReadBuffer(input.get()), c.result);
    // IsComplete reports ERR_SUCCESS only after a successful read; both ERR_AGAIN and ERR_HTTP
    // leave it at ERR_INVALID_MSG.
    EXPECT_EQ(head.IsComplete(), c.result == ERR_SUCCESS ? ERR_SUCCESS : ERR_INVALID_MSG);
    EXPECT_EQ(head.method(), c.method);
    EXPECT_EQ(head.path(), c.path);
    EXPECT_EQ(head.remote_tree_uuid(), c.remote);
    EXPECT_EQ(head.local_tree_uuid(), c.local);
    EXPECT_EQ(head.total_size(), c.size);
    EXPECT_EQ(head.total_files(), c.files);
  }
}

// One Buffer is reused: the successful read drains the first head, so each later Add starts from
// an empty buffer. The messages are matched verbatim, including their spelling.
TEST(HttpRequestHeadTest, LogsWhatItRefusesOrIgnores) {
  LogCapture log;
  Buffer input;
  input.Add("GET tar HTTP/1.1\r\nHost:x\r\n\r\n");
  HttpRequestHead head;
  EXPECT_EQ(head.ReadBuffer(input.get()), ERR_SUCCESS);
  EXPECT_TRUE(log.Has(kLogError, "Unknow http header, ignored: Host:x."));

  HttpRequestHead bad;
  input.Add("GET\r\n");
  EXPECT_EQ(bad.ReadBuffer(input.get()), ERR_HTTP);
  EXPECT_TRUE(log.Has(kLogError, "Invaild Http request line: GET."));

  HttpRequestHead empty;
  input.Add("\r\n");
  EXPECT_EQ(empty.ReadBuffer(input.get()), ERR_HTTP);
  EXPECT_TRUE(log.Has(kLogError, "Read http header error."));
}

// Feeds all but the last head byte one at a time, expecting ERR_AGAIN each time, then the final
// byte together with the body.
TEST(HttpRequestHeadTest, HeadArrivingByteByByteLeavesTheBody) {
  const std::string head_text =
      std::string("PUT tar HTTP/1.1\r\nQuorel-Remote-Tree-Uuid:") + kUuidA + "\r\n\r\n";
  const std::string body = "\x01\x02tar bytes\r\n\r\n";
  const std::string all = head_text + body;
  Buffer input;
  HttpRequestHead head;
  size_t i = 0;
  for (; i < head_text.size() - 1; ++i) {
    input.Add(all.substr(i, 1));
    ASSERT_EQ(head.ReadBuffer(input.get()), ERR_AGAIN) << "after byte " << i;
  }
  input.Add(all.substr(i));
  EXPECT_EQ(head.ReadBuffer(input.get()), ERR_SUCCESS);
  EXPECT_EQ(head.remote_tree_uuid(), kUuidA);
  EXPECT_EQ(input.Text(), body);

  // A complete head reads nothing more.
  LogCapture log;
  // A second read on a finished head returns ERR_SUCCESS without consuming anything, but logs an
  // error.
  EXPECT_EQ(head.ReadBuffer(input.get()), ERR_SUCCESS);
  EXPECT_EQ(input.Text(), body);
  EXPECT_TRUE(log.Has(kLogError, "Ooops! We are consuming http body."));
}

// Only "HTTP/1.1" status lines are accepted, and LF-only endings work. The 500 case shows the
// status is already set while the head is still incomplete (ERR_AGAIN). Extra headers and a
// trailing body do not affect the result.
TEST(HttpResponseHeadTest, ReadsStatusLines) {
  struct Case {
    std::string head;
    err_t result;
    int status;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", ERR_SUCCESS, 200},
      {"HTTP/1.1 200 OK\r\nServer: x\r\nX-Other:1\r\n\r\nbody", ERR_SUCCESS, 200},
      {"HTTP/1.1 401 unsupported\n\n", ERR_SUCCESS, 401},
      {"HTTP/1.0 200 OK\r\n\r\n", ERR_HTTP, 0},
      {"HTTP/1.1 OK\r\n\r\n", ERR_HTTP, 0},
      {"\r\n", ERR_HTTP, 0},
      {"HTTP/1.1 500 Internal Server Error\r\n", ERR_AGAIN, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    Buffer input;
    input.Add(c.head);
    HttpResponseHead head;
    EXPECT_EQ(head.ReadBuffer(input.get()), c.result);
    EXPECT_EQ(head.status(), c.status);
    EXPECT_EQ(head.IsComplete(), c.result == ERR_SUCCESS ? ERR_SUCCESS : ERR_INVALID_MSG);
  }
}

// A null head marks errors that get no writer at all. Every writer's WriteBody accepts a null
// buffer and succeeds, because error responses consist of a head only.
TEST(ErrorResponseTest, MapsErrorsToStatusLines) {
  struct Case {
    err_t error;
    const char* head;  // null: no writer
  } cases[] = {
      {ERR_INVALID_MSG, "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {ERR_HTTP, "HTTP/1.1 401 unsupported\r\n\r\n"},
      {ERR_CANCELED, "HTTP/1.1 500 Internal Server Error\r\n\r\n"},
      {ERR_NOT_STARTUP, "HTTP/1.1 500 Internal Server Error\r\n\r\n"},
      {ERR_TAR, "HTTP/1.1 500 Internal Server Error\r\n\r\n"},
      {ERR_OS_IO, "HTTP/1.1 500 Internal Server Error\r\n\r\n"},
      {ERR_TMP_DIR, nullptr},
      {ERR_SUCCESS, nullptr},
      {ERR_AGAIN, nullptr},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto writer = CreateErrorResponseWriter(c.error);
    if (c.head == nullptr) {
      EXPECT_EQ(writer, nullptr);
      continue;
    }
    ASSERT_NE(writer, nullptr);
    Buffer output;
    writer->WriteHeadTo(output.get());
    EXPECT_EQ(output.Text(), c.head);
    EXPECT_EQ(writer->WriteBody(nullptr), ERR_SUCCESS);
  }
  // The loop must have logged this at least once; the test does not pin which of the cases
  // triggered it.
  EXPECT_TRUE(log.Has(kLogError, "Invaild eno."));

  // Code 302 is outside the mapped set, so the writer falls back to a 500 head and logs the
  // rejection.
  ErrorResponseWriter odd(302);
  Buffer output;
  odd.WriteHeadTo(output.get());
  EXPECT_EQ(output.Text(), "HTTP/1.1 500 Internal Server Error\r\n\r\n");
  EXPECT_TRUE(log.Has(kLogError, "Set invalid http error code."));
}

// Constructing the parser logs the status; Parse and Finish both accept null and succeed without
// reading anything.
TEST(ErrorResponseTest, ParserReadsNothing) {
  LogCapture log;
  ErrorResponseParser parser(404);
  EXPECT_TRUE(log.Has(kLogError, "http 404 error"));
  EXPECT_EQ(parser.Parse(nullptr), ERR_SUCCESS);
  EXPECT_EQ(parser.Finish(nullptr), ERR_SUCCESS);
}

}  // namespace
}  // namespace qn

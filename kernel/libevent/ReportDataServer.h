// The feedback reporter: sends the user's feedback to the report host as one
// HTTP GET whose path carries the fields, on the main event loop.
#ifndef QN_LIBEVENT_REPORT_DATA_SERVER_H_
#define QN_LIBEVENT_REPORT_DATA_SERVER_H_

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/libevent/ILibEventBase.h"
#include "kernel/platform/OsMutex.h"

namespace qn {

class HttpRequest;

// The report host stored at the first start. A name under the reserved
// ".invalid" domain: nothing is sent until a real host is configured.
constexpr const char kDefaultReportHost[] = "report.mirabel.invalid";

class ReportDataServer : public ILibEventVirtualServer {
 public:
  static constexpr int kReportPort = 80;
  static constexpr int kConnectionTimeoutSeconds = 30;

  explicit ReportDataServer(int port = kReportPort);
  ~ReportDataServer() override;

  ReportDataServer(const ReportDataServer&) = delete;
  ReportDataServer& operator=(const ReportDataServer&) = delete;

  // Remembers the loop. ERR_SUCCESS.
  err_t Startup(ILibEventBase* loop) override;
  // Loop thread, after the loop has stopped: drops the requests still
  // queued or waiting for an answer. ERR_SUCCESS.
  err_t Shutdown(ILibEventBase* loop) override;

  // Queues one feedback request; empty third and fourth texts are sent as
  // "NONE". The outcome shows only in the log.
  void Feedback(const std::string& first, const std::string& second, const std::string& third,
                const std::string& fourth, const std::string& argument);
  // Loop thread: connects to the report host and sends |request|. Once sent,
  // the request ends itself from libevent's callbacks; it is deleted here
  // when it cannot be sent.
  void SendRequest(std::unique_ptr<HttpRequest> request);

  // Requests queued or in flight.
  int LiveRequestCount();
  // The answer time-out of later requests (the request's default unless set).
  void set_answer_timeout_ms(int ms) { answer_timeout_ms_ = ms; }

 private:
  static void SendQueued(void* self);
  static void Forget(HttpRequest* request, void* self);

  std::atomic<ILibEventBase*> loop_{nullptr};
  int port_;
  std::atomic<int> answer_timeout_ms_{-1};
  OsMutex mutex_;
  // Requests not yet handed to the loop.
  std::vector<std::unique_ptr<HttpRequest>> queued_;
  // Requests queued or in flight (those in flight are cancelled at Shutdown).
  std::set<HttpRequest*> live_;
};

// True for a host name under the reserved ".invalid" domain, which is never
// looked up.
bool IsReservedInvalidHost(const std::string& host);
// Whether a report host is set (the stored one names a real host), so that
// feedback can go out at all.
bool IsReportHostConfigured();

ReportDataServer* GetReportDataServer();

}  // namespace qn

#endif  // QN_LIBEVENT_REPORT_DATA_SERVER_H_

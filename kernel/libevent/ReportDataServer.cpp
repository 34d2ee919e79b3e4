/*
 * Builds feedback requests on the caller's thread and sends them from the event loop. Feedback
 * queues a request under |mutex_| and posts SendQueued, which drains the queue on the loop thread
 * and passes each request to SendRequest. |live_| holds each request from queueing until its
 * destroy hook calls Forget, so Shutdown can cancel and delete those that libevent still holds
 * once the loop has stopped. Hosts under ".invalid" are never contacted.
 */
#include "kernel/libevent/ReportDataServer.h"

#include <event2/bufferevent.h>
#include <event2/http.h>

#include <algorithm>
#include <utility>

#include "kernel/libevent/HttpRequest.h"
#include "kernel/libevent/UrlEncode.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/StringUtils.h"

namespace qn {

namespace {

void IgnoreResponse(const std::string&, const std::string&, const std::string&, int) {}

std::string ReportHost() {
  std::string host = Config::report_host();
  return host.empty() ? std::string(kDefaultReportHost) : host;
}

}  // namespace

bool IsReservedInvalidHost(const std::string& host) {
  // Trailing dots and ASCII case are dropped first, so "Foo.INVALID." compares like "foo.invalid".
  std::string name = host;
  while (!name.empty() && name.back() == '.') name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  static const std::string kSuffix = ".invalid";
  // The size test needs a label before the suffix: "a.invalid" (9 bytes, more than 8) matches,
  // ".invalid" alone does not.
  return name == "invalid" ||
         (name.size() > kSuffix.size() &&
          name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
}

bool IsReportHostConfigured() { return !IsReservedInvalidHost(ReportHost()); }

ReportDataServer::ReportDataServer(int port) : port_(port) {}

// Requests already handed to libevent are not touched here; only the queued ones are deleted, when
// |queued| leaves scope.
ReportDataServer::~ReportDataServer() {
  // Deleted outside the lock: each one's destroy hook takes it.
  std::vector<std::unique_ptr<HttpRequest>> queued;
  {
    MutexAuto lock(&mutex_);
    queued.swap(queued_);
  }
}

err_t ReportDataServer::Startup(ILibEventBase* loop) {
  loop_ = loop;
  return ERR_SUCCESS;
}

err_t ReportDataServer::Shutdown(ILibEventBase*) {
  std::vector<std::unique_ptr<HttpRequest>> queued;
  std::set<HttpRequest*> in_flight;
  {
    MutexAuto lock(&mutex_);
    queued.swap(queued_);
    // |live_| is copied, not swapped, and walked outside the lock, because each delete below runs
    // Forget, which takes |mutex_| and erases from |live_|.
    in_flight = live_;
  }
  // The queued ones never reached libevent and go with |queued|.
  for (const std::unique_ptr<HttpRequest>& request : queued) in_flight.erase(request.get());
  // The loop has stopped: what libevent held comes back to us.
  for (HttpRequest* request : in_flight) {
    request->Cancel();
    delete request;
  }
  return ERR_SUCCESS;
}

// The destroy hook of each request, run as the request is deleted; it takes |mutex_|, so no
// request may be deleted while that lock is held.
void ReportDataServer::Forget(HttpRequest* request, void* self) {
  ReportDataServer* server = static_cast<ReportDataServer*>(self);
  MutexAuto lock(&server->mutex_);
  server->live_.erase(request);
  // Queued requests die only through their unique_ptr, once out of queued_.
}

int ReportDataServer::LiveRequestCount() {
  MutexAuto lock(&mutex_);
  return static_cast<int>(live_.size());
}

void ReportDataServer::Feedback(const std::string& first, const std::string& second,
                                const std::string& third, const std::string& fourth,
                                const std::string& argument) {
  // The device id comes first and |second| before |first|; each field is URL-encoded on its own.
  std::string path = StringPrintf(
      "/feedback/%s/%s/%s/%s/%s", UrlEncode(Config::device_uuid()).c_str(),
      UrlEncode(second).c_str(), UrlEncode(first).c_str(),
      UrlEncode(third.empty() ? "NONE" : third).c_str(),
      UrlEncode(fourth.empty() ? "NONE" : fourth).c_str());
  TrimTrailingSlashes(path);

  auto request = std::make_unique<HttpRequest>(nullptr, path, HttpRequest::kMethodGet,
                                               IgnoreResponse, "feedback", argument);
  // The failure is logged; a report without its head is not sent.
  if (request->AddHeader("Host", ReportHost()) != ERR_SUCCESS ||
      request->AddHeader("Connection", "close") != ERR_SUCCESS) {
    return;
  }
  // Zero or less, the -1 default included, leaves the request's own time-out.
  if (answer_timeout_ms_ > 0) request->set_answer_timeout_ms(answer_timeout_ms_);

  ILibEventBase* loop = loop_.load();
  // Checked before the destroy hook is set and before |live_| holds the request, so a request
  // dropped here simply goes with its unique_ptr.
  if (loop == nullptr || loop->GetBase() == nullptr) {
    QN_LOG_WARN("event base not init or has destroyed, dispatch async ignored");
    return;
  }
  request->SetDestroyHook(Forget, this);
  {
    MutexAuto lock(&mutex_);
    live_.insert(request.get());
    queued_.push_back(std::move(request));
  }
  // One SendQueued is posted per request, but any of them drains the whole queue; the later ones
  // then find it empty.
  loop->DispatchAsync(SendQueued, this, nullptr, nullptr);
}

void ReportDataServer::SendQueued(void* self) {
  ReportDataServer* server = static_cast<ReportDataServer*>(self);
  std::vector<std::unique_ptr<HttpRequest>> queued;
  {
    MutexAuto lock(&server->mutex_);
    // Swapping the queue out under the lock lets Feedback keep queueing while these are sent.
    queued.swap(server->queued_);
  }
  for (std::unique_ptr<HttpRequest>& request : queued) server->SendRequest(std::move(request));
}

void ReportDataServer::SendRequest(std::unique_ptr<HttpRequest> request) {
  ILibEventBase* loop = loop_.load();
  event_base* base = loop != nullptr ? loop->GetBase() : nullptr;
  std::string host = ReportHost();
  if (base == nullptr) {
    QN_LOG_ERROR("Create bufferevent fail.");
    return;
  }
  if (IsReservedInvalidHost(host)) {
    QN_LOG_ERROR("Report host (%s) is not configured; nothing is sent.", host.c_str());
    (void)request->HandleResponse(nullptr);  // the outcome goes to the response callback
    return;
  }
  bufferevent* bev = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
  if (bev == nullptr) {
    QN_LOG_ERROR("Create bufferevent fail.");
    return;
  }
  evhttp_connection* connection = evhttp_connection_base_bufferevent_new(
      base, loop->GetDnsBase(), bev, host.c_str(), static_cast<unsigned short>(port_));
  request->SetBufferEvent(bev);
  if (connection == nullptr) {
    QN_LOG_ERROR("Create evhttp_connection fail.");
    // The request goes first; |bev| is freed directly because no connection took it over.
    request.reset();
    bufferevent_free(bev);
    return;
  }
  evhttp_connection_set_timeout(connection, kConnectionTimeoutSeconds);
  if (request->MakeRequest(connection) != ERR_SUCCESS) {
    request.reset();
    // The connection owns the bufferevent.
    evhttp_connection_free(connection);
    QN_LOG_ERROR("Make http request fail.");
    return;
  }
  // libevent's completion or the request's time-out deletes it now.
  (void)request.release();
}

ReportDataServer* GetReportDataServer() {
  // Made on first call and not deleted here, so it stays valid for a loop that still holds it as a
  // server.
  static ReportDataServer* server = new ReportDataServer();
  return server;
}

}  // namespace qn

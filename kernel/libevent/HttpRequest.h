// An HTTP request with its own answer time-out. It is created on any thread,
// then made, answered and deleted on the loop thread of its connection: the
// completion callback that libevent calls handles the answer and deletes the
// request; so does the time-out.
#ifndef QN_LIBEVENT_HTTP_REQUEST_H_
#define QN_LIBEVENT_HTTP_REQUEST_H_

#include <event2/http.h>
#include <event2/util.h>

#include <string>

#include "kernel/libevent/IHttpRequest.h"

struct event;

namespace qn {

// (tag, body, argument, 0) on success; ("error", tag, argument, code) on
// failure: 1 no answer, 2 a status other than 200, 3 a body shorter than its
// Content-Length.
typedef void (*HttpResponseCallback)(const std::string& first, const std::string& second,
                                     const std::string& argument, int code);
// What libevent calls when the request ends.
typedef void (*HttpCompletionCallback)(evhttp_request* answer, void* request);

class HttpRequest : public IHttpRequest {
 public:
  enum { kMethodGet = 1, kMethodPost = 2 };
  enum { kNoAnswer = 1, kBadStatus = 2, kShortBody = 3 };
  static constexpr int kAnswerTimeoutSeconds = 15;
  // Limits on what the answering host may send.
  static constexpr int kMaxAnswerHeadBytes = 64 * 1024;
  static constexpr int kMaxAnswerBodyBytes = 1024 * 1024;

  // |completion| null: the standard one (HandleResponse, then delete).
  HttpRequest(HttpCompletionCallback completion, const std::string& path, int method,
              HttpResponseCallback response_callback, const std::string& tag,
              const std::string& argument);
  // Removes a pending time-out; frees the libevent request when it was never
  // handed to libevent.
  ~HttpRequest() override;

  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  err_t AddHeader(const std::string& name, const std::string& value) override;
  err_t SetBody(const std::string& text) override;
  err_t RemoveHeader(const std::string& name) override;
  err_t MakeRequest(evhttp_connection* connection) override;
  err_t HandleResponse(evhttp_request* answer) override;
  void SetBufferEvent(bufferevent* bev) override { bev_ = bev; }

  // Drops a request that libevent is working on without calling back; its
  // connection goes with it. Loop thread.
  void Cancel();
  // Called from the destructor, so that an owner can forget the request.
  void SetDestroyHook(void (*hook)(HttpRequest*, void*), void* context) {
    destroy_hook_ = hook;
    destroy_context_ = context;
  }

  // The answer time-out, kAnswerTimeoutSeconds unless changed before
  // MakeRequest.
  void set_answer_timeout_ms(int ms) { answer_timeout_ms_ = ms; }

  const std::string& path() const { return path_; }
  bool made() const { return made_; }

  static void StandardCompletion(evhttp_request* answer, void* request);

 private:
  static void OnTimeout(evutil_socket_t socket, short kinds, void* request);
  static void OnError(enum evhttp_request_error error, void* request);
  static void DeleteLater(evutil_socket_t socket, short kinds, void* request);
  static void FreeConnectionLater(evutil_socket_t socket, short kinds, void* connection);
  void RemoveTimeout();

  evhttp_request* request_;
  std::string path_;
  int method_;
  std::string tag_;
  HttpResponseCallback response_callback_;
  bufferevent* bev_ = nullptr;
  event* timeout_ = nullptr;
  std::string argument_;
  // Handed to libevent, which then owns and frees the request.
  bool made_ = false;
  // The connection of the request, once made; libevent frees it with the
  // request except after a failed connect.
  evhttp_connection* connection_ = nullptr;
  // libevent may end a request inside evhttp_make_request; it is then
  // deleted on the next turn of the loop instead.
  bool in_make_ = false;
  bool ended_in_make_ = false;
  int answer_timeout_ms_ = kAnswerTimeoutSeconds * 1000;
  void (*destroy_hook_)(HttpRequest*, void*) = nullptr;
  void* destroy_context_ = nullptr;
  // Why the request got no answer, once libevent or the time-out said so.
  const char* failure_ = nullptr;
};

}  // namespace qn

#endif  // QN_LIBEVENT_HTTP_REQUEST_H_

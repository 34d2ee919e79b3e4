/*
 * Wraps one libevent client request with its own answer timer and a one-shot connection. The
 * constructor creates the evhttp_request; MakeRequest arms the timer, limits answer sizes and
 * hands the request to libevent, which then owns it. The outcome arrives through
 * StandardCompletion or OnTimeout; both report through HandleResponse to the response callback and
 * then delete this object, while OnError only records a reason for the log. Deletion is deferred
 * with event_base_once when the request ends inside evhttp_make_request, and a connection left
 * over after a failed connect is freed the same way.
 */
#include "kernel/libevent/HttpRequest.h"

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>

#include "kernel/utils/Log.h"

namespace qn {

namespace {

// A Content-Length value: decimal digits only, no sign, no overflow.
bool ParseLength(const char* text, size_t* out) {
  // Null or empty text is not a length.
  if (text == nullptr || *text == '\0') return false;
  size_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    size_t digit = static_cast<size_t>(*p - '0');
    // Refuses before multiplying: on a 64-bit size_t, the last digit of "18446744073709551616"
    // meets value 1844674407370955161, which exceeds (SIZE_MAX-6)/10 = 1844674407370955160.
    if (value > (static_cast<size_t>(-1) - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

}  // namespace

HttpRequest::HttpRequest(HttpCompletionCallback completion, const std::string& path, int method,
                         HttpResponseCallback response_callback, const std::string& tag,
                         const std::string& argument)
    : request_(evhttp_request_new(completion != nullptr ? completion : StandardCompletion, this)),
      path_(path),
      method_(method),
      tag_(tag),
      response_callback_(response_callback),
      argument_(argument) {
  // A null request_ is kept, and every later call then fails with ERR_HTTP.
  if (request_ == nullptr) {
    QN_LOG_ERROR("Create request fail.");
  } else {
    // OnError records the reason that HandleResponse later logs.
    evhttp_request_set_error_cb(request_, OnError);
  }
}

HttpRequest::~HttpRequest() {
  RemoveTimeout();
  // Before MakeRequest this object owns the libevent request; afterwards libevent frees it.
  if (!made_ && request_ != nullptr) evhttp_request_free(request_);
  // The hook runs after all other cleanup, so the owner can drop its pointer.
  if (destroy_hook_ != nullptr) destroy_hook_(this, destroy_context_);
}

err_t HttpRequest::AddHeader(const std::string& name, const std::string& value) {
  if (request_ == nullptr ||
      evhttp_add_header(evhttp_request_get_output_headers(request_), name.c_str(),
                        value.c_str()) != 0) {
    QN_LOG_ERROR("Add header(%s : %s) fail.", name.c_str(), value.c_str());
    return ERR_HTTP;
  }
  return ERR_SUCCESS;
}

err_t HttpRequest::SetBody(const std::string& text) {
  if (request_ == nullptr) return ERR_HTTP;
  evbuffer_add(evhttp_request_get_output_buffer(request_), text.data(), text.size());
  return ERR_SUCCESS;
}

err_t HttpRequest::RemoveHeader(const std::string& name) {
  if (request_ == nullptr ||
      evhttp_remove_header(evhttp_request_get_output_headers(request_), name.c_str()) != 0) {
    QN_LOG_ERROR("Remove header(%s) fail.", name.c_str());
    return ERR_HTTP;
  }
  return ERR_SUCCESS;
}

err_t HttpRequest::MakeRequest(evhttp_connection* connection) {
  if (request_ == nullptr || connection == nullptr) {
    QN_LOG_ERROR("Send http request fail.");
    return ERR_HTTP;
  }
  // The timer uses the connection's event base, so it fires on the same loop thread as the
  // completion.
  timeout_ = evtimer_new(evhttp_connection_get_base(connection), OnTimeout, this);
  // Without a timer the request goes on with no time-out of its own.
  if (timeout_ != nullptr) {
    // The default 15000 ms gives {15, 0}; 2500 ms gives {2, 500000}.
    timeval delay = {answer_timeout_ms_ / 1000, (answer_timeout_ms_ % 1000) * 1000};
    evtimer_add(timeout_, &delay);
  }
  // The connection ends with its one request, whatever the outcome.
  evhttp_connection_free_on_completion(connection);
  evhttp_connection_set_max_headers_size(connection, kMaxAnswerHeadBytes);
  evhttp_connection_set_max_body_size(connection, kMaxAnswerBodyBytes);
  // From here on libevent owns the request, also when it refuses it.
  made_ = true;
  connection_ = connection;
  // Marks the window in which StandardCompletion must not delete this object, because MakeRequest
  // is still on the stack.
  in_make_ = true;
  int made = evhttp_make_request(connection, request_, static_cast<evhttp_cmd_type>(method_),
                                 path_.c_str());
  in_make_ = false;
  // The request already ended and was reported inside the make call; this object is deleted on the
  // next loop turn, and success is returned because the outcome went to the response callback.
  if (ended_in_make_) {
    timeval now = {0, 0};
    if (event_base_once(evhttp_connection_get_base(connection), -1, EV_TIMEOUT, DeleteLater, this,
                        &now) != 0) {
      QN_LOG_ERROR("Cannot schedule the end of http request.");
    }
    return ERR_SUCCESS;
  }
  // Refused without a callback: libevent has the request, so the pointers are dropped rather than
  // freed, and this object is not deleted here.
  if (made != 0) {
    request_ = nullptr;
    connection_ = nullptr;
    RemoveTimeout();
    QN_LOG_ERROR("Send http request fail.");
    return ERR_HTTP;
  }
  return ERR_SUCCESS;
}

void HttpRequest::DeleteLater(evutil_socket_t, short, void* request) {
  delete static_cast<HttpRequest*>(request);
}

void HttpRequest::FreeConnectionLater(evutil_socket_t, short, void* connection) {
  evhttp_connection_free(static_cast<evhttp_connection*>(connection));
}

void HttpRequest::RemoveTimeout() {
  if (timeout_ == nullptr) return;
  if (evtimer_del(timeout_) != 0) QN_LOG_ERROR("Cannot cancel timeout event.");
  event_free(timeout_);
  timeout_ = nullptr;
}

err_t HttpRequest::HandleResponse(evhttp_request* answer) {
  // Whichever comes first, answer or timer, the timer is disarmed so it cannot fire later.
  RemoveTimeout();
  // A failed connect is reported with a request that holds no status.
  if (answer == nullptr || evhttp_request_get_response_code(answer) == 0) {
    if (answer != nullptr && connection_ != nullptr &&
        evhttp_request_get_connection(answer) == nullptr) {
      // A failed connect leaves the connection to us; it is still in use
      // until this callback returns.
      if (failure_ == nullptr) failure_ = "the connection failed";
      timeval now = {0, 0};
      if (event_base_once(evhttp_connection_get_base(connection_), -1, EV_TIMEOUT,
                          FreeConnectionLater, connection_, &now) != 0) {
        QN_LOG_ERROR("Cannot schedule the release of http connection.");
      }
      // Forgotten so that the connection is scheduled for release only once.
      connection_ = nullptr;
    }
    QN_LOG_ERROR("evhttp_requst is error: %s",
                 failure_ != nullptr ? failure_ : "no answer from the host");
    if (response_callback_ != nullptr) response_callback_("error", tag_, argument_, kNoAnswer);
    return ERR_HTTP;
  }
  int status = evhttp_request_get_response_code(answer);
  if (status != 200) {
    QN_LOG_ERROR("Http error(%d)", status);
    if (response_callback_ != nullptr) response_callback_("error", tag_, argument_, kBadStatus);
    return ERR_HTTP;
  }
  QN_LOG_INFO("Successfull.");
  evbuffer* input = evhttp_request_get_input_buffer(answer);
  size_t available = evbuffer_get_length(input);
  // Without a length header the body is what arrived.
  size_t length = available;
  const char* length_text =
      evhttp_find_header(evhttp_request_get_input_headers(answer), "Content-Length");
  // Complete when there is no Content-Length, or the header parses and claims no more than what
  // arrived. E.g. Content-Length 10 with 12 bytes buffered delivers the first 10 bytes; with 8
  // bytes buffered, or a malformed header, the outcome is kShortBody.
  bool complete = length_text == nullptr || (ParseLength(length_text, &length) && length <= available);
  if (!complete) {
    QN_LOG_ERROR("Read http response content fail.");
    if (response_callback_ != nullptr) response_callback_("error", tag_, argument_, kShortBody);
    return ERR_HTTP;
  }
  std::string body(length, '\0');
  // evbuffer_copyout copies without draining the input buffer.
  if (length > 0) evbuffer_copyout(input, &body[0], length);
  if (response_callback_ != nullptr) response_callback_(tag_, body, argument_, 0);
  return ERR_SUCCESS;
}

void HttpRequest::Cancel() {
  RemoveTimeout();
  if (made_ && request_ != nullptr) {
    // libevent frees the request, and with it the connection.
    evhttp_cancel_request(request_);
  }
  request_ = nullptr;
}

void HttpRequest::StandardCompletion(evhttp_request* answer, void* request) {
  HttpRequest* self = static_cast<HttpRequest*>(request);
  (void)self->HandleResponse(answer);  // the outcome goes to the response callback
  // libevent frees the answer (our request) and, once done, the connection.
  if (self->in_make_) {
    // Deleting here would free the object under MakeRequest; the flag hands deletion to
    // DeleteLater, and request_ is dropped because libevent frees it.
    self->ended_in_make_ = true;
    self->request_ = nullptr;
    return;
  }
  delete self;
}

void HttpRequest::OnError(enum evhttp_request_error error, void* request) {
  HttpRequest* self = static_cast<HttpRequest*>(request);
  // Error kinds not listed leave failure_ unset, so HandleResponse logs its generic reason.
  switch (error) {
    case EVREQ_HTTP_TIMEOUT: self->failure_ = "the host did not answer in time"; break;
    case EVREQ_HTTP_EOF: self->failure_ = "the connection failed or closed before an answer"; break;
    case EVREQ_HTTP_INVALID_HEADER: self->failure_ = "the answer's head is not valid"; break;
    case EVREQ_HTTP_BUFFER_ERROR: self->failure_ = "reading or writing the connection failed"; break;
    case EVREQ_HTTP_REQUEST_CANCEL: self->failure_ = "the request was cancelled"; break;
    case EVREQ_HTTP_DATA_TOO_LONG: self->failure_ = "the answer is too long"; break;
  }
}

void HttpRequest::OnTimeout(evutil_socket_t, short, void* request) {
  HttpRequest* self = static_cast<HttpRequest*>(request);
  // Set first so HandleResponse logs it; the null answer makes the outcome kNoAnswer.
  self->failure_ = "the host did not answer in time";
  (void)self->HandleResponse(nullptr);  // the outcome goes to the response callback
  // Cancel asks libevent to drop the request, so StandardCompletion does not delete this object a
  // second time.
  self->Cancel();
  delete self;
}

}  // namespace qn

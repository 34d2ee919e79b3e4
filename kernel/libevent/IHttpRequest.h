// One outgoing HTTP request over libevent's HTTP client.
#ifndef QN_LIBEVENT_I_HTTP_REQUEST_H_
#define QN_LIBEVENT_I_HTTP_REQUEST_H_

#include <string>

#include "kernel/utils/ErrorCode.h"

struct bufferevent;
struct evhttp_connection;
struct evhttp_request;

namespace qn {

class IHttpRequest {
 public:
  virtual ~IHttpRequest() = default;
  // ERR_SUCCESS, or ERR_HTTP after logging.
  virtual err_t AddHeader(const std::string& name, const std::string& value) = 0;
  // Appends |text| to the request body. ERR_SUCCESS.
  virtual err_t SetBody(const std::string& text) = 0;
  // ERR_SUCCESS, or ERR_HTTP after logging.
  virtual err_t RemoveHeader(const std::string& name) = 0;
  // Starts the answer time-out and sends the request on |connection|.
  // ERR_SUCCESS, or ERR_HTTP when libevent refuses.
  virtual err_t MakeRequest(evhttp_connection* connection) = 0;
  // Ends the request with |answer| (null: none came) and calls the response
  // callback with the outcome.
  virtual err_t HandleResponse(evhttp_request* answer) = 0;
  virtual void SetBufferEvent(bufferevent* bev) = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_I_HTTP_REQUEST_H_

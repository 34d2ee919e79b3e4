// Framed messages and socket set-ups shared by the messaging tests.
#ifndef QN_TESTS_UTILS_MESSAGING_TEST_UTIL_H_
#define QN_TESTS_UTILS_MESSAGING_TEST_UTIL_H_

#include <string>

#include "kernel.pb.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {
namespace testing_util {

// A framed message of |kCode| carrying a |Body| (or, for void, none).
template <MsgCode kCode, typename Body>
class Framed : public Request {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  MsgCode msg_code() const override { return kCode; }
  Body body;
};

template <MsgCode kCode>
class Headless : public Request {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  MsgCode msg_code() const override { return kCode; }
};

typedef Framed<MC_FIND_REQUEST, MsgFindRequest> FindRequest;
typedef Framed<MC_FIND_RESPONSE, MsgFindResponse> FindResponse;
typedef Framed<MC_SET_ROUTE_PORT_REQUEST, MsgSetRoutePortRequest> SetRoutePortRequest;
typedef Headless<MC_DEVICE_META_REQUEST> DeviceMetaRequest;
typedef Headless<MC_PUSH_DEVICE_INFO_RESPONSE> PushDeviceInfoResponse;

inline void FillFind(FindRequest* request, const std::string& sync) {
  request->body.set_sync_uuid(sync);
  request->body.set_remote_tree_uuid("remote");
  request->body.set_since(7);
  request->body.set_limit(10000);
}

// The endpoint a socket bound to "tcp://127.0.0.1:*" got from the system.
inline std::string LastEndpoint(const ZmqSocket& socket) {
  char endpoint[256];
  size_t size = sizeof(endpoint);
  if (zmq_getsockopt(socket.handle(), ZMQ_LAST_ENDPOINT, endpoint, &size) != 0) return "";
  return endpoint;
}

// Binds |server| and connects |client| over inproc (a fresh name each time)
// or over TCP on 127.0.0.1 with a port chosen by the system.
inline bool Link(ZmqSocket* server, ZmqSocket* client, bool tcp) {
  static int counter = 0;
  std::string endpoint;
  if (tcp) {
    if (server->Bind("tcp://127.0.0.1:*") != ERR_SUCCESS) return false;
    endpoint = LastEndpoint(*server);
  } else {
    endpoint = "inproc://messaging-test-" + std::to_string(++counter);
    if (server->Bind(endpoint.c_str()) != ERR_SUCCESS) return false;
  }
  return client->Connect(endpoint.c_str()) == ERR_SUCCESS;
}

// Whether a message is waiting on |socket| within |ms|.
inline bool Readable(const ZmqSocket& socket, int ms) {
  zmq_pollitem_t item = {socket.handle(), 0, ZMQ_POLLIN, 0};
  return zmq_poll(&item, 1, ms) > 0;
}

}  // namespace testing_util
}  // namespace qn

#endif  // QN_TESTS_UTILS_MESSAGING_TEST_UTIL_H_

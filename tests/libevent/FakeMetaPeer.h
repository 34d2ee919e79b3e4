// A device's route port as the nearby-device probe sees it: a REP socket on
// 127.0.0.1 that answers every device-description request with one record,
// or stays silent.
#ifndef TESTS_LIBEVENT_FAKE_META_PEER_H_
#define TESTS_LIBEVENT_FAKE_META_PEER_H_

#include <zmq.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "kernel.pb.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace qn {
namespace test {

class FakeMetaPeer {
 public:
  // |head_uuid| empty: the record's uuid.
  FakeMetaPeer(const MsgDevice& device, const std::string& token, bool silent = false,
               const std::string& head_uuid = "")
      : silent_(silent) {
    answer_.mutable_device()->CopyFrom(device);
    answer_.set_token(token);
    head_uuid_ = head_uuid.empty() ? device.uuid() : head_uuid;
    socket_.reset(new ZmqSocket(*GetGlobalContext(), ZMQ_REP, 0));
    (void)socket_->Bind("tcp://127.0.0.1:*");
    char endpoint[256];
    size_t size = sizeof(endpoint);
    zmq_getsockopt(socket_->handle(), ZMQ_LAST_ENDPOINT, endpoint, &size);
    std::string text(endpoint);
    port_ = std::stoi(text.substr(text.rfind(':') + 1));
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeMetaPeer() {
    stop_ = true;
    thread_.join();
  }

  int port() const { return port_; }
  int requests() const { return requests_; }

  static MsgDevice Device(const std::string& uuid, const std::string& name) {
    MsgDevice device;
    device.set_uuid(uuid);
    device.set_name(name);
    device.set_data_port(9526);
    device.set_route_port(9527);
    device.set_type(DT_LINUX);
    return device;
  }

 private:
  void Run() {
    zmq_pollitem_t item = {socket_->handle(), 0, ZMQ_POLLIN, 0};
    while (!stop_) {
      if (zmq_poll(&item, 1, 20) <= 0) continue;
      int more = 1;
      while (more) {
        zmq_msg_t part;
        zmq_msg_init(&part);
        zmq_msg_recv(&part, socket_->handle(), 0);
        more = zmq_msg_more(&part);
        zmq_msg_close(&part);
      }
      ++requests_;
      if (silent_) continue;
      MsgHead head;
      head.set_version(1);
      head.set_code(MC_DEVICE_META_RESPONSE);
      head.set_level(EL_NONE);
      head.set_uuid(head_uuid_);
      std::string head_bytes = head.SerializeAsString();
      std::string body = answer_.SerializeAsString();
      zmq_send(socket_->handle(), head_bytes.data(), head_bytes.size(), ZMQ_SNDMORE);
      zmq_send(socket_->handle(), body.data(), body.size(), 0);
    }
  }

  MsgDeviceMetaResponse answer_;
  std::string head_uuid_;
  bool silent_;
  std::unique_ptr<ZmqSocket> socket_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
};

}  // namespace test
}  // namespace qn

#endif  // TESTS_LIBEVENT_FAKE_META_PEER_H_

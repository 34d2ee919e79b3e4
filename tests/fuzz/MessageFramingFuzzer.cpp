// Kernel messages as a peer sends them: the frames of one multipart message
// (head, body, anything more) reach the server's container and, the other
// way, a client waiting for an answer. Bodies arrive plain or encrypted with
// the account key. Every message is taken whole, so the sockets stay in step.
//
// Input: frames, each a 2-byte big-endian length and its bytes; the last
// frame takes what is left.
// Waits interrupted by a signal are waited again (see SignalStormOption.cpp).
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <zmq.h>

#include <string>
#include <vector>

#include "kernel.pb.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Message.h"
#include "kernel/utils/MessageContainer.h"
#include "kernel/utils/MessageHandler.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

namespace {

// Takes a find request; sends no answer.
class FindHandler : public qn::MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &body_; }
  qn::err_t HandleMessage(const qn::ZmqSocket&, const qn::MsgHead&, void*) override {
    return qn::ERR_SUCCESS;
  }

 private:
  qn::MsgFindRequest body_;
};

// A request without body that must arrive encrypted.
class SealedHandler : public qn::MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return nullptr; }
  qn::err_t HandleMessage(const qn::ZmqSocket&, const qn::MsgHead&, void*) override {
    return qn::ERR_SUCCESS;
  }
  bool requires_encryption() const override { return true; }
};

class FindAnswer : public qn::Response {
 public:
  google::protobuf::Message* mutable_msg() override { return &body; }
  qn::MsgCode msg_code() const override { return qn::MC_FIND_RESPONSE; }
  qn::MsgFindResponse body;
};

struct Link {
  Link() {
    qn::Config::set_device_uuid("6e2b9c1a-52d4-4f3b-8a6d-0c1e2f3a4b5c");
    qn::Config::set_account_name("Abc12345xyz");
    handlers[qn::MC_FIND_REQUEST] = &find;
    handlers[qn::MC_DEVICE_META_REQUEST] = &sealed;
    if (server.Bind("inproc://framing-fuzz-requests") != qn::ERR_SUCCESS ||
        client.Connect("inproc://framing-fuzz-requests") != qn::ERR_SUCCESS ||
        answerer.Bind("inproc://framing-fuzz-answers") != qn::ERR_SUCCESS ||
        waiter.Connect("inproc://framing-fuzz-answers") != qn::ERR_SUCCESS) {
      abort();
    }
  }
  qn::ZmqContext context;
  // Requests go from client to server; the server's error answers come back
  // on the same pair and are dropped.
  qn::ZmqSocket server{context, ZMQ_PAIR, 0};
  qn::ZmqSocket client{context, ZMQ_PAIR, 0};
  // Answers go from answerer to waiter.
  qn::ZmqSocket answerer{context, ZMQ_PAIR, 0};
  qn::ZmqSocket waiter{context, ZMQ_PAIR, 0};
  FindHandler find;
  SealedHandler sealed;
  qn::MessageHandlerMap handlers;
  qn::MessageContainer container{&handlers, false};
};

std::vector<std::string> SplitFrames(const uint8_t* data, size_t size) {
  std::vector<std::string> frames;
  while (size > 0 && frames.size() < 4) {
    if (size < 2 || frames.size() == 3) {
      frames.emplace_back(reinterpret_cast<const char*>(data), size);
      break;
    }
    size_t length = (static_cast<size_t>(data[0]) << 8) | data[1];
    data += 2;
    size -= 2;
    if (length > size) length = size;
    frames.emplace_back(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
  }
  if (frames.empty()) frames.emplace_back();
  return frames;
}

void Send(const qn::ZmqSocket& socket, const std::vector<std::string>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const int flags = i + 1 < frames.size() ? ZMQ_SNDMORE : 0;
    while (zmq_send(socket.handle(), frames[i].data(), frames[i].size(), flags) < 0) {
      if (zmq_errno() != EINTR) abort();
    }
  }
}

// Nothing may be left of the message once it was taken.
void ExpectDrained(const qn::ZmqSocket& socket) {
  zmq_pollitem_t item = {socket.handle(), 0, ZMQ_POLLIN, 0};
  int polled;
  while ((polled = zmq_poll(&item, 1, 0)) < 0 && zmq_errno() == EINTR) {
  }
  if (polled != 0) abort();
}

// Drops whatever the server answered.
void DropAnswers(const qn::ZmqSocket& socket) {
  char byte;
  while (zmq_recv(socket.handle(), &byte, 1, ZMQ_DONTWAIT) >= 0 || zmq_errno() == EINTR) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Link link;
  const std::vector<std::string> frames = SplitFrames(data, size);

  // A request to the server: any outcome is allowed but a crash or a message
  // left half read.
  DropAnswers(link.client);
  Send(link.client, frames);
  (void)link.container.HandleSingleRequestOrError(link.server, nullptr);
  ExpectDrained(link.server);

  // The same frames as the answer a client waits for.
  Send(link.answerer, frames);
  FindAnswer answer;
  (void)qn::Response::RecvFromWithTimeout(answer, link.waiter, 1000, nullptr);
  ExpectDrained(link.waiter);
  return 0;
}

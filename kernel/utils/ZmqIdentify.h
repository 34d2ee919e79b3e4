// The routing envelope of a ROUTER socket: an identity frame followed by an
// empty delimiter frame; and the ready announcement of a worker.
#ifndef QN_UTILS_ZMQ_IDENTIFY_H_
#define QN_UTILS_ZMQ_IDENTIFY_H_

#include <string>

#include "kernel/utils/ZmqMsg.h"

namespace qn {

// The identity with which a worker announces that it is ready: "READY_MSG"
// and its NUL byte, 10 bytes.
constexpr const char kReadyMsg[] = "READY_MSG";

class ZmqIdentify : public ZmqMsg {
 public:
  ZmqIdentify() = default;
  // An identity made of |text| and a NUL byte.
  explicit ZmqIdentify(const std::string& text) : ZmqMsg(text) {}
  ~ZmqIdentify() override = default;

  // Sends the identity frame with ZMQ_SNDMORE, then an empty frame with
  // |flags| (ZMQ_SNDMORE when a message follows). The identity is kept, so
  // the envelope may be sent again.
  err_t SendTo(const ZmqSocket& socket, int flags) override;
  // Receives the identity frame, then the delimiter frame whatever its
  // content.
  err_t RecvFrom(const ZmqSocket& socket) override;

  // After RecvFrom: whether frames follow the delimiter, i.e. whether a
  // message came inside the envelope.
  bool has_content() const { return has_content_; }
  // After RecvFrom: the bytes of the delimiter frame. The router puts the
  // address of a peer's connection there for the outer workers; it is empty
  // anywhere else.
  const std::string& delimiter() const { return delimiter_; }

 private:
  bool has_content_ = false;
  std::string delimiter_;
};

// True exactly when |identity| is the 10-byte ready announcement.
bool IsReadyMsg(const ZmqIdentify& identity);

}  // namespace qn

#endif  // QN_UTILS_ZMQ_IDENTIFY_H_

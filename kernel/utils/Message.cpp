/*
 * Implements head-then-body framing in both directions. A sender builds the body frame, and
 * encrypts it with the account key when asked, before the head goes out. A receiver reads the head
 * and checks its version, code and level, then reads the single body frame through the internal
 * helpers that MessageContainer also uses. Every rejection made after the head drains the rest of
 * the multipart message, so the next receive starts on a message boundary. The time-limited
 * receive polls in short slices, testing the abort flag before each, and then hands over to the
 * blocking RecvFrom.
 */
#include "kernel/utils/Message.h"

#include <errno.h>
#include <stdint.h>

#include <algorithm>
#include <chrono>

#include "kernel/proto/MessageCodec.h"
#include "kernel/utils/Abort.h"
#include "kernel/utils/Cipher.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Log.h"
#include "kernel/utils/MsgErrorMap.h"

namespace qn {

namespace internal {

void FillHead(MsgCode code, MsgEncryptLevel level, MsgHead* head) {
  head->set_version(kMsgHeadVersion);
  head->set_code(code);
  head->set_level(level);
  // The uuid is read from Config each time a head is filled, so it is the device's current value.
  head->set_uuid(Config::device_uuid());
}

err_t ParseHead(const ZmqMsg& frame, MsgHead* head) {
  if (ParseBody(frame.data(), frame.size(), head) != ERR_SUCCESS) {
    QN_LOG_ERROR("Parse head fail.");
    return ERR_INVALID_MSG;
  }
  return ERR_SUCCESS;
}

err_t RecvBody(const ZmqSocket& socket, const MsgHead& head, google::protobuf::Message* body) {
  ZmqMsg frame;
  err_t error = frame.RecvFrom(socket);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Recv request body fail : %s", ErrorText(error));
    return error;
  }
  // The body must be the last frame; anything after it makes the message invalid, and the rest is
  // read off before returning.
  if (frame.more()) {
    QN_LOG_ERROR("Expect no more msg but have");
    DrainMessage(socket, frame);
    return ERR_INVALID_MSG;
  }
  // |plain| points at whichever frame holds the cleartext; |decrypted| lives in this scope, so the
  // pointer stays valid through the parse.
  const ZmqMsg* plain = &frame;
  ZmqMsg decrypted;
  // Only EL_ENCRYPT_WITH_ACCOUNT triggers decryption; every other level is parsed as plain bytes.
  if (head.level() == EL_ENCRYPT_WITH_ACCOUNT) {
    Cipher cipher(Config::account_key());
    error = cipher.Decrypt(frame, &decrypted);
    if (error != ERR_SUCCESS) {
      QN_LOG_ERROR("Decrypt request body fail : %s", ErrorText(error));
      // Any cipher failure is reported as ERR_PERMISSION_DENY, whatever error Decrypt gave.
      return ERR_PERMISSION_DENY;
    }
    plain = &decrypted;
  }
  if (ParseBody(plain->data(), plain->size(), body) != ERR_SUCCESS) {
    QN_LOG_ERROR("ParseFromArray fail.");
    return ERR_INVALID_MSG;
  }
  return ERR_SUCCESS;
}

}  // namespace internal

namespace {

err_t SendFramed(const Message& message, const ZmqSocket& socket, MsgEncryptLevel level) {
  // The framing reads the body only; mutable_msg is the one accessor there is.
  google::protobuf::Message* body = const_cast<Message&>(message).mutable_msg();

  // Build (and encrypt) the body first: once the head is out with the
  // more-flag, a message cannot be taken back.
  ZmqMsg body_frame;
  // A null body means a head-only message: no body frame is built, and the head goes out without
  // the more-flag.
  if (body != nullptr) {
    ZmqMsg plain(*body);
    if (level == EL_ENCRYPT_WITH_ACCOUNT) {
      Cipher cipher(Config::account_key());
      err_t error = cipher.Encrypt(plain, &body_frame);
      if (error != ERR_SUCCESS) {
        QN_LOG_ERROR("Encrypt body fail : %s", ErrorText(error));
        return error;
      }
    } else {
      body_frame.CopyFrom(plain);
    }
  }

  MsgHead head;
  internal::FillHead(message.msg_code(), level, &head);
  ZmqMsg head_frame(head);
  // The more-flag is set exactly when a body follows, which is what the receiver checks with
  // more().
  err_t error = head_frame.SendTo(socket, body != nullptr ? ZMQ_SNDMORE : 0);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Send head fail : %s", ErrorText(error));
    return error;
  }
  if (body == nullptr) return ERR_SUCCESS;
  error = body_frame.SendTo(socket, 0);
  if (error != ERR_SUCCESS) {
    if (level == EL_ENCRYPT_WITH_ACCOUNT) {
      QN_LOG_ERROR("Send entrypt body fail : %s", ErrorText(error));
    } else {
      QN_LOG_ERROR("Send body fail : %s", ErrorText(error));
    }
    return error;
  }
  return ERR_SUCCESS;
}

}  // namespace

err_t Request::SendTo(const Message& message, const ZmqSocket& socket) {
  return SendFramed(message, socket, EL_NONE);
}

err_t Request::SendEncryptedTo(const Message& message, const ZmqSocket& socket) {
  return SendFramed(message, socket, EL_ENCRYPT_WITH_ACCOUNT);
}

err_t Response::RecvFrom(Message& message, const ZmqSocket& socket, MsgEncryptLevel expected_level,
                         std::string* sender_uuid) {
  ZmqMsg head_frame;
  err_t error = head_frame.RecvFrom(socket);
  if (error != ERR_SUCCESS) {
    QN_LOG_ERROR("Recv request head fail : %s", ErrorText(error));
    return error;
  }
  MsgHead head;
  if (internal::ParseHead(head_frame, &head) != ERR_SUCCESS) {
    DrainMessage(socket, head_frame);
    return ERR_INVALID_MSG;
  }
  if (head.version() != kMsgHeadVersion) {
    QN_LOG_ERROR("Incompatible version");
    DrainMessage(socket, head_frame);
    return ERR_VERSION_INCOMPATIBLE;
  }
  // An MC_ERROR reply may answer any request, so it skips the code and level checks and carries a
  // MsgError body instead of the caller's.
  bool is_error = head.code() == MC_ERROR;
  if (!is_error && head.code() != message.msg_code()) {
    QN_LOG_ERROR("MsgCode should be (%d) but is (%d)", static_cast<int>(message.msg_code()),
                 static_cast<int>(head.code()));
    DrainMessage(socket, head_frame);
    return ERR_INVALID_MSG;
  }
  if (!is_error && head.level() != expected_level) {
    QN_LOG_ERROR("Expected EncryptLevel(%d) but is (%d)", static_cast<int>(expected_level),
                 static_cast<int>(head.level()));
    DrainMessage(socket, head_frame);
    return ERR_PERMISSION_DENY;
  }
  // The uuid is written only after the head passed every check, so a rejected message leaves
  // |sender_uuid| untouched.
  if (sender_uuid != nullptr) *sender_uuid = head.uuid();

  google::protobuf::Message* body = message.mutable_msg();
  // No frame follows the head, so nothing is left to drain. The message is still refused when a
  // body was expected or when an error reply came without one.
  if (!head_frame.more()) {
    if (body != nullptr || is_error) {
      QN_LOG_ERROR("Request(%d) should have body but not.", static_cast<int>(head.code()));
      return ERR_INVALID_MSG;
    }
    return ERR_SUCCESS;
  }
  if (body == nullptr && !is_error) {
    QN_LOG_ERROR("Request should not have body but have.");
    DrainMessage(socket, head_frame);
    return ERR_INVALID_MSG;
  }
  MsgError error_body;
  // An error reply's body goes into a local MsgError, and its code is mapped back to a kernel
  // error. For example, QE_PERMISSION_DENY becomes ERR_PERMISSION_DENY, and an unlisted code
  // becomes ERR_GENERAL.
  error = internal::RecvBody(socket, head, is_error ? &error_body : body);
  if (error != ERR_SUCCESS) return error;
  if (is_error) return MsgErrorCodeToErr(error_body.errcode());
  return ERR_SUCCESS;
}

err_t Response::RecvFrom(Message& message, const ZmqSocket& socket) {
  return RecvFrom(message, socket, EL_NONE, nullptr);
}

err_t Response::RecvFrom(Message& message, const ZmqSocket& socket, std::string* sender_uuid) {
  return RecvFrom(message, socket, EL_NONE, sender_uuid);
}

err_t Response::RecvFromWithTimeout(Message& message, const ZmqSocket& socket,
                                    MsgEncryptLevel expected_level, int timeout_ms,
                                    std::string* sender_uuid) {
  zmq_pollitem_t item;
  item.socket = socket.handle();
  item.fd = 0;
  item.events = ZMQ_POLLIN;
  item.revents = 0;
  using Clock = std::chrono::steady_clock;
  // A negative timeout is treated as zero for both the deadline and the first slice.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  bool readable = false;
  // The first slice runs even when no time is left, so that an answer
  // already waiting is still taken.
  for (int64_t remaining = timeout_ms > 0 ? timeout_ms : 0;;) {
    if (IsAborted()) return ERR_TIMEOUT;
    // Each slice lasts at most kRecvSliceMs. With a timeout of 2500 ms, the waits are about 1000,
    // 1000 and 500 ms, because |remaining| is recomputed from the deadline after each slice.
    int polled = zmq_poll(&item, 1, static_cast<long>(std::min<int64_t>(remaining, kRecvSliceMs)));
    // An interrupted poll waits again for what is left of the time-out.
    if (polled < 0 && zmq_errno() != EINTR) {
      QN_LOG_WARN("zmq_poll error, timeout(%d): %s", static_cast<int>(remaining),
                  zmq_strerror(zmq_errno()));
      return ERR_GENERAL;
    }
    if (polled > 0 && (item.revents & ZMQ_POLLIN) != 0) {
      readable = true;
      break;
    }
    Clock::time_point now = Clock::now();
    // The deadline is tested only after a poll, so a zero timeout still makes one zero-length
    // poll.
    if (now >= deadline) break;
    // Rounding up keeps a sub-millisecond remainder from becoming a 0 ms poll. A remainder of 0.3
    // ms, for example, polls for 1 ms instead of spinning.
    remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  }
  if (!readable) return ERR_TIMEOUT;
  // The poll only shows that a frame is ready. ZeroMQ delivers the parts of a multipart message
  // together, so RecvFrom then reads the whole message.
  return RecvFrom(message, socket, expected_level, sender_uuid);
}

err_t Response::RecvFromWithTimeout(Message& message, const ZmqSocket& socket, int timeout_ms,
                                    std::string* sender_uuid) {
  return RecvFromWithTimeout(message, socket, EL_NONE, timeout_ms, sender_uuid);
}

err_t Response::RecvEncryptedFromWithTimeout(Message& message, const ZmqSocket& socket,
                                             int timeout_ms, std::string* sender_uuid) {
  return RecvFromWithTimeout(message, socket, EL_ENCRYPT_WITH_ACCOUNT, timeout_ms, sender_uuid);
}

}  // namespace qn

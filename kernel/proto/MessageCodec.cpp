/*
 * Wraps the protobuf coded stream with fixed size and depth limits for parsing. It encodes either
 * into a string or into a caller's buffer sized by BodySize.
 */
#include "kernel/proto/MessageCodec.h"

#include <limits.h>
#include <stdint.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>

namespace qn {

// The size is cast to int for the coded stream and its limit, which this bound keeps in range.
static_assert(kMaxMessageBytes <= static_cast<size_t>(INT_MAX),
              "the coded stream counts bytes in an int");

err_t ParseBody(const void* data, size_t size, google::protobuf::Message* out) {
  // Cleared first, so every early return also leaves |out| empty.
  out->Clear();
  if (size > kMaxMessageBytes || (data == nullptr && size != 0)) return ERR_INVALID_MSG;

  // Nothing a peer sends may reach the log through the protobuf runtime.
  google::protobuf::LogSilencer silence;
  google::protobuf::io::CodedInputStream input(static_cast<const uint8_t*>(data),
                                               static_cast<int>(size));
  input.SetTotalBytesLimit(static_cast<int>(kMaxMessageBytes));
  input.SetRecursionLimit(kMaxMessageDepth);
  // MergePartialFromCodedStream skips the required-field check, so IsInitialized runs it
  // afterwards. ConsumedEntireMessage fails when the parse stopped on an end-group tag rather than
  // at the end of input.
  if (!out->MergePartialFromCodedStream(&input) || !input.ConsumedEntireMessage() ||
      !out->IsInitialized()) {
    out->Clear();
    return ERR_INVALID_MSG;
  }
  return ERR_SUCCESS;
}

err_t ParseBody(const std::string& data, google::protobuf::Message* out) {
  return ParseBody(data.data(), data.size(), out);
}

err_t SerializeBody(const google::protobuf::Message& msg, std::string* out) {
  out->clear();
  if (!msg.SerializePartialToString(out)) {
    out->clear();
    return ERR_INVALID_MSG;
  }
  return ERR_SUCCESS;
}

size_t BodySize(const google::protobuf::Message& msg) { return msg.ByteSizeLong(); }

err_t SerializeBodyToArray(const google::protobuf::Message& msg, void* data, size_t size) {
  size_t needed = msg.ByteSizeLong();  // also caches the sizes written below
  if (needed != size || needed > static_cast<size_t>(INT_MAX)) return ERR_INVALID_MSG;
  // With size 0 nothing is written, so a null |data| is accepted for an empty message.
  if (size == 0) return ERR_SUCCESS;
  if (data == nullptr) return ERR_INVALID_MSG;
  msg.SerializeWithCachedSizesToArray(static_cast<uint8_t*>(data));
  return ERR_SUCCESS;
}

}  // namespace qn

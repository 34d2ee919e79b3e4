// Parsing and serialising kernel messages (heads, bodies, meta files, sync
// blobs) with bounds on what a peer can make the parser do.
//
// Parsing never writes to the log: the protobuf runtime's own messages
// (missing required fields, malformed UTF-8 in a string) are silenced while
// a parse runs, and every failure is reported as ERR_INVALID_MSG for the
// caller to log with its own context.
#ifndef QN_PROTO_MESSAGE_CODEC_H_
#define QN_PROTO_MESSAGE_CODEC_H_

#include <stddef.h>

#include <string>

#include <google/protobuf/message.h>

#include "kernel/utils/ErrorCode.h"

namespace qn {

// Largest encoded message that is parsed.
constexpr size_t kMaxMessageBytes = 64u << 20;
// Deepest nesting of sub-messages (and groups among unknown fields) that is
// parsed. The deepest kernel message nests about five levels.
constexpr int kMaxMessageDepth = 32;

// Replaces the content of |out| with the message encoded in |size| bytes at
// |data|. Fails with ERR_INVALID_MSG, leaving |out| empty, when the input is
// longer than kMaxMessageBytes, nests deeper than kMaxMessageDepth, is not a
// well-formed encoding (including an end-group tag at the top level), or
// leaves a required field unset at any depth. Fields and enumeration values
// that the schema does not declare are kept as unknown fields.
err_t ParseBody(const void* data, size_t size, google::protobuf::Message* out);
err_t ParseBody(const std::string& data, google::protobuf::Message* out);

// Replaces |out| with the encoding of |msg|. Required fields are not checked
// (an unset one is simply not written); fails with ERR_INVALID_MSG only when
// the message is too large to encode.
err_t SerializeBody(const google::protobuf::Message& msg, std::string* out);

// The encoded size of |msg|, to size a buffer for SerializeBodyToArray.
size_t BodySize(const google::protobuf::Message& msg);
// Writes the encoding of |msg| into |data|, which must hold exactly |size|
// bytes with |size| == BodySize(msg); ERR_INVALID_MSG otherwise.
err_t SerializeBodyToArray(const google::protobuf::Message& msg, void* data, size_t size);

}  // namespace qn

#endif  // QN_PROTO_MESSAGE_CODEC_H_
